#pragma once

#include <mutex>

#include "runtime/Mutex.h"

namespace zyn {

// A condition variable that never wakes without cause, so a caller may wait once instead of in a loop.
// A signal reaches only a thread that is already waiting. The caller holds the mutex exactly once when it waits.
class Condition {
public:
    static constexpr int kWoken = 0;
    static constexpr int kTimedOut = 1;

    int signal();
    int broadcast();
    // Both release the mutex while they wait and hold it again when they return.
    int wait(Mutex& mutex) REQUIRES(mutex);
    int wait(Mutex& mutex, unsigned timeoutMs) REQUIRES(mutex);

private:
    struct Waiter;
    int await(Mutex& mutex, const unsigned* timeoutMs) REQUIRES(mutex);
    void wakeFirst();

    std::mutex mutex_;
    Waiter* first_ = nullptr;  // in order of arrival; each lives on its thread's stack
};

}  // namespace zyn
