/*
 * A flag that threads wait for. With autoReset_ a set() lets one waiter through, which lowers the
 * flag as it leaves; otherwise the flag stays up until reset().
 */
#include "runtime/Event.h"

#include <chrono>

namespace zyn {

bool Event::set() {
    ScopedLock lock(&mutex_);
    if (signaled_) return true;
    signaled_ = true;
    autoReset_ ? changed_.signal() : changed_.broadcast();
    return true;
}

void Event::reset() {
    ScopedLock lock(&mutex_);
    signaled_ = false;
}

bool Event::wait() {
    ScopedLock lock(&mutex_);
    while (!signaled_) changed_.wait(mutex_);
    signaled_ = !autoReset_;
    return true;
}

bool Event::wait(unsigned timeoutMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    ScopedLock lock(&mutex_);
    while (!signaled_) {
        // Measured anew after each wake-up, and rounded up: 0.4 ms left waits 1 ms instead of
        // giving up early.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return false;
        changed_.wait(mutex_, static_cast<unsigned>(left));
    }
    signaled_ = !autoReset_;
    return true;
}

}  // namespace zyn
