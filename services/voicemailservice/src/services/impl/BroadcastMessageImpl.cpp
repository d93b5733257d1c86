/*
 * Presents a component broadcast message to the client. The constructor copies dates and
 * identifiers into the base class's properties, so reading those does not go back to the
 * component. Attachments are instead looked up on each call, along the path from message to source
 * to storage, while fetching and marking as heard are passed straight to the component message.
 * Each of these paths tolerates a missing message.
 */
#include "services/impl/BroadcastMessageImpl.h"

#include "Voicemail/VoicemailSource.h"
#include "coreutils/MicrosecondTime.h"
#include "logging/Log.h"
#include "services/impl/VoicemailAttachmentImpl.h"

namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-BroadcastMessageImpl");

// The dates of the server's records hold local time; the millisecond is not kept.
long long utc(const zyn::VoicemailDatePtr& date) {
    // A missing date becomes 0, so the client sees a start or end of 0 for a message that has
    // none.
    if (!date) return 0;
    return QorCoreUtils::MicrosecondTime(date->getYear(), date->getMonth(), date->getDay(), date->getHour(),
                                         date->getMinute(), date->getSecond(), 0, true)
        .GetUTC();
}

}  // namespace

BroadcastMessageImpl::BroadcastMessageImpl(std::shared_ptr<UnifiedFactory> factory,
                                           std::shared_ptr<zyn::BroadcastMessage> message)
    : BroadcastMessageBaseImpl(std::move(factory)), message_(std::move(message)) {
    ZYN_LOG_DEBUG(logger,
                  "Creating broadcast message from zyn message " << (message_ ? message_->getStorageIdentifier() : ""));
    // Without a component message the properties keep the base class's initial values.
    if (!message_) return;
    const bool cached = message_->hasCachedAudioAttachments();
    setStartDate(utc(message_->getStartDate()));
    setEndDate(utc(message_->getEndDate()));
    setUniqueIdentifier(message_->getObjectId());
    setSubscriberObjectId(message_->getSubscriberObjectId());
    if (cached) setAttachmentsState(AttachmentsStateEnum::Fetched);
}

BroadcastMessageImpl::~BroadcastMessageImpl() = default;

std::shared_ptr<std::vector<std::shared_ptr<VoicemailAttachment>>> BroadcastMessageImpl::getAttachments() {
    // The message refers to its source weakly, so the source may be gone; locking it keeps it
    // alive for the rest of the call. A missing message takes the same path as an expired source.
    const auto source = message_ ? message_->getSource().lock() : nullptr;
    if (!source) {
        ZYN_LOG_WARNING(logger, "Source is expired. Returning empty list");
        return BroadcastMessageBaseImpl::getAttachments();
    }
    const auto storage = source->getStorage();
    if (!storage) {
        ZYN_LOG_WARNING(logger, "Source has no storage. Returning stored list");
        return BroadcastMessageBaseImpl::getAttachments();
    }
    auto attachments = std::make_shared<std::vector<std::shared_ptr<VoicemailAttachment>>>();
    for (const auto& attachment : storage->getAudioAttachmentsForVoicemail(message_)) {
        attachments->push_back(std::make_shared<VoicemailAttachmentImpl>(factory_, attachment));
    }
    return attachments;
}

// Compares identifiers, not objects, so two wrappers made from the same component message are
// equal; null equals nothing.
bool BroadcastMessageImpl::isEqual(std::shared_ptr<BroadcastMessage> other) {
    if (!other) return false;
    // The other message's identifier first.
    const std::string theirs = other->getUniqueIdentifier();
    return theirs == getUniqueIdentifier();
}

// Returns no audio itself; call getAttachments afterwards to read what has reached the store.
void BroadcastMessageImpl::fetchAudioAttachments() {
    ZYN_LOG_DEBUG(logger, "Fetching audio attachments for broadcast message");
    if (message_) message_->fetchAudioAttachments();
}

void BroadcastMessageImpl::markAsHeard() {
    ZYN_LOG_DEBUG(logger, "Marking broadcast message as heard");
    if (message_) message_->markAsHeard();
}

}  // namespace ZynUnified
