// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/BroadcastMessageObserverFromZyn.h"

namespace ZynUnified {

BroadcastMessageObserverFromZyn::BroadcastMessageObserverFromZyn(std::weak_ptr<VoicemailAdapter> adapter) {}
BroadcastMessageObserverFromZyn::~BroadcastMessageObserverFromZyn() {}
void BroadcastMessageObserverFromZyn::broadcastMessageWillFetchAudioAttachments(
    std::shared_ptr<zyn::BroadcastMessage> message) {}
void BroadcastMessageObserverFromZyn::broadcastMessageDidFetchAudioAttachments(
    std::shared_ptr<zyn::BroadcastMessage> message, std::vector<zyn::VoicemailAttachmentPtr> attachments) {}
void BroadcastMessageObserverFromZyn::broadcastMessageFetchAudioAttachmentsDidFail(
    std::shared_ptr<zyn::BroadcastMessage> message, const zyn::ErrorPtr& error) {}
void BroadcastMessageObserverFromZyn::broadcastMessageMarkedAsHeardDidFail(
    std::shared_ptr<zyn::BroadcastMessage> message, const zyn::ErrorPtr& error) {}

}  // namespace ZynUnified
