#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Data.h"
#include "services/VoicemailComposeAttachmentBaseImpl.h"
#include "services/VoicemailComposeBaseImpl.h"

namespace ZynUnified {

// An outgoing message as the voicemail service builds it for a send or forward. Its properties are fixed when it is
// made, but for Sent and SendError, which the feature set stores when the outcome is known.
class ZYN_VOICEMAIL_EXPORT VoicemailComposeImpl : public VoicemailComposeBaseImpl,
                                                  public std::enable_shared_from_this<VoicemailComposeImpl> {
public:
    // The lists and objects are shared, not copied; an empty list pointer stands for an empty list. SendError
    // starts at NoError.
    VoicemailComposeImpl(std::shared_ptr<UnifiedFactory> factory, bool exclusive, bool secure, bool priority,
                         bool readReceipt, std::string subject, std::shared_ptr<VoicemailComposeAttachment> attachment,
                         TextList to, TextList cc, TextList bcc, std::shared_ptr<Voicemail> forwardVoicemail);
};

// The recorded audio of an outgoing message: a file's path or a copy of bytes. The client sets it on its own thread;
// it must not change it while a send that uses it is being handed on. Its two operations announce nothing.
class ZYN_VOICEMAIL_EXPORT VoicemailComposeAttachmentImpl
    : public VoicemailComposeAttachmentBaseImpl,
      public std::enable_shared_from_this<VoicemailComposeAttachmentImpl> {
public:
    explicit VoicemailComposeAttachmentImpl(std::shared_ptr<UnifiedFactory> factory);

    // Drops the bytes; IsFile becomes true.
    void setFilePath(const std::string& path) override;
    // Keeps a copy; IsFile becomes false and FilePath empty.
    void setAttachmentBytes(const void* bytes, unsigned int count) override;
    // The bytes as last set: never empty, but empty of bytes while the attachment is a file or new. A buffer once
    // handed out never changes.
    virtual zyn::DataPtr getData();

private:
    std::mutex mutex_;   // makes each operation one step
    zyn::DataPtr data_;  // guarded by mutex_
};

}  // namespace ZynUnified
