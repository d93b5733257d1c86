#include "TimerQueue.h"

#include <algorithm>
#include <cstdio>

#include "ClockState.h"
#include "runtime/Clock.h"
#include "runtime/NeverDestroyed.h"

namespace zyn {

using namespace std::chrono;

class TimerQueue::TickTask : public Task {
public:
    // Made by the queue's thread with the queue's lock held.
    TickTask(TimerQueue& queue, Tick tick, std::uint32_t id) REQUIRES(queue.mutex_)
        : queue_(queue), tick_(tick), id_(id) {
        ++queue_.ticksInPool_;
    }
    ~TickTask() override {
        ScopedLock lock(&queue_.mutex_);
        if (--queue_.ticksInPool_ == 0 && (queue_.advancing_ > 0 || queue_.entries_.empty()))
            queue_.changed_.broadcast();
    }

    void execute() override { tick_(id_); }
    std::string getName() const override { return "TimerTick"; }

private:
    TimerQueue& queue_;
    Tick tick_;
    std::uint32_t id_;
};

TimerQueue& TimerQueue::instance() {
    static NeverDestroyed<TimerQueue> queue;
    return *queue;
}

int TimerQueue::scheduleTimer(Tick tick, std::uint32_t id, std::uint32_t periodMs, bool repeat) {
    ScopedLock lock(&mutex_);
    if (!thread_) {
        auto thread = std::make_unique<Thread>("TimerQueue");
        if (const int error = thread->start(this)) {
            std::fprintf(stderr, "WindowsTimerQueue: (CreateTimerQueue error %ld)\n", static_cast<long>(error));
            return -1;
        }
        thread_ = std::move(thread);
    }
    const milliseconds period(periodMs);
    entries_[id] = {tick, Clock::steadyNow() + period, period, repeat};
    changed_.broadcast();
    return 0;
}

void TimerQueue::cancelTimer(std::uint32_t id) {
    ScopedLock lock(&mutex_);
    entries_.erase(id);
    changed_.broadcast();
}

TimerQueue::Entries::iterator TimerQueue::earliest() {
    return std::min_element(entries_.begin(), entries_.end(),
                            [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
}

TimerQueue::Tick TimerQueue::take(Entries::iterator position, steady_clock::time_point now) {
    Entry& entry = position->second;
    const Tick tick = entry.tick;
    if (entry.repeat) {
        // Periods that were missed altogether are not made up for.
        entry.due += entry.period * ((now - entry.due) / entry.period + 1);
    } else {
        entries_.erase(position);
    }
    return tick;
}

void TimerQueue::run() {
    constexpr std::uint32_t kMostTicksAtOnce = 8;
    constexpr std::uint32_t kIdleSeconds = 60;
    ThreadPool pool(1, kMostTicksAtOnce, "TimerQueue", kIdleSeconds);

    ScopedLock lock(&mutex_);
    // A one-shot timer's tick may still be in the pool when its entry is gone.
    while (!entries_.empty() || ticksInPool_ > 0) {
        const auto next = earliest();
        const auto now = Clock::steadyNow();
        if (next == entries_.end() || advancing_ > 0 || isClockFrozen()) {
            changed_.wait(mutex_);
        } else if (next->second.due > now) {
            changed_.wait(mutex_, static_cast<unsigned>(ceil<milliseconds>(next->second.due - now).count()));
        } else {
            const std::uint32_t id = next->first;
            pool.enqueue(std::make_shared<TickTask>(*this, take(next, now), id), false, false);
        }
    }
    thread_.reset();
}

void TimerQueue::advance(nanoseconds duration) {
    ScopedLock lock(&mutex_);
    ++advancing_;
    // A tick still running in real time would make the first of ours overlap it and be lost.
    while (ticksInPool_ > 0) changed_.wait(mutex_);
    for (auto next = earliest(); next != entries_.end(); next = earliest()) {
        const nanoseconds step = std::max(nanoseconds::zero(), next->second.due - Clock::steadyNow());
        if (step > duration) break;
        skipTime(step);
        duration -= step;
        const std::uint32_t id = next->first;
        const Tick tick = take(next, Clock::steadyNow());
        lock.unlock();
        tick(id);
        lock.lock();
    }
    skipTime(duration);
    --advancing_;
    changed_.broadcast();
}

}  // namespace zyn
