// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceResetDataCallback.h"

namespace ZynUnified {

VoicemailServiceResetDataCallback::VoicemailServiceResetDataCallback(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailServiceResetDataCallback::~VoicemailServiceResetDataCallback() {}
std::string VoicemailServiceResetDataCallback::getInterfaceName() const {
    return {};
}
void VoicemailServiceResetDataCallback::OnResetData(std::int32_t reason) {}

}  // namespace ZynUnified
