#include "VMTimer/VMTimerController.h"

#include <algorithm>

#include "VMTimer/VMTimer.h"
#include "runtime/Clock.h"
#include "runtime/NeverDestroyed.h"
#include "runtime/ScopeExit.h"

namespace zyn {
namespace {

constexpr std::uint32_t kTickMs = 1000;
constexpr std::uint32_t kUnloadWaitMs = 5000;

}  // namespace

std::shared_ptr<VMTimerController> VMTimerController::getInstance() {
    // Other statics and threads still ask while the module's statics are destroyed, so only the tick ends then.
    static NeverDestroyed<VMTimerController> instance;
    static const ScopeExit atUnload([] { instance->shutDown(); });
    return {std::shared_ptr<void>(), instance->isActive() ? &*instance : nullptr};
}

VMTimerController::VMTimerController() : list_(VMTimerContainer::create()) {
    setTimer(kTickMs);
}

void VMTimerController::shutDown() {
    ScopedLock lock(&mutex_);
    list_.reset();
    lock.unlock();
    killTimer();
    Thread::joinAbandoned(kUnloadWaitMs);
}

bool VMTimerController::isActive() {
    ScopedLock lock(&mutex_);
    return list_ != nullptr;
}

void VMTimerController::addTimer(const std::shared_ptr<VMTimer>& timer, std::int32_t seconds) {
    ScopedLock lock(&mutex_);
    if (!list_) return;
    timer->entry_->periodSeconds = std::max(seconds, 0);
    insert(timer->entry_);
}

void VMTimerController::insert(const VMTimerContainer::Element& element) {
    lastTick_ = Clock::now();
    element->delta = element->periodSeconds;
    auto& cursor = list_->cursor();
    for (cursor.reset(); const auto other = cursor.current(); cursor.advance()) {
        if (element->delta < other->delta) {
            other->delta -= element->delta;
            list_->insertBefore(element, other);
            return;
        }
        element->delta -= other->delta;
        if (element->delta == 0) {
            list_->insertAfter(element, other);
            return;
        }
    }
    list_->pushBack(element);
}

void VMTimerController::removeTimer(const std::shared_ptr<VMTimer>& timer) {
    ScopedLock lock(&mutex_);
    if (!list_) return;
    if (const auto successor = list_->next(timer->entry_)) successor->delta += timer->entry_->delta;
    list_->remove(timer->entry_);
}

std::vector<std::shared_ptr<VMTimer>> VMTimerController::takeDueTimers() {
    std::vector<std::shared_ptr<VMTimer>> due;
    ScopedLock lock(&mutex_);
    if (!list_ || !list_->head()) return due;

    const auto takeDueHeads = [&]() REQUIRES(mutex_) {
        for (auto head = list_->head(); head && head->delta <= 0; head = list_->head()) {
            list_->remove(head);
            if (auto timer = head->timer.lock()) due.push_back(std::move(timer));
        }
    };
    // Timers of 0 seconds put in since the last tick were due already. They take nothing from this tick, or every
    // timer behind them would come due a second late.
    takeDueHeads();
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - lastTick_).count();
    lastTick_ = now;
    // After a suspension the head catches up at once; those behind it still wait for their own deltas.
    if (const auto head = list_->head()) head->delta -= std::max<std::int64_t>(elapsed, 1);
    takeDueHeads();
    // Only now, or a period of 0 seconds would come due again and again within this tick.
    for (const auto& timer : due) {
        if (timer->repeat_) insert(timer->entry_);
    }
    return due;
}

void VMTimerController::onTick() {
    for (const auto& timer : takeDueTimers()) timer->onTimer();
}

}  // namespace zyn
