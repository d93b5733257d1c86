#include "VMREST/VMRESTMessage.h"

#include "VMREST/VMRESTConversions.h"
#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

bool VMRESTMessage::isDeleted() const {
    return folder_ == folderToString(VMRESTFolder::Deleted);
}

bool VMRESTMessage::isEqual(const std::shared_ptr<VMRESTMessage>& other) const {
    return other && msgId_ == other->msgId_;
}

void VMRESTMessage::secureLogging() const {
    VM_LOG_DEBUG("Message id: " << msgId_ << ", Secure = " << secure_ << ", Deleted = " << isDeleted()
                                << ", Read = " << read_ << ", Type = " << msgType_);
}

}  // namespace zyn
