#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/Wait.h"

namespace test {

// One call made on a thread of its own, so that a test can see the call block and later return.
class Attempt {
public:
    explicit Attempt(std::function<void()> call);
    // Waits for the call to return.
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    bool finished() const { return finished_; }
    // Whether the thread has entered the call and sleeps in it: it waits for a lock, a condition or a thread.
    bool blocked() const;
    [[nodiscard]] bool waitUntilBlocked() const;
    [[nodiscard]] bool waitUntilFinished() const;

private:
    std::atomic<pid_t> id_ = 0;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

// Holds back the threads that pass it until it opens, or lets one through at a time. Built on the standard
// library, so that it does not lean on the primitives under test.
class Gate {
public:
    // Returns once the gate is open or a permit is left.
    void pass();
    void open();
    void admitOne();
    // How many threads have arrived at the gate, whether they went through or not.
    int arrived() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int permits_ = 0;
    int arrived_ = 0;
};

}  // namespace test
