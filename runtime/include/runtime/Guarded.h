#pragma once

#include <utility>

#include "runtime/Mutex.h"

namespace zyn {

// A value that threads share, with a lock of its own that is never held while other code runs: a replaced value is
// destroyed after the lock is released.
//
// The value is reached only through these members, each of which holds the lock for as long as it touches it, so
// callers need no annotation of their own: with() hands the function a reference that it must not keep.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        return value_;
    }
    void set(T value) EXCLUDES(mutex_) { exchange(std::move(value)); }
    T exchange(T value) EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        return std::exchange(value_, std::move(value));
    }

    // Runs `function` on the value with the lock held. It must not call out.
    template <typename Function>
    auto with(Function&& function) EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        return function(value_);
    }
    template <typename Function>
    auto with(Function&& function) const EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        return function(value_);
    }

private:
    mutable Mutex mutex_;
    T value_ GUARDED_BY(mutex_){};
};

}  // namespace zyn
