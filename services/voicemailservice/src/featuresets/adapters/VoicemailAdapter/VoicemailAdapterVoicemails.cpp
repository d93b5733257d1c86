// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::purgeDeletedVoicemails() {}
void VoicemailAdapter::fetchDeletedVoicemailsOnDemand() {}
unsigned int VoicemailAdapter::getUnreadVoicemailCount() {
    return {};
}
unsigned int VoicemailAdapter::getTotalVoicemailCount() {
    return {};
}
unsigned int VoicemailAdapter::getDeletedVoicemailCount() {
    return {};
}
VoicemailCapabilityEnum::VoicemailCapability VoicemailAdapter::getCapability() {
    return {};
}
std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>> VoicemailAdapter::getVoicemails() {
    return {};
}
void VoicemailAdapter::allowVoicemailMessageType(VoicemailMessageTypeEnum::VoicemailMessageType type, bool allowed) {}
void VoicemailAdapter::voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                                        zyn::VoicemailSet voicemails) {}
void VoicemailAdapter::voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                                           zyn::VoicemailSet voicemails) {}
void VoicemailAdapter::voicemailManagerUnreadVoicemailCountDidChange(std::shared_ptr<zyn::VoicemailManager> manager) {}
void VoicemailAdapter::voicemailManagerVoicemailSourceFailureCase(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                  zyn::VoicemailSourcePtr source,
                                                                  const zyn::ErrorPtr& error) {}
void VoicemailAdapter::voicemailDidChange(zyn::VoicemailPtr voicemail) {}
void VoicemailAdapter::voicemailSourceDidExpungeDeletedVoicemails(zyn::VoicemailSourcePtr source) {}
void VoicemailAdapter::voicemailSourceDidFinishFetchingVoicemails(zyn::VoicemailSourcePtr source) {}
void VoicemailAdapter::voicemailSourceDidStartNotification(zyn::VoicemailSourcePtr source) {}
void VoicemailAdapter::setUserInfo(const std::shared_ptr<zyn::VoicemailContact>& user) {}

}  // namespace ZynUnified
