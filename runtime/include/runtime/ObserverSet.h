#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "runtime/Mutex.h"

namespace zyn {

// Observers held weakly, ordered by owner, each once. Safe to call from any thread. Observers are called from a
// snapshot with no lock of this set held, so they may add and remove observers.
template <typename Observer>
class ObserverSet {
public:
    // False when it was there already.
    bool add(const std::weak_ptr<Observer>& observer) {
        ScopedLock lock(&mutex_);
        return observers_.insert(observer).second;
    }

    // False when it was not there.
    bool remove(const std::weak_ptr<Observer>& observer) {
        ScopedLock lock(&mutex_);
        return observers_.erase(observer) > 0;
    }

    void clear() {
        ScopedLock lock(&mutex_);
        observers_.clear();
    }

    // The live observers. Expired ones are forgotten, and counted into `expired` for callers that log them.
    std::vector<std::shared_ptr<Observer>> snapshot(std::size_t* expired = nullptr) const {
        std::vector<std::shared_ptr<Observer>> live;
        ScopedLock lock(&mutex_);
        const std::size_t before = observers_.size();
        live.reserve(before);
        for (auto entry = observers_.begin(); entry != observers_.end();) {
            if (auto observer = entry->lock()) {
                live.push_back(std::move(observer));
                ++entry;
            } else {
                entry = observers_.erase(entry);
            }
        }
        if (expired) *expired = before - live.size();
        return live;
    }

    template <typename Callback, typename... Args>
    void notify(Callback&& callback, const Args&... args) const {
        for (const auto& observer : snapshot()) std::invoke(callback, *observer, args...);
    }

private:
    mutable Mutex mutex_;  // never held while an observer runs
    mutable std::set<std::weak_ptr<Observer>, std::owner_less<>> observers_ GUARDED_BY(mutex_);
};

}  // namespace zyn
