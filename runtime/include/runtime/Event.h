#pragma once

#include "runtime/Condition.h"
#include "runtime/Mutex.h"

namespace zyn {

// A flag to wait for. With auto-reset, each set() lets one wait through. Safe to call from any thread.
class Event {
public:
    explicit Event(bool autoReset) : autoReset_(autoReset) {}

    bool set();
    void reset();
    bool wait();
    // False when the time ran out.
    bool wait(unsigned timeoutMs);

private:
    const bool autoReset_;
    Mutex mutex_;
    bool signaled_ GUARDED_BY(mutex_) = false;
    Condition changed_;
};

}  // namespace zyn
