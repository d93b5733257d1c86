// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

std::shared_ptr<VoicemailAdapter> VoicemailAdapter::getInstance(std::shared_ptr<UnifiedFactory> factory) {
    return {};
}
VoicemailAdapter::VoicemailAdapter(std::shared_ptr<UnifiedFactory> factory) {}
VoicemailAdapter::~VoicemailAdapter() {}
bool VoicemailAdapter::init(std::string reserved, bool autoFetchAudioAttachments) {
    return {};
}
void VoicemailAdapter::StartFeatureSet(std::uint32_t featureSetId, ServiceEvents events) {}
void VoicemailAdapter::StopFeatureSet(std::uint32_t featureSetId, ServiceEvents events) {}
void VoicemailAdapter::Destroy() {}
bool VoicemailAdapter::IsFeatureSetStarted(std::uint32_t featureSetId) {
    return {};
}
bool VoicemailAdapter::IsFeatureSetProvisioned(std::uint32_t featureSetId) {
    return {};
}
std::vector<std::uint32_t> VoicemailAdapter::GetFeatureSetDependencies(std::uint32_t featureSetId) {
    return {};
}
void VoicemailAdapter::enqueueOnServicesDispatcher(zyn::TaskPtr task) {}
void VoicemailAdapter::enqueueOnTaskDispatcher(zyn::TaskPtr task) {}
void VoicemailAdapter::enqueueBlockOnServicesDispatcher(zyn::TaskPtr task) {}
std::shared_ptr<UnifiedFactory> VoicemailAdapter::getUnifiedFactory() const {
    return {};
}
bool VoicemailAdapter::isStopping() const {
    return {};
}
void VoicemailAdapter::removeCredentialsObserver() {}
void VoicemailAdapter::removeHostnameObserver() {}
void VoicemailAdapter::startVoicemailFeatureSet() {}
void VoicemailAdapter::stopVoicemailFeatureSet() {}
zyn::TaskPtr VoicemailAdapter::makeTask(const std::string& member, std::function<void(VoicemailAdapter&)> function) {
    return {};
}

}  // namespace ZynUnified
