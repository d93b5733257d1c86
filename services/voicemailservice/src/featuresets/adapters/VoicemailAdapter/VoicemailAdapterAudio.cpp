// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

unsigned int VoicemailAdapter::getAudioAttachmentsCount(std::shared_ptr<Voicemail> voicemail) {
    return {};
}
void VoicemailAdapter::voicemailWillFetchAudioAttachments(zyn::VoicemailPtr voicemail) {}
void VoicemailAdapter::voicemailDidFetchAudioAttachments(
    zyn::VoicemailPtr voicemail, std::vector<std::shared_ptr<zyn::VoicemailAttachment>> attachments) {}
void VoicemailAdapter::voicemailFetchAudioAttachmentsDidFail(zyn::VoicemailPtr voicemail, const zyn::ErrorPtr& error) {}

}  // namespace ZynUnified
