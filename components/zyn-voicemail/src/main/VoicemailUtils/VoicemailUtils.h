#pragma once

#include <memory>

#include "VoicemailUtils/VoicemailTask.h"
#include "runtime/Condition.h"
#include "runtime/Mutex.h"

namespace zyn {

class ThreadPool;

// The component's one pool. It counts the tasks that it accepted, so that shutdown can wait for them.
// Safe to call from any thread.
class VoicemailUtils {
public:
    // Starts the pool at first use. Never empty: once the module is being unloaded the instance refuses all tasks.
    static std::shared_ptr<VoicemailUtils> getInstance();

    // False while stopping: the task is then neither counted nor run.
    bool enqueue(const std::shared_ptr<VoicemailTask>& task);
    bool isStopping();
    void setStopping(bool stopping);
    int getActiveTaskCount();
    void taskFinished();
    // Starts stopping, and waits until every accepted task is destroyed. Not to be called from such a task.
    void waitRemainingTasksCompletition();

private:
    template <typename>
    friend class NeverDestroyed;
    VoicemailUtils();
    void releasePool();

    Mutex mutex_;  // the pool's lock is taken inside it
    bool stopping_ GUARDED_BY(mutex_) = false;
    int activeTasks_ GUARDED_BY(mutex_) = 0;
    Condition finished_;
    std::shared_ptr<ThreadPool> pool_ GUARDED_BY(mutex_);
};

}  // namespace zyn
