#pragma once

#include <cstdint>

#include "runtime/Condition.h"
#include "runtime/Mutex.h"

namespace zyn {

// A periodic or one-shot timer. Ticks run on a thread of the timer queue, one at a time for each timer; a tick that
// overlaps the previous one is lost.
class Timer {
public:
    Timer() = default;
    // Ends the process when the timer is still set: a tick could be running in the part already destroyed.
    virtual ~Timer();
    virtual void onTick() = 0;

    // 0, or -1 when the period is 0 or the timer is already set.
    int setTimer(std::uint32_t periodMs, bool repeat = true) EXCLUDES(mutex_);
    // Returns when no tick is running. Not to be called from onTick.
    void killTimer() EXCLUDES(mutex_);

private:
    static constexpr std::uint32_t kNotSet = 0xFFFFFFFF;
    static void callback(std::uint32_t id);

    Mutex mutex_;  // taken after the registry's
    std::uint32_t id_ GUARDED_BY(mutex_) = kNotSet;
    int running_ GUARDED_BY(mutex_) = 0;
    bool killing_ GUARDED_BY(mutex_) = false;
    Condition idle_;
};

}  // namespace zyn
