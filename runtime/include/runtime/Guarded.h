#pragma once

#include <mutex>
#include <utility>

namespace zyn {

// A value that threads share, with a lock of its own that is never held while other code runs: a replaced value is
// destroyed after the lock is released.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) { exchange(std::move(value)); }
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }

    // Runs `function` on the value with the lock held. It must not call out.
    template <typename Function>
    auto with(Function&& function) {
        std::lock_guard lock(mutex_);
        return function(value_);
    }
    template <typename Function>
    auto with(Function&& function) const {
        std::lock_guard lock(mutex_);
        return function(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace zyn
