#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/Telemetry.h"
#include "framework/UnifiedFactory.h"
#include "runtime/Mutex.h"

namespace ZynUnified {

// The voicemail feature set's usage counts, written to the framework's telemetry service (which keeps them in the
// process). One object per start of the feature set. Safe to call from any thread.
class VoicemailServiceTelemetry : public virtual TelemetryCallback,
                                  public std::enable_shared_from_this<VoicemailServiceTelemetry> {
public:
    explicit VoicemailServiceTelemetry(std::shared_ptr<UnifiedFactory> factory);
    ~VoicemailServiceTelemetry() override;

    void RegisterToTelemetryService();
    void updateTelemetryIntegerData(const std::string& key, std::int32_t value, const std::string& eventName);
    void updateAndMarkSubmittableTelemetryBooleanData(const std::string& key, const std::string& value,
                                                      const std::string& eventName);
    void markMostRecentDataSubmittable();
    void submitTelemetryData();

    void OnTelemetryEventCreated(const std::string& eventName, const std::string& instance,
                                 std::shared_ptr<TelemetryEventCreatedContext> context) override;
    bool OnTelemetryEvent(const std::string& eventName, const std::string& instance) override;

    // Counts kept for the next submission. The adapter changes them on the services dispatcher; the stop reads them
    // on the framework's thread.
    std::int32_t getReceivedCount() const;
    std::int32_t getSecureCount() const;
    void setReceivedCount(std::int32_t count);
    void setSecureCount(std::int32_t count);
    void setTotalCount(std::int32_t count);
    void setDeletedCount(std::int32_t count);
    // The notification channel has started or failed to start: from now on the received count is submitted.
    void startReceivedCounting();

private:
    const std::shared_ptr<UnifiedFactory> factory_;
    std::shared_ptr<TelemetryService> telemetryService_;

    mutable zyn::Mutex mutex_;
    std::int32_t totalCount_ GUARDED_BY(mutex_) = 0;
    std::int32_t deletedCount_ GUARDED_BY(mutex_) = 0;
    std::int32_t receivedCount_ GUARDED_BY(mutex_) = 0;
    std::int32_t secureCount_ GUARDED_BY(mutex_) = 0;
    bool submitted_ GUARDED_BY(mutex_) = false;
    bool receivedCountingStarted_ GUARDED_BY(mutex_) = false;
};

}  // namespace ZynUnified
