#include "runtime/Timer.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "TimerQueue.h"
#include "runtime/NeverDestroyed.h"

namespace zyn {
namespace {

struct Registry {
    Mutex mutex;  // taken before each timer's
    std::map<std::uint32_t, Timer*> timers GUARDED_BY(mutex);
    std::uint32_t nextId GUARDED_BY(mutex) = 1;
};

Registry& registry() {
    static NeverDestroyed<Registry> instance;
    return *instance;
}

}  // namespace

Timer::~Timer() {
    if (id_ == kNotSet) return;
    std::printf("Timer::~Timer: Timer %p: missing killTimer() call\n", static_cast<void*>(this));
    std::fflush(stdout);
    std::abort();
}

int Timer::setTimer(std::uint32_t periodMs, bool repeat) {
    void* const self = this;
    if (periodMs == 0) {
        std::fprintf(stderr, "Timer::setTimer: %p: invalid period 0 ms\n", self);
        return -1;
    }
    Registry& all = registry();
    ScopedLock registryLock(&all.mutex);
    const std::uint32_t id = all.nextId++;
    ScopedLock lock(&mutex_);
    if (id_ != kNotSet) return -1;
    if (id == kNotSet || all.timers.contains(id)) {
        std::fprintf(stderr, "Timer::setTimer: Timer %p not set (already set?)\n", self);
        return -1;
    }
    if (const int result = TimerQueue::instance().scheduleTimer(&Timer::callback, id, periodMs, repeat)) {
        std::fprintf(stderr, "Timer::setTimer: Timer %p: scheduleTimer failed (return value %d)\n", self, result);
        return result;
    }
    all.timers[id] = this;
    id_ = id;
    killing_ = false;
    return 0;
}

void Timer::killTimer() {
    ScopedLock registryLock(&registry().mutex);
    ScopedLock lock(&mutex_);
    if (registry().timers.erase(id_) > 0) TimerQueue::instance().cancelTimer(id_);
    // No new tick can find this timer now, and the others need not wait with us.
    registryLock.unlock();
    killing_ = true;
    while (running_ != 0) idle_.wait(mutex_);
    id_ = kNotSet;
}

void Timer::callback(std::uint32_t id) {
    ScopedLock registryLock(&registry().mutex);
    const auto found = registry().timers.find(id);
    if (found == registry().timers.end()) {
        std::fprintf(stderr, "Timer::callback: Timer internal ID %x: not found\n", id);
        return;
    }
    Timer* const timer = found->second;
    ScopedLock admission(&timer->mutex_);
    registryLock.unlock();
    if (timer->killing_ || timer->running_ > 0) {
        std::fprintf(stderr, "Timer::callback: Timer %p skipped (failed to acquire reference)\n",
                     static_cast<void*>(timer));
        return;
    }
    ++timer->running_;
    admission.unlock();

    timer->onTick();

    ScopedLock lock(&timer->mutex_);
    if (--timer->running_ == 0) timer->idle_.broadcast();
}

}  // namespace zyn
