// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

VoicemailErrorEnum::VoicemailError VoicemailAdapter::getRegisterResult() {
    return {};
}
VoicemailErrorEnum::VoicemailError VoicemailAdapter::convertError(const zyn::ErrorPtr& error) {
    return {};
}
bool VoicemailAdapter::canReconnectForError(VoicemailErrorEnum::VoicemailError error) {
    return {};
}
bool VoicemailAdapter::isReconnectionAllowed(const zyn::ErrorPtr& error) {
    return {};
}
void VoicemailAdapter::fireRegisterResultChanged() {}
void VoicemailAdapter::fireRegisterResultChangedBlocking() {}

}  // namespace ZynUnified
