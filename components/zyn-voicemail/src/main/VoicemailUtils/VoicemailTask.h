#pragma once

#include <atomic>

#include "runtime/Task.h"

namespace zyn {

// The base of all work on the voicemail pool. Once accepted it counts as active until it is destroyed.
class VoicemailTask : public Task {
public:
    VoicemailTask();
    ~VoicemailTask() override;

    void setCounted(bool counted) { counted_ = counted; }

private:
    std::atomic<bool> counted_ = false;
};

}  // namespace zyn
