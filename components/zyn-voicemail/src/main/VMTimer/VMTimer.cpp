/*
 * Arms, re-arms and stops a timer by moving its entry in and out of the shared controller's list.
 * The controller's tick calls onTimer, which does no more than signal the timer's own thread. The
 * started flag, kept under the timer's mutex, decides whether that tick still counts.
 */
#include "VMTimer/VMTimer.h"

#include <algorithm>

#include "VMTimer/VMTimerController.h"
#include "VoicemailUtils/ComponentLog.h"

namespace zyn {
namespace {

constexpr std::int32_t kMsPerSecond = 1000;

// Rounds to the nearest second, with an exact half going down: 1500 gives 1, 1501 gives 2, and 400
// gives 0, which fires on the next tick.
std::int32_t roundedSeconds(std::int32_t ms) {
    return ms / kMsPerSecond + (ms % kMsPerSecond > kMsPerSecond / 2 ? 1 : 0);
}

}  // namespace

std::shared_ptr<VMTimer> VMTimer::create(const std::shared_ptr<VMTimerCallback>& callback, std::int32_t ms,
                                         bool repeat) {
    std::shared_ptr<VMTimer> timer(new VMTimer(callback, ms, repeat));
    timer->entry_ = std::make_shared<VMTimerContainerElement>(timer);
    timer->thread_.setTimer(timer);
    return timer;
}

VMTimer::VMTimer(const std::shared_ptr<VMTimerCallback>& callback, std::int32_t ms, bool repeat)
    : repeat_(repeat), periodMs_(ms), thread_(callback, repeat) {}

// The list entry stays until it comes due, and is dropped then.
VMTimer::~VMTimer() = default;

std::int32_t VMTimer::millisecondsFor(std::int64_t seconds) {
    // Clamping before multiplying keeps the product in range: 3000000 seconds becomes 2147483, so
    // 2147483000 ms.
    constexpr std::int64_t kLongest = INT32_MAX / kMsPerSecond;
    return static_cast<std::int32_t>(std::clamp(seconds, -kLongest, kLongest) * kMsPerSecond);
}

void VMTimer::restart(std::int32_t ms) {
    const auto self = weak_from_this().lock();
    if (!self) {
        VM_LOG_DEBUG(this << "::Timer is over");
        return;
    }
    ScopedLock lock(&mutex_);
    const auto controller = VMTimerController::getInstance();
    if (!controller) {
        VM_LOG_DEBUG(this << "::Timer controller instance has been destroyed");
        return;
    }
    // The list refuses an entry that it still holds, so a re-arm takes it out first.
    controller->removeTimer(self);
    if (ms >= 1) periodMs_ = ms;
    const std::int32_t seconds = roundedSeconds(periodMs_);
    VM_LOG_DEBUG(this << "::Restarting VM Timer - secs" << seconds);
    thread_.start();
    controller->addTimer(self, seconds);
    started_ = true;
}

void VMTimer::stop() {
    const auto self = shared_from_this();
    ScopedLock lock(&mutex_);
    // A tick may already have taken this timer off the list; its onTimer then finds the flag false
    // and signals nothing.
    started_ = false;
    if (const auto controller = VMTimerController::getInstance()) {
        controller->removeTimer(self);
    } else {
        VM_LOG_DEBUG(this << "::Timer controller instance has been destroyed");
    }
    // Wait for the thread outside the lock: the callback may be stopping this timer too.
    lock.unlock();
    thread_.stop();
}

void VMTimer::onTimer() {
    ScopedLock lock(&mutex_);
    if (started_) {
        thread_.signal();
    } else {
        VM_LOG_DEBUG(this << "::onTimer is not working");
    }
}

}  // namespace zyn
