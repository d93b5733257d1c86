#include "VoicemailUtils/VoicemailUtils.h"

#include "VoicemailUtils/ComponentLog.h"
#include "runtime/NeverDestroyed.h"
#include "runtime/ScopeExit.h"
#include "runtime/Thread.h"
#include "runtime/ThreadPool.h"

namespace zyn {
namespace {

constexpr std::uint32_t kInitialThreads = 3;
constexpr std::uint32_t kMaxThreads = 6;
constexpr std::uint32_t kIdleSeconds = 60;
constexpr std::uint32_t kUnloadWaitMs = 5000;

}  // namespace

VoicemailUtils::VoicemailUtils()
    : pool_(std::make_shared<ThreadPool>(kInitialThreads, kMaxThreads, "zyn-voicemailutils", kIdleSeconds)) {}

std::shared_ptr<VoicemailUtils> VoicemailUtils::getInstance() {
    // Tasks and other statics still call in while the module's statics are destroyed, so only the pool goes then.
    static NeverDestroyed<VoicemailUtils> instance;
    static const ScopeExit atUnload([] { instance->releasePool(); });
    return {std::shared_ptr<void>(), &*instance};
}

void VoicemailUtils::releasePool() {
    ScopedLock lock(&mutex_);
    const auto pool = std::move(pool_);
    lock.unlock();
    // A worker that has just reported its task's end is still in this module's code.
    pool->shutDown(kUnloadWaitMs);
    Thread::joinAbandoned(kUnloadWaitMs);
}

bool VoicemailUtils::enqueue(const std::shared_ptr<VoicemailTask>& task) {
    ScopedLock lock(&mutex_);
    if (!task || isStopping()) return false;
    task->setCounted(true);
    ++activeTasks_;
    pool_->enqueue(task, false, false);
    return true;
}

bool VoicemailUtils::isStopping() {
    ScopedLock lock(&mutex_);
    return stopping_ || !pool_;
}

void VoicemailUtils::setStopping(bool stopping) {
    ScopedLock lock(&mutex_);
    stopping_ = stopping;
}

int VoicemailUtils::getActiveTaskCount() {
    ScopedLock lock(&mutex_);
    return activeTasks_;
}

void VoicemailUtils::taskFinished() {
    ScopedLock lock(&mutex_);
    // Also when not stopping: a data reset may clear the flag while shutdown waits.
    if (--activeTasks_ == 0) finished_.broadcast();
}

void VoicemailUtils::waitRemainingTasksCompletition() {
    VM_LOG_DEBUG("Entering.");
    ScopedLock lock(&mutex_);
    stopping_ = true;
    if (activeTasks_ > 0) {
        VM_LOG_DEBUG("Number of active tasks is greater than 0. Waiting them to finish");
        finished_.wait(mutex_);
    }
    lock.unlock();
    VM_LOG_DEBUG("Exiting.");
}

}  // namespace zyn
