#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/Event.h"
#include "runtime/Task.h"

namespace zyn {

class PoolWorker;

// Runs tasks in order of submission, priority ones first. It grows to `maxThreads` while all threads are busy and
// shrinks to `initialThreads` after `idleSeconds` without work. Safe to call from any thread.
class ThreadPool {
public:
    ThreadPool(std::uint32_t initialThreads, std::uint32_t maxThreads, std::string name, std::uint32_t idleSeconds);
    // Drops the queued tasks and does not wait for the running ones.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // With `blocking`, returns when the task has run or was dropped.
    void enqueue(TaskPtr task, bool blocking, bool priority);

    // Does what the destructor does, then waits at most so long for the workers to leave; once all have left, it
    // joins their threads, so that none of them runs on. For an owner whose tasks' code is about to be unloaded.
    void shutDown(std::uint32_t timeoutMs);

    std::uint32_t getThreadCount() const;

private:
    std::shared_ptr<PoolWorker> worker_;
};

// Wraps a task for a caller that waits. The event is set when the wrapper goes, so a dropped task frees the caller
// as well.
class BlockingTask : public Task {
public:
    BlockingTask(TaskPtr inner, std::shared_ptr<Event> done) : done_(std::move(done)), inner_(std::move(inner)) {}
    ~BlockingTask() override;

    void execute() override { inner_->execute(); }
    std::string getName() const override { return "BT-" + inner_->getName(); }

private:
    std::shared_ptr<Event> done_;
    TaskPtr inner_;
};

}  // namespace zyn
