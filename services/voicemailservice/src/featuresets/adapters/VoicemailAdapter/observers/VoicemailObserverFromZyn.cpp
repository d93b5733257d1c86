// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailObserverFromZyn.h"

namespace ZynUnified {

VoicemailObserverFromZyn::VoicemailObserverFromZyn(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailObserverFromZyn::~VoicemailObserverFromZyn() {}
void VoicemailObserverFromZyn::voicemailDidChange(std::shared_ptr<zyn::Voicemail> voicemail) {}
void VoicemailObserverFromZyn::voicemailWillFetchAudioAttachments(std::shared_ptr<zyn::Voicemail> voicemail) {}
void VoicemailObserverFromZyn::voicemailDidFetchAudioAttachments(std::shared_ptr<zyn::Voicemail> voicemail,
                                                                 std::vector<zyn::VoicemailAttachmentPtr> attachments) {
}
void VoicemailObserverFromZyn::voicemailFetchAudioAttachmentsDidFail(std::shared_ptr<zyn::Voicemail> voicemail,
                                                                     const zyn::ErrorPtr& error) {}

}  // namespace ZynUnified
