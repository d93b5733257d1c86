#include "VMTimer/VMTimerStruct.h"

#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "runtime/Clock.h"

namespace zyn {
namespace {

constexpr std::chrono::seconds kSmallestGap(20);

}  // namespace

std::ostream& operator<<(std::ostream& stream, TimerType type) {
    return stream << static_cast<std::int32_t>(type);
}

VMTimerStruct::VMTimerStruct(TimerType type, std::int32_t seconds, std::function<void()> callback, bool repeat)
    : type_(type), repeat_(repeat), interval_(seconds), hasCallback_(true), callback_(std::move(callback)) {
    VM_LOG_INFO("create VMTimerStruct, type:" << type_);
}

VMTimerStruct::VMTimerStruct(TimerType type, std::int32_t seconds)
    : type_(type), repeat_(true), interval_(seconds), hasCallback_(false) {
    VM_LOG_INFO("create VMTimerStruct with only interval, type:" << type_);
}

VMTimerStruct::~VMTimerStruct() {
    VM_LOG_INFO("~VMTimerStruct, type:" << type_);
    disable();
}

void VMTimerStruct::setInterval(std::int32_t seconds) {
    VM_LOG_INFO(this << "::set interval: " << seconds << ", type:" << type_);
    interval_ = seconds;
}

void VMTimerStruct::setCallbackFunc(std::function<void()> callback) {
    // The manager gives a callback only to an entry that has none, so no callback holds this lock now: taking it
    // under the manager's lock cannot wait for a callback that waits for the manager.
    {
        ScopedLock lock(&callbackMutex_);
        VM_LOG_INFO(this << "::set callback, type:" << type_);
        callback_ = std::move(callback);
    }
    hasCallback_ = true;
}

void VMTimerStruct::startTimer() {
    VM_LOG_DEBUG(this << "::will startTimer, " << type_);
    ScopedLock lock(&timerMutex_);
    if (!enabled_) return;
    const auto old = std::move(timer_);
    if (old) VM_LOG_DEBUG(this << "::first stopTimer " << type_);
    timer_ = VMTimer::create(shared_from_this(), 0, false);
    const std::int32_t seconds = interval_;
    VM_LOG_DEBUG(this << "::start timer, " << type_ << ", interval:" << seconds);
    timer_->start(VMTimer::millisecondsFor(seconds));
    lastStart_ = Clock::steadyNow();
    fired_ = false;
    // Stop the old timer outside the lock: its thread may be waiting for that lock in onTimer.
    lock.unlock();
    if (old) old->stop();
}

void VMTimerStruct::stopTimer() {
    ScopedLock lock(&timerMutex_);
    const auto old = std::move(timer_);
    lock.unlock();
    if (!old) return;
    VM_LOG_DEBUG(this << "::stopTimer " << type_);
    old->stop();
}

void VMTimerStruct::disable() {
    enabled_ = false;
    stopTimer();
}

bool VMTimerStruct::isTimeTooClose() {
    ScopedLock lock(&timerMutex_);
    if (!lastStart_ || fired_) return false;
    if (std::chrono::duration_cast<std::chrono::seconds>(Clock::steadyNow() - *lastStart_) > kSmallestGap) {
        return false;
    }
    VM_LOG_DEBUG(this << "::time set gap is too close, " << type_);
    return true;
}

void VMTimerStruct::onTimer(std::shared_ptr<VMTimer> timer) {
    VM_LOG_DEBUG(this << "::Firing timer, " << type_);
    if (!enabled_) {
        VM_LOG_DEBUG(this << "::Firing timer but disabled");
        return;
    }
    ScopedLock lock(&timerMutex_);
    if (timer != timer_) {
        VM_LOG_DEBUG(this << "::Firing timer but trigger timer is different");
        return;
    }
    fired_ = true;
    VoicemailUtils::getInstance()->enqueue(
        std::make_shared<VMTimerTask>([self = shared_from_this()] { self->execute(); }, "VMTimerStruct::execute"));
}

void VMTimerStruct::execute() {
    VM_LOG_DEBUG(this << "::execute callback func --enter, " << type_);
    if (enabled_) {
        {
            // An entry made with an interval alone has no callback yet: its firing runs nothing.
            ScopedLock lock(&callbackMutex_);
            if (callback_) callback_();
        }
        if (repeat_) {
            VM_LOG_DEBUG(this << "::repeat func, " << type_);
            startTimer();
        } else {
            VM_LOG_DEBUG(this << "::won't repeat func, " << type_);
        }
    }
    VM_LOG_DEBUG(this << "::execute callback func --exit, " << type_);
}

}  // namespace zyn
