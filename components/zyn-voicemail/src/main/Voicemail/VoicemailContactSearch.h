#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Voicemail/records/VoicemailContact.h"
#include "runtime/Error.h"
#include "runtime/ReadWriteLock.h"

namespace zyn {

// Hears the outcome of each address-book query, on the search's work thread.
class VoicemailContactSearchListener {
public:
    virtual ~VoicemailContactSearchListener() = default;
    // `error` is empty on success; after a failure the list is empty.
    virtual void voicemailContactSearchComplete(const std::string& query, const ErrorPtr& error,
                                                const std::vector<VoicemailContactPtr>& contacts) = 0;
};

using VoicemailContactSearchListenerPtr = std::shared_ptr<VoicemailContactSearchListener>;

// The listeners of something that reports to them: held weakly, ordered by owner, each once. Safe from any thread.
// A listener that expired without removing itself keeps its entry, so that each report can name it again.
template <typename Listener>
class Listenable {
public:
    void addListener(std::weak_ptr<Listener> listener) {
        WriteLock lock(&lock_);
        listeners_.insert(std::move(listener));
    }
    void removeListener(std::weak_ptr<Listener> listener) {
        WriteLock lock(&lock_);
        listeners_.erase(listener);
    }

protected:
    // The live listeners, in owner order; the expired ones are only counted.
    std::vector<std::shared_ptr<Listener>> liveListeners(std::size_t& expired) const {
        std::vector<std::shared_ptr<Listener>> live;
        expired = 0;
        ReadLock lock(&lock_);
        for (const auto& entry : listeners_) {
            if (auto listener = entry.lock())
                live.push_back(std::move(listener));
            else
                ++expired;
        }
        return live;
    }

private:
    mutable ReadWriteLock lock_;  // guards listeners_
    std::set<std::weak_ptr<Listener>, std::owner_less<>> listeners_;
};

// Looks names up in the server's address book without blocking its caller. The outcome of each query reaches
// every listener once, with at most `maxResults` contacts (0: no limit).
class VoicemailContactSearch : public Listenable<VoicemailContactSearchListener> {
public:
    explicit VoicemailContactSearch(std::int32_t maxResults) : maxResults_(maxResults) {}
    virtual ~VoicemailContactSearch() = default;

    // Returns at once. A query that has not been taken up yet is replaced, unanswered; an empty one is never
    // looked up.
    virtual void search(const std::string& query) = 0;

    std::int32_t getMaxResults() const { return maxResults_; }
    // Calls every live listener in turn, with no lock held; an expired listener is logged.
    void notifySearchComplete(const std::string& query, const ErrorPtr& error,
                              const std::vector<VoicemailContactPtr>& contacts);

private:
    const std::int32_t maxResults_;
};

using VoicemailContactSearchPtr = std::shared_ptr<VoicemailContactSearch>;

}  // namespace zyn
