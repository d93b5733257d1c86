// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                               zyn::BroadcastMessageSet messages) {}
void VoicemailAdapter::voicemailManagerDidRemoveBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                  zyn::BroadcastMessageSet messages) {}
void VoicemailAdapter::broadcastMessageWillFetchAudioAttachments(zyn::BroadcastMessagePtr message) {}
void VoicemailAdapter::broadcastMessageDidFetchAudioAttachments(
    zyn::BroadcastMessagePtr message, std::vector<std::shared_ptr<zyn::VoicemailAttachment>> attachments) {}
void VoicemailAdapter::broadcastMessageFetchAudioAttachmentsDidFail(zyn::BroadcastMessagePtr message,
                                                                    const zyn::ErrorPtr& error) {}
void VoicemailAdapter::broadcastMessageMarkedAsHeardDidFail(zyn::BroadcastMessagePtr message,
                                                            const zyn::ErrorPtr& error) {}

}  // namespace ZynUnified
