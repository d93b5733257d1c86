#pragma once

#include <cstdint>
#include <memory>

#include "VMTimer/VMTimerThread.h"
#include "runtime/Mutex.h"

namespace zyn {

class VMTimerContainerElement;

class VMTimerCallback {
public:
    // Runs on the timer's own thread. It should hand work to another thread and return.
    virtual void onTimer(std::shared_ptr<VMTimer> timer) = 0;
    virtual ~VMTimerCallback() = default;
};

// A timer of whole seconds with a thread of its own. Once stopped, or fired without repeat, it is spent: make a new
// one for each start. Safe to call, and to release, on any thread.
class VMTimer : public std::enable_shared_from_this<VMTimer> {
public:
    // Not armed yet. The callback is held weakly.
    static std::shared_ptr<VMTimer> create(const std::shared_ptr<VMTimerCallback>& callback, std::int32_t ms,
                                           bool repeat);
    virtual ~VMTimer();

    // Milliseconds for start(), clamped to what 32 bits hold.
    static std::int32_t millisecondsFor(std::int64_t seconds);

    // Arms or re-arms. Below 1 ms the previous period stays.
    void start(std::int32_t ms) { restart(ms); }
    void restart(std::int32_t ms) EXCLUDES(mutex_);
    // On return the callback is not running (unless it is the caller) and never will, so the caller must hold no
    // lock that the callback takes.
    void stop() EXCLUDES(mutex_);

private:
    friend class VMTimerController;
    VMTimer(const std::shared_ptr<VMTimerCallback>& callback, std::int32_t ms, bool repeat);
    void onTimer() EXCLUDES(mutex_);

    const bool repeat_;
    std::shared_ptr<VMTimerContainerElement> entry_;  // set once; its content is the controller's to guard

    Mutex mutex_;  // taken before the controller's and the thread's
    std::int32_t periodMs_ GUARDED_BY(mutex_);
    bool started_ GUARDED_BY(mutex_) = false;

    VMTimerThread thread_;
};

}  // namespace zyn
