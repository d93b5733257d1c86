#pragma once

#include <mutex>

namespace zyn {

// A recursive mutex. Its destructor does nothing, so a process-wide one still works during static destruction.
class Mutex {
public:
    int lock() {
        mutex_.lock();
        return 0;
    }
    int unlock() {
        mutex_.unlock();
        return 0;
    }

private:
    std::recursive_mutex mutex_;
};

// Holds a Mutex until the end of the scope, or until unlock().
class ScopedLock {
public:
    explicit ScopedLock(Mutex* mutex) : mutex_(mutex) { mutex_->lock(); }
    ~ScopedLock() { unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    int unlock() {
        Mutex* held = mutex_;
        mutex_ = nullptr;
        return held ? held->unlock() : 0;
    }

private:
    Mutex* mutex_;
};

}  // namespace zyn
