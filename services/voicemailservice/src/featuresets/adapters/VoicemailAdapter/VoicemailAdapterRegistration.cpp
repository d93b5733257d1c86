// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::registerClient() {}
void VoicemailAdapter::switchUser(bool unregisterFirst, bool checkLastResult, bool deferInBackground) {}
void VoicemailAdapter::switchUserBlocking(bool unregisterFirst, bool checkLastResult) {}
bool VoicemailAdapter::registerClientBlocking() {
    return {};
}
void VoicemailAdapter::unregisterClient() {}
void VoicemailAdapter::backgroundUnregisterClient() {}
bool VoicemailAdapter::unregisterClientBlocking() {
    return {};
}
void VoicemailAdapter::voicemailSourceDidStart(zyn::VoicemailSourcePtr source,
                                               const std::shared_ptr<zyn::VoicemailContact>& user) {}
void VoicemailAdapter::voicemailSourceStartDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error) {}
void VoicemailAdapter::voicemailSourceDidStop(zyn::VoicemailSourcePtr source) {}
void VoicemailAdapter::voicemailSourceStopDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error) {}
void VoicemailAdapter::onHostnameChanged() {}
std::int32_t VoicemailAdapter::getRegisterStatus() const {
    return {};
}

}  // namespace ZynUnified
