#pragma once

#include <memory>
#include <set>
#include <vector>

#include "runtime/ReadWriteLock.h"

namespace zyn {

// The listeners of something that reports to them: held weakly, ordered by owner, each once. Safe from any thread.
// A listener that expired without removing itself keeps its entry, so that each report can name it again.
template <typename Listener>
class Listenable {
public:
    void addListener(std::weak_ptr<Listener> listener) {
        WriteLock lock(&lock_);
        listeners_.insert(std::move(listener));
    }

    // Removes the entry of the listener's owner, also one that has expired; any other listener stays.
    void removeListener(const std::weak_ptr<Listener>& listener) {
        WriteLock lock(&lock_);
        listeners_.erase(listener);
    }

protected:
    // A copy of the set, in owner order, live and expired entries alike.
    std::vector<std::weak_ptr<Listener>> listenerSnapshot() const {
        ReadLock lock(&lock_);
        return {listeners_.begin(), listeners_.end()};
    }

private:
    mutable ReadWriteLock lock_;
    std::set<std::weak_ptr<Listener>, std::owner_less<>> listeners_ GUARDED_BY(lock_);
};

}  // namespace zyn
