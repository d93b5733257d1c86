#include "runtime/ThreadPool.h"

#include <algorithm>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/Thread.h"

namespace zyn {
namespace {

void nameCurrentThread(const std::string& name) {
    Thread::setCurrentName(name.empty() ? "PoolThread" : name);
}

}  // namespace

// The pool's state and its threads' loop. The threads share this object, so they can finish after the pool is gone;
// each is detached unless a shut-down waits for it, which then joins it.
class PoolWorker : public Runnable, public std::enable_shared_from_this<PoolWorker> {
public:
    PoolWorker(std::uint32_t initialThreads, std::uint32_t maxThreads, std::string name, std::uint32_t idleSeconds)
        : initialThreads_(initialThreads),
          maxThreads_(maxThreads),
          name_(std::move(name)),
          idleTimeoutMs_(static_cast<unsigned>(std::min<std::uint64_t>(idleSeconds * 1000ULL, UINT32_MAX))) {}

    void start() EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        for (std::uint32_t i = 0; i < initialThreads_; ++i) addThread();
    }

    // A refused task is released by the caller's argument, outside the lock.
    void submit(TaskPtr&& task, bool priority) EXCLUDES(mutex_) {
        std::vector<std::thread> ended;
        {
            ScopedLock lock(&mutex_);
            if (!open_) return;
            (priority ? priorityQueue_ : queue_).push_back(std::move(task));
            // Queued tasks count as busy: in a burst the idle threads have not yet woken to take theirs.
            if (busyCount_ + queue_.size() + priorityQueue_.size() > threadCount_) addThread();
            wakeup_.signal();
            ended.swap(ended_);
        }
        joinEnded(ended);
    }

    void shutDown(std::uint32_t timeoutMs) EXCLUDES(mutex_) {
        std::deque<TaskPtr> dropped, droppedPriority;
        std::map<std::thread::id, std::thread> threads;
        std::vector<std::thread> ended;
        bool left = false;
        {
            ScopedLock lock(&mutex_);
            open_ = false;
            dropped.swap(queue_);
            droppedPriority.swap(priorityQueue_);
            wakeup_.broadcast();
            if (timeoutMs > 0 && threadCount_ > 0) drained_.wait(mutex_, timeoutMs);
            left = timeoutMs > 0 && threadCount_ == 0;
            threads.swap(threads_);
            ended.swap(ended_);
            // Detached before the lock goes, since a worker ends only after it has taken the lock again: one that
            // ended while still joinable would be a leaked thread if the process ended before the detach, as it may
            // when the pool goes on another thread than the one that ends the process.
            if (!left) {
                for (auto& [id, thread] : threads) thread.detach();
            }
        }
        joinEnded(ended);
        if (!left) return;
        // A worker that has left the loop still ends its thread: the thread-specific state of the libraries that
        // its tasks used is freed after it. Joined, it is gone, so that the code of those libraries may be unloaded.
        for (auto& [id, thread] : threads) {
            if (id != std::this_thread::get_id()) {
                thread.join();
            } else {
                thread.detach();
            }
        }
    }

    std::uint32_t threadCount() EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        return threadCount_;
    }

    void run() override EXCLUDES(mutex_) {
        nameCurrentThread(name_);
        ScopedLock lock(&mutex_);
        while (open_) {
            if (hasWork()) {
                runQueuedTasks();
            } else if (!waitForWork() && threadCount_ > initialThreads_) {
                break;
            }
        }
        // Idle while the pool is open: no shut-down waits for this thread, but the next submission or the shut-down
        // joins it. Left detached, its end would not be ordered before what the process does next, such as a
        // library freeing at exit the locks that the thread's own end still used.
        if (open_) {
            if (const auto own = threads_.find(std::this_thread::get_id()); own != threads_.end()) {
                ended_.push_back(std::move(own->second));
                threads_.erase(own);
            }
        }
        if (--threadCount_ == 0) drained_.broadcast();
    }

private:
    // Joins threads that have left their loop; they run no task any more, so this only waits for their end.
    static void joinEnded(std::vector<std::thread>& ended) {
        for (auto& thread : ended) {
            if (!thread.joinable()) continue;
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    bool hasWork() const REQUIRES(mutex_) { return !priorityQueue_.empty() || !queue_.empty(); }

    // False when the idle time passed without any. The initial threads stay anyway, so they need no time-out.
    bool waitForWork() REQUIRES(mutex_) {
        if (threadCount_ <= initialThreads_) return wakeup_.wait(mutex_) == Condition::kWoken;
        return wakeup_.wait(mutex_, idleTimeoutMs_) == Condition::kWoken || hasWork();
    }

    void runQueuedTasks() REQUIRES(mutex_) {
        ++busyCount_;
        while (hasWork()) {
            auto& queue = priorityQueue_.empty() ? queue_ : priorityQueue_;
            TaskPtr task = std::move(queue.front());
            queue.pop_front();
            mutex_.unlock();
            nameCurrentThread(task->getName());
            task->execute();
            task.reset();
            mutex_.lock();
        }
        --busyCount_;
        nameCurrentThread(name_);
    }

    void addThread() REQUIRES(mutex_) {
        if (threadCount_ >= maxThreads_) return;
        try {
            std::thread thread([self = shared_from_this()] { self->run(); });
            const std::thread::id id = thread.get_id();
            threads_.emplace(id, std::move(thread));
            ++threadCount_;
        } catch (const std::system_error& error) {
            // The task stays queued, and the next submission tries again.
            std::printf("Error creating thread: %d.\n", error.code().value());
        }
    }

    const std::uint32_t initialThreads_;
    const std::uint32_t maxThreads_;
    const std::string name_;
    const unsigned idleTimeoutMs_;

    Mutex mutex_;  // never held while a task runs or is released
    bool open_ GUARDED_BY(mutex_) = true;
    std::deque<TaskPtr> queue_ GUARDED_BY(mutex_);
    std::deque<TaskPtr> priorityQueue_ GUARDED_BY(mutex_);
    std::uint32_t threadCount_ GUARDED_BY(mutex_) = 0;
    std::uint32_t busyCount_ GUARDED_BY(mutex_) = 0;
    // The threads that no one has detached, until a shut-down joins or detaches them.
    std::map<std::thread::id, std::thread> threads_ GUARDED_BY(mutex_);
    // Threads that left their loop while the pool was open, until a submission or the shut-down joins them.
    std::vector<std::thread> ended_ GUARDED_BY(mutex_);
    Condition wakeup_;
    Condition drained_;
};

ThreadPool::ThreadPool(std::uint32_t initialThreads, std::uint32_t maxThreads, std::string name,
                       std::uint32_t idleSeconds)
    : worker_(std::make_shared<PoolWorker>(initialThreads, maxThreads, std::move(name), idleSeconds)) {
    worker_->start();
}

ThreadPool::~ThreadPool() {
    worker_->shutDown(0);
}

void ThreadPool::enqueue(TaskPtr task, bool blocking, bool priority) {
    if (!task) return;
    if (!blocking) return worker_->submit(std::move(task), priority);
    const auto done = std::make_shared<Event>(true);
    worker_->submit(std::make_shared<BlockingTask>(std::move(task), done), priority);
    done->wait();
}

void ThreadPool::shutDown(std::uint32_t timeoutMs) {
    worker_->shutDown(timeoutMs);
}

std::uint32_t ThreadPool::getThreadCount() const {
    return worker_->threadCount();
}

BlockingTask::~BlockingTask() {
    inner_.reset();
    done_->set();
}

}  // namespace zyn
