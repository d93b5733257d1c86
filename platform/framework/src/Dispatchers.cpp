#include "framework/Dispatchers.h"

#include <chrono>
#include <deque>

#include "coreutils/FunctionTask.h"
#include "logging/Log.h"
#include "runtime/Condition.h"
#include "runtime/Event.h"
#include "runtime/Mutex.h"
#include "runtime/Thread.h"
#include "runtime/ThreadPool.h"

namespace Processing {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("Framework");

struct Entry {
    zyn::TaskPtr task;
    bool traced = false;
};

}  // namespace

// The queue and thread of one dispatcher. The thread holds the queue while it runs, so the last dispatcher may go
// on the dispatcher's own thread.
class TaskQueue : public zyn::Runnable, public std::enable_shared_from_this<TaskQueue> {
public:
    explicit TaskQueue(std::string threadName) : thread_(std::move(threadName)) {}

    // False when stopped.
    bool push(Entry entry, bool priority) EXCLUDES(mutex_) {
        zyn::ScopedLock lock(&mutex_);
        if (stopped_) return false;
        (priority ? priority_ : normal_).push_back(std::move(entry));
        if (!running_) {
            running_ = true;
            self_ = shared_from_this();
            if (thread_.start(this) != 0) {
                running_ = false;
                self_.reset();
                return false;
            }
        }
        changed_.broadcast();
        return true;
    }

    bool isCurrent() const { return thread_.isCurrent(); }

    bool drain() EXCLUDES(mutex_) {
        if (isCurrent()) return false;
        zyn::ScopedLock lock(&mutex_);
        while (!idle()) changed_.wait(mutex_);
        return true;
    }

    bool drain(std::chrono::milliseconds patience) EXCLUDES(mutex_) {
        using namespace std::chrono;
        if (isCurrent()) return false;
        const auto deadline = steady_clock::now() + patience;
        zyn::ScopedLock lock(&mutex_);
        while (!idle()) {
            const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return false;
            changed_.wait(mutex_, static_cast<unsigned>(left));
        }
        return true;
    }

    void stop() EXCLUDES(mutex_) {
        {
            zyn::ScopedLock lock(&mutex_);
            stopped_ = true;
            changed_.broadcast();
        }
        thread_.join();  // returns at once on the thread itself
    }

    bool isStopped() const EXCLUDES(mutex_) {
        zyn::ScopedLock lock(&mutex_);
        return stopped_;
    }

    void run() override EXCLUDES(mutex_) {
        std::shared_ptr<TaskQueue> self;  // released last, after the unlock: it may be the queue's last owner
        zyn::ScopedLock lock(&mutex_);
        self = std::move(self_);
        for (;;) {
            while (!stopped_ && normal_.empty() && priority_.empty()) changed_.wait(mutex_);
            auto& queue = priority_.empty() ? normal_ : priority_;
            if (queue.empty()) break;  // stopped, and everything queued has run
            Entry entry = std::move(queue.front());
            queue.pop_front();
            busy_ = true;
            lock.unlock();
            if (entry.traced) ZYN_LOG_DEBUG(logger, "Running task " << entry.task->getName());
            entry.task->execute();
            entry.task.reset();
            lock.lock();
            busy_ = false;
            changed_.broadcast();
        }
        running_ = false;
        changed_.broadcast();
        lock.unlock();
    }

private:
    // Nothing queued or running.
    bool idle() const REQUIRES(mutex_) { return normal_.empty() && priority_.empty() && !busy_; }

    zyn::Thread thread_;
    mutable zyn::Mutex mutex_;  // never held while a task runs
    zyn::Condition changed_;
    std::deque<Entry> normal_ GUARDED_BY(mutex_);
    std::deque<Entry> priority_ GUARDED_BY(mutex_);
    bool running_ GUARDED_BY(mutex_) = false;
    bool busy_ GUARDED_BY(mutex_) = false;
    bool stopped_ GUARDED_BY(mutex_) = false;
    std::shared_ptr<TaskQueue> self_ GUARDED_BY(mutex_);  // handed from push to the starting thread
};

TaskDispatcher::TaskDispatcher(const std::string& threadName) : queue_(std::make_shared<TaskQueue>(threadName)) {}
TaskDispatcher::TaskDispatcher(TaskDispatcher&& other) noexcept = default;
// The replaced queue stops as a destroyed one does: its thread would otherwise wait for tasks for ever.
TaskDispatcher& TaskDispatcher::operator=(TaskDispatcher&& other) noexcept {
    if (this == &other) return *this;
    if (queue_) queue_->stop();
    queue_ = std::move(other.queue_);
    return *this;
}

TaskDispatcher::~TaskDispatcher() {
    if (queue_) queue_->stop();
}

void TaskDispatcher::enqueue(zyn::TaskPtr task) {
    enqueue(std::move(task), false, false);
}

void TaskDispatcher::enqueue(zyn::TaskPtr task, bool priority, bool traced) {
    if (!task || !queue_) return;
    if (!queue_->push({std::move(task), traced}, priority)) ZYN_LOG_DEBUG(logger, "Dropped a task: stopped");
}

void TaskDispatcher::enqueueBlock(zyn::TaskPtr task, bool priority, bool traced) {
    if (!task || !queue_) return;
    if (queue_->isCurrent()) {
        task->execute();
        return;
    }
    const auto done = std::make_shared<zyn::Event>(false);
    // The wrapper sets the event when it goes, so a dropped task frees the caller too.
    enqueue(std::make_shared<zyn::BlockingTask>(std::move(task), done), priority, traced);
    done->wait();
}

bool TaskDispatcher::isDispatcherThread() const {
    return queue_ && queue_->isCurrent();
}

bool TaskDispatcher::drain() {
    return queue_ && queue_->drain();
}

bool TaskDispatcher::drain(std::chrono::milliseconds patience) {
    return queue_ && queue_->drain(patience);
}

void TaskDispatcher::stop() {
    if (queue_) queue_->stop();
}

bool TaskDispatcher::isStopped() const {
    return !queue_ || queue_->isStopped();
}

}  // namespace Processing

namespace ZynUnified {

ServicesDispatcher::ServicesDispatcher() : TaskDispatcher("ServicesDisp") {}
ServicesDispatcher::~ServicesDispatcher() = default;

void ServicesDispatcher::enqueue(std::function<void()> function, const std::string& name, bool priority, bool traced) {
    enqueue(std::make_shared<QorCoreUtils::FunctionTask>(std::move(function), name), priority, traced);
}

}  // namespace ZynUnified
