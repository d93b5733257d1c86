/*
 * Builds outgoing messages and holds their recorded audio. The compose constructor only fills the
 * base class's properties, while the attachment switches between a file path and a byte buffer,
 * the later setter winning. Both setters and getData share one mutex, so a reader never gets a
 * half-replaced buffer.
 */
#include "services/impl/VoicemailComposeImpl.h"

namespace ZynUnified {
namespace {

TextList orEmpty(TextList list) {
    return list ? list : std::make_shared<std::vector<std::string>>();
}

zyn::DataPtr emptyData() {
    return std::make_shared<zyn::Data>(nullptr, 0, false);
}

}  // namespace

VoicemailComposeImpl::VoicemailComposeImpl(std::shared_ptr<UnifiedFactory> factory, bool exclusive, bool secure,
                                           bool priority, bool readReceipt, std::string subject,
                                           std::shared_ptr<VoicemailComposeAttachment> attachment, TextList to,
                                           TextList cc, TextList bcc, std::shared_ptr<Voicemail> forwardVoicemail)
    : VoicemailComposeBaseImpl(std::move(factory)) {
    setExclusive(exclusive);
    setSecure(secure);
    setPriority(priority);
    setReadReceipt(readReceipt);
    setSent(false);
    setSubject(subject);
    setAttachment(std::move(attachment));
    setTo(orEmpty(std::move(to)));
    setCc(orEmpty(std::move(cc)));
    setBcc(orEmpty(std::move(bcc)));
    setForwardVoicemail(std::move(forwardVoicemail));
    // NoError together with Sent false means that no outcome is known yet, so NoError alone does
    // not prove a send.
    setSendError(VoicemailErrorEnum::NoError);
}

VoicemailComposeAttachmentImpl::VoicemailComposeAttachmentImpl(std::shared_ptr<UnifiedFactory> factory)
    : VoicemailComposeAttachmentBaseImpl(std::move(factory)), data_(emptyData()) {}

void VoicemailComposeAttachmentImpl::setFilePath(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Puts a new buffer in place instead of clearing the old one, which a caller of getData may
    // still hold.
    if (data_->getBytes()) data_ = emptyData();
    setIsFile(true);
    VoicemailComposeAttachmentBaseImpl::setFilePath(path);
}

void VoicemailComposeAttachmentImpl::setAttachmentBytes(const void* bytes, unsigned int count) {
    // Copies before taking the lock, so that a large recording does not block readers. A null
    // pointer or a count of 0 gives the empty buffer.
    auto copy = bytes && count ? std::make_shared<zyn::Data>(bytes, count, true) : emptyData();
    std::lock_guard lock(mutex_);
    data_ = std::move(copy);
    setIsFile(false);
    // Must name the base class: the override would lock mutex_ a second time, drop the new bytes
    // and set IsFile back to true.
    VoicemailComposeAttachmentBaseImpl::setFilePath("");
}

zyn::DataPtr VoicemailComposeAttachmentImpl::getData() {
    std::lock_guard lock(mutex_);
    return data_;
}

}  // namespace ZynUnified
