#include "runtime/Thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/NeverDestroyed.h"

namespace zyn {
namespace {

constexpr std::size_t kLongestName = 15;

// The threads that still run although their Thread is gone. They are detached; only their number is kept.
struct AbandonedThreads {
    std::mutex mutex;
    int count = 0;
    std::condition_variable ended;
};

AbandonedThreads& abandonedThreads() {
    static NeverDestroyed<AbandonedThreads> threads;
    return *threads;
}

thread_local const void* currentRecord = nullptr;
thread_local const std::atomic<bool>* currentIsAbandoned = nullptr;

}  // namespace

// Shared with the running thread, which may outlive the Thread.
struct Thread::Record {
    std::string name;  // set before the thread starts, never changed

    std::mutex mutex;
    std::uint32_t stackSize = 0;
    Runnable* runnable = nullptr;
    std::optional<pthread_t> handle;  // until someone joins or detaches it
    bool running = false;
    std::atomic<bool> abandoned = false;
    std::condition_variable ended;

    static void* entry(void* argument);

    void detach() {
        if (handle) pthread_detach(*handle);
        handle.reset();
    }
};

void* Thread::Record::entry(void* argument) {
    const std::unique_ptr<std::shared_ptr<Record>> share(static_cast<std::shared_ptr<Record>*>(argument));
    Record& record = **share;
    currentRecord = &record;
    currentIsAbandoned = &record.abandoned;
    if (!record.name.empty()) setCurrentName(record.name);

    std::unique_lock lock(record.mutex);
    Runnable* runnable = record.runnable;
    lock.unlock();
    if (runnable) runnable->run();

    lock.lock();
    record.running = false;
    record.ended.notify_all();
    if (record.abandoned) {
        auto& threads = abandonedThreads();
        std::lock_guard threadsLock(threads.mutex);
        --threads.count;
        threads.ended.notify_all();
    }
    return nullptr;
}

Thread::Thread(std::string name) : record_(std::make_shared<Record>()) {
    record_->name = std::move(name);
}

Thread::~Thread() {
    std::lock_guard lock(record_->mutex);
    record_->detach();
    if (!record_->running) return;
    record_->abandoned = true;
    auto& threads = abandonedThreads();
    std::lock_guard threadsLock(threads.mutex);
    ++threads.count;
}

int Thread::setStackSize(std::uint32_t bytes) {
    std::lock_guard lock(record_->mutex);
    if (record_->running) return 1;
    record_->stackSize = bytes;
    return 0;
}

int Thread::start(Runnable* runnable) {
    std::lock_guard lock(record_->mutex);
    if (record_->running) return EBUSY;
    record_->detach();
    record_->runnable = runnable;

    // Never below the system's default: TLS in a 64-bit process needs more than callers ask for.
    constexpr std::size_t kSmallestStack = 1024 * 1024;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    std::size_t defaultSize = 0;
    pthread_attr_getstacksize(&attributes, &defaultSize);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>({defaultSize, kSmallestStack, record_->stackSize}));

    auto share = std::make_unique<std::shared_ptr<Record>>(record_);
    pthread_t handle;
    const int error = pthread_create(&handle, &attributes, &Record::entry, share.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::printf("Error creating thread: %d.\n", error);
        return error;
    }
    share.release();
    record_->handle = handle;
    record_->running = true;
    return 0;
}

int Thread::join() {
    if (isCurrent()) return 0;
    const auto record = record_;  // the thread may destroy this object meanwhile
    std::unique_lock lock(record->mutex);
    record->ended.wait(lock, [&] { return !record->running; });
    if (!record->handle) return 0;
    const pthread_t handle = *record->handle;
    record->handle.reset();
    lock.unlock();
    if (const int error = pthread_join(handle, nullptr)) {
        std::printf("Error waiting for thread: %d\n", error);
        if (pthread_detach(handle) != 0) {
            std::printf("Error closing thread handle\n");
            return 1;
        }
    }
    return 0;
}

bool Thread::isRunning() const {
    std::lock_guard lock(record_->mutex);
    return record_->running;
}

const std::string& Thread::getName() const {
    return record_->name;
}

bool Thread::isCurrent() const {
    return currentRecord == record_.get();
}

void Thread::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Thread::setCurrentName(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, kLongestName).c_str());
}

void Thread::joinAbandoned(std::uint32_t timeoutMs) {
    const int self = currentIsAbandoned && *currentIsAbandoned ? 1 : 0;
    auto& threads = abandonedThreads();
    std::unique_lock lock(threads.mutex);
    threads.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return threads.count <= self; });
}

}  // namespace zyn
