#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include "runtime/Condition.h"
#include "runtime/Mutex.h"
#include "runtime/Thread.h"
#include "runtime/ThreadPool.h"

namespace zyn {

// The process's timer queue. One thread waits for the next due moment and hands the tick to a small pool, so a slow
// tick delays no other timer. It has threads only while a timer is scheduled. Safe to call from any thread.
class TimerQueue : private Runnable {
public:
    // Gets the timer's id, never its address: a tick may arrive after the timer is gone.
    using Tick = void (*)(std::uint32_t id);

    static TimerQueue& instance();

    // 0, or -1 when the queue's thread cannot be started.
    int scheduleTimer(Tick tick, std::uint32_t id, std::uint32_t periodMs, bool repeat) EXCLUDES(mutex_);
    // Does not wait for a tick in progress.
    void cancelTimer(std::uint32_t id) EXCLUDES(mutex_);
    // Moves the clock from one due moment to the next, running each tick on the calling thread.
    void advance(std::chrono::nanoseconds duration) EXCLUDES(mutex_);

private:
    struct Entry {
        Tick tick;
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds period;
        bool repeat;
    };
    using Entries = std::map<std::uint32_t, Entry>;
    class TickTask;

    void run() override EXCLUDES(mutex_);
    Entries::iterator earliest() REQUIRES(mutex_);
    Tick take(Entries::iterator entry, std::chrono::steady_clock::time_point now) REQUIRES(mutex_);

    Mutex mutex_;  // never held while a tick runs
    Entries entries_ GUARDED_BY(mutex_);
    std::unique_ptr<Thread> thread_ GUARDED_BY(mutex_);  // set while the queue's thread is in its loop
    int advancing_ GUARDED_BY(mutex_) = 0;  // callers of advance(); the queue's thread stands back for them
    int ticksInPool_ GUARDED_BY(mutex_) = 0;
    Condition changed_;
};

}  // namespace zyn
