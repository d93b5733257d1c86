#include "Voicemail/BroadcastMessageImpl.h"

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTMessageOperations.h"
#include "Voicemail/VoicemailSource.h"
#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

BroadcastMessageImpl::BroadcastMessageImpl() = default;

BroadcastMessageImpl::~BroadcastMessageImpl() = default;

void BroadcastMessageImpl::markAsHeard() {
    const auto source = serverBackedSource(getSource());
    if (!source) {
        VM_LOG_WARNING("Source expired. Unable to mark BroadcastMessage with id  " << objectId_ << " as heard");
        return;
    }
    VM_LOG_DEBUG("Marking BroadcastMessage with id " << objectId_ << " as heard");
    source->markBroadcastMessageAsHeard(shared_from_this());
}

void BroadcastMessageImpl::fetchAudioAttachments() {
    const auto source = serverBackedSource(getSource());
    if (!source) {
        VM_LOG_WARNING("Source expired. Unable to fetch audio attachments for BroadcastMessage with id " << objectId_);
        return;
    }
    source->fetchAudioAttachmentsForBroadcastMessage(shared_from_this());
}

void BroadcastMessageImpl::addObserver(std::weak_ptr<BroadcastMessageObserver> observer) {
    observers_.add(observer);
}

void BroadcastMessageImpl::removeObserver(std::weak_ptr<BroadcastMessageObserver> observer) {
    observers_.remove(observer);
}

bool BroadcastMessageImpl::hasCachedAudioAttachments() {
    const auto source = getSource().lock();
    if (!source) {
        VM_LOG_WARNING(
            "Source expired. Unable to check if cached audio attachments exist for broadcast message with id "
            << objectId_);
        return false;
    }
    const VoicemailStoragePtr storage = source->getStorage();
    if (!storage) return false;
    const bool cached = storage->hasCachedAudioAttachments(shared_from_this());
    VM_LOG_DEBUG("Checking if storage has cached audio attachements : "
                 << (cached ? 1 : 0) << " for broadcast message with id " << objectId_);
    return cached;
}

void BroadcastMessageImpl::setObjectId(std::string objectId) {
    objectId_ = std::move(objectId);
}

void BroadcastMessageImpl::setStreamFileObjectId(std::string streamFileObjectId) {
    streamFileObjectId_ = std::move(streamFileObjectId);
}

void BroadcastMessageImpl::setVoiceFileURI(std::string voiceFileURI) {
    voiceFileURI_ = std::move(voiceFileURI);
}

void BroadcastMessageImpl::setSubscriberObjectId(std::string subscriberObjectId) {
    subscriberObjectId_ = std::move(subscriberObjectId);
}

void BroadcastMessageImpl::setCreationDate(VoicemailDatePtr creationDate) {
    creationDate_ = std::move(creationDate);
}

void BroadcastMessageImpl::setStartDate(VoicemailDatePtr startDate) {
    startDate_ = std::move(startDate);
}

void BroadcastMessageImpl::setEndDate(VoicemailDatePtr endDate) {
    endDate_ = std::move(endDate);
}

void BroadcastMessageImpl::setStreamFile(std::string streamFile) {
    streamFile_ = std::move(streamFile);
}

void BroadcastMessageImpl::setAudioAttachmentsFetchProgress(double progress) {
    audioAttachmentsFetchProgress_.store(progress);
}

void BroadcastMessageImpl::notifyWillFetchAudioAttachments() {
    notifyObservers(&BroadcastMessageObserver::broadcastMessageWillFetchAudioAttachments);
}

void BroadcastMessageImpl::notifyDidFetchAudioAttachments(std::vector<VoicemailAttachmentPtr> attachments) {
    notifyObservers(&BroadcastMessageObserver::broadcastMessageDidFetchAudioAttachments, attachments);
}

void BroadcastMessageImpl::notifyFetchAudioAttachmentsDidFail(const ErrorPtr& error) {
    notifyObservers(&BroadcastMessageObserver::broadcastMessageFetchAudioAttachmentsDidFail, error);
}

void BroadcastMessageImpl::notifyDidMarkAsHeard() {
    notifyObservers(&BroadcastMessageObserver::broadcastMessageDidMarkAsHeard);
}

void BroadcastMessageImpl::notifyMarkedAsHeardDidFail(const ErrorPtr& error) {
    notifyObservers(&BroadcastMessageObserver::broadcastMessageMarkedAsHeardDidFail, error);
}

}  // namespace zyn
