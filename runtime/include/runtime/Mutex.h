#pragma once

#include <mutex>

#include "runtime/ThreadSafety.h"

namespace zyn {

// A recursive mutex. Its destructor does nothing, so a process-wide one still works during static destruction.
// The analysis does not know that it is recursive: code that takes it again while holding it says so with REQUIRES
// on the inner function instead.
class CAPABILITY("mutex") Mutex {
public:
    int lock() ACQUIRE() {
        mutex_.lock();
        return 0;
    }
    int unlock() RELEASE() {
        mutex_.unlock();
        return 0;
    }

private:
    std::recursive_mutex mutex_;
};

// Holds a Mutex until the end of the scope, or until unlock(); lock() takes it again.
class SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->lock(); }
    ~ScopedLock() RELEASE() {
        if (held_) mutex_->unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    int unlock() RELEASE() {
        if (!held_) return 0;
        held_ = false;
        return mutex_->unlock();
    }
    int lock() ACQUIRE() {
        if (held_) return 0;
        held_ = true;
        return mutex_->lock();
    }

private:
    Mutex* const mutex_;
    bool held_ = true;
};

}  // namespace zyn
