#include "services/InjectVoicemailService.h"

#include "services/VoicemailFeatureSet.h"
#include "services/VoicemailFeatureSetProvider.h"
#include "services/impl/VoicemailServiceImpl.h"

extern "C" void InjectVoicemailService(std::shared_ptr<ZynUnified::UnifiedFactory> factory) {
    using namespace ZynUnified;
    if (!factory) return;
    constexpr std::uint32_t id = VoicemailFeatureSet::kFeatureSetId;

    const std::shared_ptr<VoicemailService> service = std::make_shared<VoicemailServiceImpl>(factory);
    factory->getServiceMap()->addItem<VoicemailService>(id, service);

    // An empty feature set is registered as such: the service then answers its defaults.
    const auto featureSet = std::dynamic_pointer_cast<VoicemailFeatureSet>(provideVoicemailFeatureSet(factory));
    factory->getFeatureSetMap()->addItem<VoicemailFeatureSet>(id, featureSet);

    factory->setAuthenticatorName(id, "Voicemail");
    factory->setAuthenticatorDisplayName(id, "Voicemail");
}
