/*
 * Tells the listeners how a retrieval or an update of the settings ended. Both notify methods wrap
 * their listener call in a lambda and hand it to one shared loop, which walks a snapshot, logs
 * each call and makes it on the reporting thread.
 */
#include "Voicemail/VoicemailConfigurationManager.h"

#include "VoicemailUtils/ComponentLog.h"

namespace zyn {
namespace {

const char* describe(const ErrorPtr& error) {
    return error ? error->getDescription().c_str() : "none";
}

}  // namespace

void VoicemailConfigurationManager::forEachListener(
    const ConfigType type, const ErrorPtr& error,
    const std::function<void(VoicemailConfigurationManagerListener&)>& call) const {
    // In owner order; a listener that went without removing itself keeps its entry and is named at every report.
    for (const auto& entry : listenerSnapshot()) {
        // The locked pointer keeps the listener alive through its call, even when its last other
        // owner lets go meanwhile.
        const auto listener = entry.lock();
        if (!listener) {
            VM_LOG_WARNING("(" << static_cast<const void*>(this) << ") listerner expired without removing itself.");
            continue;
        }
        VM_LOG_DEBUG("Notify listener " << static_cast<const void*>(listener.get()) << ", configType: "
                                        << configTypeToString(type) << ", error: " << describe(error));
        call(*listener);
    }
}

void VoicemailConfigurationManager::notifyRetrieveConfigurationComplete(ConfigType type,
                                                                        const VoicemailConfigurationPtr& configuration,
                                                                        const ErrorPtr& error) {
    forEachListener(type, error, [&](VoicemailConfigurationManagerListener& listener) {
        listener.retrieveConfigurationComplete(type, configuration, error);
    });
}

void VoicemailConfigurationManager::notifyUpdateConfigurationComplete(const VoicemailConfigurationPtr& configuration,
                                                                      const ErrorPtr& error) {
    // The kind only feeds the log line here. An empty configuration is logged as "User", while the
    // listeners still receive it empty.
    const ConfigType type = configuration ? configuration->getType() : ConfigType::User;
    forEachListener(type, error, [&](VoicemailConfigurationManagerListener& listener) {
        listener.updateConfigurationComplete(configuration, error);
    });
}

}  // namespace zyn
