// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"

namespace ZynUnified {

VoicemailServiceTelemetry::VoicemailServiceTelemetry(std::shared_ptr<UnifiedFactory> factory) {}
VoicemailServiceTelemetry::~VoicemailServiceTelemetry() {}
void VoicemailServiceTelemetry::RegisterToTelemetryService() {}
void VoicemailServiceTelemetry::updateTelemetryIntegerData(const std::string& key, std::int32_t value,
                                                           const std::string& eventName) {}
void VoicemailServiceTelemetry::updateAndMarkSubmittableTelemetryBooleanData(const std::string& key,
                                                                             const std::string& value,
                                                                             const std::string& eventName) {}
void VoicemailServiceTelemetry::markMostRecentDataSubmittable() {}
void VoicemailServiceTelemetry::submitTelemetryData() {}
void VoicemailServiceTelemetry::OnTelemetryEventCreated(const std::string& eventName, const std::string& instance,
                                                        std::shared_ptr<TelemetryEventCreatedContext> context) {}
bool VoicemailServiceTelemetry::OnTelemetryEvent(const std::string& eventName, const std::string& instance) {
    return {};
}

}  // namespace ZynUnified
