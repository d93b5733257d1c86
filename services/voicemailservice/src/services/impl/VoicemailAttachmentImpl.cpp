/*
 * Wraps a component attachment and its byte buffer for the client; the getters read through to the
 * component objects and give empty results when there are none.
 */
#include "services/impl/VoicemailAttachmentImpl.h"

namespace ZynUnified {

VoicemailAttachmentImpl::VoicemailAttachmentImpl(std::shared_ptr<UnifiedFactory> factory,
                                                 std::shared_ptr<zyn::VoicemailAttachment> attachment)
    : VoicemailAttachmentBaseImpl(std::move(factory)), attachment_(std::move(attachment)) {}

// Null means there is no attachment; an attachment without a buffer still gives an object, whose
// bytes are null and size 0.
std::shared_ptr<VoicemailAttachmentData> VoicemailAttachmentImpl::getData() {
    if (!attachment_) return nullptr;
    return std::make_shared<VoicemailAttachmentDataImpl>(factory_, attachment_->getData());
}

std::string VoicemailAttachmentImpl::getTranscription() {
    return attachment_ ? attachment_->getTranscription() : std::string();
}

VoicemailAttachmentDataImpl::VoicemailAttachmentDataImpl(std::shared_ptr<UnifiedFactory> factory, zyn::DataPtr data)
    : VoicemailAttachmentDataBaseImpl(std::move(factory)), data_(std::move(data)) {}

const void* VoicemailAttachmentDataImpl::getBytes() {
    return data_ ? data_->getBytes() : nullptr;
}

unsigned int VoicemailAttachmentDataImpl::getSize() {
    return data_ ? data_->getSize() : 0;
}

}  // namespace ZynUnified
