#pragma once

#include <memory>

#include "Voicemail/records/VoicemailAttachment.h"
#include "runtime/Data.h"
#include "services/VoicemailAttachmentBaseImpl.h"
#include "services/VoicemailAttachmentDataBaseImpl.h"

namespace ZynUnified {

// An attachment of the component as the client sees it. Its getters read the component's attachment, which never
// changes, so any thread may call them.
class ZYN_VOICEMAIL_EXPORT VoicemailAttachmentImpl : public VoicemailAttachmentBaseImpl,
                                                     public std::enable_shared_from_this<VoicemailAttachmentImpl> {
public:
    VoicemailAttachmentImpl(std::shared_ptr<UnifiedFactory> factory,
                            std::shared_ptr<zyn::VoicemailAttachment> attachment);

    // A new object on every call, sharing the attachment's bytes; empty without an attachment.
    std::shared_ptr<VoicemailAttachmentData> getData() override;
    std::string getTranscription() override;

private:
    const std::shared_ptr<zyn::VoicemailAttachment> attachment_;
};

// The bytes of a component buffer, shared, not copied.
class ZYN_VOICEMAIL_EXPORT VoicemailAttachmentDataImpl
    : public VoicemailAttachmentDataBaseImpl,
      public std::enable_shared_from_this<VoicemailAttachmentDataImpl> {
public:
    VoicemailAttachmentDataImpl(std::shared_ptr<UnifiedFactory> factory, zyn::DataPtr data);

    const void* getBytes() override;
    unsigned int getSize() override;

private:
    const zyn::DataPtr data_;
};

}  // namespace ZynUnified
