#include "VoicemailUtils/VoicemailTask.h"

#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"

namespace zyn {

VoicemailTask::VoicemailTask() {
    VM_LOG_DEBUG("New VoicemailTask");
}

VoicemailTask::~VoicemailTask() {
    VM_LOG_DEBUG("~VoicemailTask");
    if (!counted_) return;
    const auto pool = VoicemailUtils::getInstance();
    if (pool->getActiveTaskCount() > 0) pool->taskFinished();
}

}  // namespace zyn
