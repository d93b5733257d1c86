/*
 * Registers the voicemail service first and the feature set second, both under the same id, then
 * names that id's authenticator; the shared id ties the three registrations together.
 */
#include "services/InjectVoicemailService.h"

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "services/VoicemailFeatureSet.h"
#include "services/impl/VoicemailServiceImpl.h"

extern "C" void InjectVoicemailService(std::shared_ptr<ZynUnified::UnifiedFactory> factory) {
    using namespace ZynUnified;
    // Without a factory there is nowhere to register, so nothing is created either.
    if (!factory) return;
    constexpr std::uint32_t id = VoicemailFeatureSet::kFeatureSetId;

    // The factory is copied, not moved, because the steps below still use it.
    const std::shared_ptr<VoicemailService> service = std::make_shared<VoicemailServiceImpl>(factory);
    factory->getServiceMap()->addItem<VoicemailService>(id, service);

    // The process's one adapter, registered through its feature-set interface (empty if the cast failed).
    const auto featureSet = std::dynamic_pointer_cast<VoicemailFeatureSet>(
        std::static_pointer_cast<FeatureSetAdapter>(VoicemailAdapter::getInstance(factory)));
    factory->getFeatureSetMap()->addItem<VoicemailFeatureSet>(id, featureSet);

    factory->setAuthenticatorName(id, "Voicemail");
    factory->setAuthenticatorDisplayName(id, "Voicemail");
}
