#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Voicemail/Listenable.h"
#include "Voicemail/records/VoicemailContact.h"
#include "runtime/Error.h"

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
