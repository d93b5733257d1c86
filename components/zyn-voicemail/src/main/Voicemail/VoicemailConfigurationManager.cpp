#include "Voicemail/VoicemailConfigurationManager.h"

#include "VoicemailUtils/ComponentLog.h"

namespace zyn {
namespace {

const char* describe(const ErrorPtr& error) {
    return error ? error->getDescription().c_str() : "none";
}

}  // namespace

std::vector<std::shared_ptr<VoicemailConfigurationManagerListener>> VoicemailConfigurationManager::liveListeners() {
    std::size_t expired = 0;
    auto live = Listenable::liveListeners(expired);
    // A listener that went without removing itself keeps its entry and is reported at every notification.
    for (std::size_t i = 0; i < expired; ++i) {
        VM_LOG_WARNING("(" << static_cast<const void*>(this) << ") listerner expired without removing itself.");
    }
    return live;
}

void VoicemailConfigurationManager::notifyRetrieveConfigurationComplete(ConfigType type,
                                                                        const VoicemailConfigurationPtr& configuration,
                                                                        const ErrorPtr& error) {
    for (const auto& listener : liveListeners()) {
        VM_LOG_DEBUG("Notify listener " << static_cast<const void*>(listener.get()) << ", configType: "
                                        << configTypeToString(type) << ", error: " << describe(error));
        listener->retrieveConfigurationComplete(type, configuration, error);
    }
}

void VoicemailConfigurationManager::notifyUpdateConfigurationComplete(const VoicemailConfigurationPtr& configuration,
                                                                      const ErrorPtr& error) {
    const ConfigType type = configuration ? configuration->getType() : ConfigType::User;
    for (const auto& listener : liveListeners()) {
        VM_LOG_DEBUG("Notify listener " << static_cast<const void*>(listener.get()) << ", configType: "
                                        << configTypeToString(type) << ", error: " << describe(error));
        listener->updateConfigurationComplete(configuration, error);
    }
}

}  // namespace zyn
