#include "VMTimer/VMTimerThread.h"

#include "VMTimer/VMTimer.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/Condition.h"

namespace zyn {

struct VMTimerThread::State {
    State(std::weak_ptr<VMTimerCallback> callback, bool repeat) : callback(std::move(callback)), repeat(repeat) {}

    // False when the callback has gone. The last reference to either object may fall in here.
    bool callBack(const std::weak_ptr<VMTimer>& weakTimer) const {
        const auto firing = weakTimer.lock();
        const auto receiver = callback.lock();
        if (firing && receiver) receiver->onTimer(firing);
        return receiver != nullptr;
    }

    const std::weak_ptr<VMTimerCallback> callback;
    const bool repeat;

    Mutex mutex;
    Condition wake;
    std::weak_ptr<VMTimer> timer GUARDED_BY(mutex);
    bool cancelled GUARDED_BY(mutex) = false;
    bool signaled GUARDED_BY(mutex) = false;
};

VMTimerThread::VMTimerThread(std::weak_ptr<VMTimerCallback> callback, bool repeat)
    : state_(std::make_shared<State>(std::move(callback), repeat)) {
    thread_.start(this);
}

VMTimerThread::~VMTimerThread() {
    if (thread_.isRunning()) VM_LOG_DEBUG(this << "::Destroying VM Timer Thread - stoping");
    stop();
}

void VMTimerThread::setTimer(std::weak_ptr<VMTimer> timer) {
    ScopedLock lock(&state_->mutex);
    state_->timer = std::move(timer);
}

void VMTimerThread::start() {
    // A firing that the thread has not taken up yet belongs to the period that is being replaced.
    ScopedLock lock(&state_->mutex);
    state_->signaled = false;
}

void VMTimerThread::signal() {
    ScopedLock lock(&state_->mutex);
    state_->signaled = true;
    state_->wake.signal();
}

void VMTimerThread::stop() {
    ScopedLock lock(&state_->mutex);
    state_->cancelled = true;
    state_->wake.signal();
    lock.unlock();
    if (const int result = thread_.join()) {
        VM_LOG_ERROR(this << "::pthread_join failed ret: " << result);
        Thread::sleep(1);
    }
}

void VMTimerThread::run() {
    const void* const address = this;
    const auto state = state_;
    for (;;) {
        ScopedLock lock(&state->mutex);
        while (!state->signaled && !state->cancelled) state->wake.wait(state->mutex);
        if (state->cancelled) return;
        state->signaled = false;
        const auto timer = state->timer;
        lock.unlock();
        if (!state->callBack(timer) || !state->repeat) break;
    }
    VM_LOG_DEBUG(address << "::Running VM Timer Thread - over");
}

}  // namespace zyn
