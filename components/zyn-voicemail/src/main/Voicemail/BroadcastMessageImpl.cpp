#include "Voicemail/BroadcastMessageImpl.h"

namespace zyn {

BroadcastMessageImpl::BroadcastMessageImpl() = default;

BroadcastMessageImpl::~BroadcastMessageImpl() = default;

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

}  // namespace zyn
