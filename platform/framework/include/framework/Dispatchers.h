#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "runtime/Task.h"

namespace Processing {

class TaskQueue;

// One thread that runs tasks one at a time, in the order of enqueueing; priority tasks go before the others. The
// thread starts with the first task. Safe to call from any thread, the dispatcher's own included.
class TaskDispatcher {
public:
    explicit TaskDispatcher(const std::string& threadName);
    TaskDispatcher(TaskDispatcher&& other) noexcept;
    // Stops this dispatcher's own queue first, as stop() does.
    TaskDispatcher& operator=(TaskDispatcher&& other) noexcept;
    // Stops, as stop() does.
    virtual ~TaskDispatcher();

    // Returns at once. With `traced`, the task's name is logged at debug level when it runs. After stop() the task
    // is dropped.
    void enqueue(zyn::TaskPtr task);
    void enqueue(zyn::TaskPtr task, bool priority, bool traced);
    // Returns once the task has run or was dropped. On the dispatcher's thread it runs the task at once.
    void enqueueBlock(zyn::TaskPtr task, bool priority, bool traced);

    bool isDispatcherThread() const;
    // Waits until no task is queued or running, those that tasks enqueue included. False on the dispatcher's
    // thread, which cannot wait for itself.
    bool drain();
    // The same, giving up after `patience`: false too when tasks are still queued or running then.
    bool drain(std::chrono::milliseconds patience);
    // Takes no more tasks, runs those already queued and ends the thread; waits for that unless called on it.
    void stop();
    bool isStopped() const;

private:
    std::shared_ptr<TaskQueue> queue_;
};

}  // namespace Processing

namespace ZynUnified {

// The one dispatcher on whose thread services change their business objects.
class ServicesDispatcher : public Processing::TaskDispatcher {
public:
    ServicesDispatcher();
    ~ServicesDispatcher() override;

    using TaskDispatcher::enqueue;
    void enqueue(std::function<void()> function, const std::string& name, bool priority, bool traced);
};

}  // namespace ZynUnified
