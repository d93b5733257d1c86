// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

std::string VoicemailAdapter::getInterfaceName() const {
    return {};
}
void VoicemailAdapter::OnOvixPolicyChanged() {}
void VoicemailAdapter::initializeVoicemailServerHealth() {}
void VoicemailAdapter::addUpdateServerHealthCoreInformation(std::int32_t eventCode, bool wait) {}
void VoicemailAdapter::updateServerHealthAsConnecting() {}
void VoicemailAdapter::updateServerHealthAsConnected() {}
void VoicemailAdapter::updateServerHealthAsDisconnecting() {}
void VoicemailAdapter::updateServerHealthAsDisconnected(std::int32_t eventCode,
                                                        VoicemailErrorEnum::VoicemailError error) {}
void VoicemailAdapter::updateServerHealthAsDisconnectedWaitingToRetry(std::int32_t eventCode,
                                                                      VoicemailErrorEnum::VoicemailError error) {}
std::int32_t VoicemailAdapter::getEventCodesFromError(VoicemailErrorEnum::VoicemailError error) {
    return {};
}
void VoicemailAdapter::updateServerHealthForError(zyn::ErrorPtr error) {}
bool VoicemailAdapter::checkIsHTTPDisabledByOvixPolicy() {
    return {};
}
void VoicemailAdapter::updateHTTPDisabledByOvixPolicy() {}

}  // namespace ZynUnified
