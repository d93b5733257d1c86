#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "VMTimer/VMTimerContainer.h"
#include "runtime/Timer.h"

namespace zyn {

// The one-second tick behind all VMTimers. It keeps them in a delta list, so a tick only counts down the head, and
// wakes each due timer's own thread. Safe to call from any thread.
class VMTimerController : public Timer {
public:
    // Starts the tick at first use. Empty once the module is being unloaded.
    static std::shared_ptr<VMTimerController> getInstance();

    // The timer fires on the tick of that number from now; 0 means the next.
    void addTimer(const std::shared_ptr<VMTimer>& timer, std::int32_t seconds) EXCLUDES(mutex_);
    void removeTimer(const std::shared_ptr<VMTimer>& timer) EXCLUDES(mutex_);

private:
    template <typename>
    friend class NeverDestroyed;
    VMTimerController();
    void shutDown() EXCLUDES(mutex_);
    bool isActive() EXCLUDES(mutex_);
    void onTick() override EXCLUDES(mutex_);
    void insert(const VMTimerContainer::Element& element) REQUIRES(mutex_);
    std::vector<std::shared_ptr<VMTimer>> takeDueTimers() EXCLUDES(mutex_);

    // Taken after each timer's. It also guards the list's elements, which the timers own: their fields are
    // written only here, with this lock held.
    Mutex mutex_;
    std::shared_ptr<VMTimerContainer> list_ GUARDED_BY(mutex_);  // empty after shutDown
    std::chrono::system_clock::time_point lastTick_ GUARDED_BY(mutex_);
};

}  // namespace zyn
