// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::reconnectOnDemand(int signOutFirst) {}
bool VoicemailAdapter::isReconnectionPending() {
    return {};
}
bool VoicemailAdapter::isLockoutActive() {
    return {};
}
void VoicemailAdapter::onTimer(std::shared_ptr<zyn::VMTimer> timer) {}
void VoicemailAdapter::reconnect(bool unregisterFirst, bool checkLastResult) {}
void VoicemailAdapter::reconnectBlocking(bool unregisterFirst, bool checkLastResult) {}
void VoicemailAdapter::onReconnectionTimer(std::shared_ptr<zyn::VMTimer> timer) {}
bool VoicemailAdapter::shouldReconnect(const zyn::ErrorPtr& error) {
    return {};
}
bool VoicemailAdapter::shouldFailOver(const zyn::ErrorPtr& error) {
    return {};
}
void VoicemailAdapter::doFailOverOrReconnect(bool failOver, bool retry, bool failOverAllowed) {}
void VoicemailAdapter::setReconnectTimer() {}
void VoicemailAdapter::setSuccessfulConnectionTimer() {}
void VoicemailAdapter::setTestConnectionTimer() {}
void VoicemailAdapter::setEdgeSSOTimer() {}
void VoicemailAdapter::setDisconnectTimer() {}
void VoicemailAdapter::setLockoutTimer() {}
void VoicemailAdapter::resetTimers() {}
void VoicemailAdapter::resetDisconnectTimer() {}
void VoicemailAdapter::resetLockoutTimer() {}
void VoicemailAdapter::checkConnectionPhase() {}
void VoicemailAdapter::setUniqueVMServerQueue(const std::vector<std::string>& servers) {}
void VoicemailAdapter::selectServer(const std::string& server) {}
void VoicemailAdapter::rotateServerQueue() {}
void VoicemailAdapter::voicemailSourceDidBecomeInvalid(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error) {}
void VoicemailAdapter::voicemailSourceFinishFetchingVoicemailsDidFail(zyn::VoicemailSourcePtr source,
                                                                      const zyn::ErrorPtr& error) {}
void VoicemailAdapter::voicemailSourceStartNotificationDidFail(zyn::VoicemailSourcePtr source,
                                                               const zyn::ErrorPtr& error) {}

}  // namespace ZynUnified
