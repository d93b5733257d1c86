#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"

#include <array>

#include "logging/Log.h"

namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailServiceTelemetry");

const std::string kVoicemailEvent = "voicemail";
const std::string kOperationEvent = "voicemail_operation";
const std::string kCurrentInstance;

const std::string kReceivedKey = "received";
const std::string kInboxCountKey = "inbox_count";
const std::string kSecureKey = "secure";

// The keys of each event with the value that a new event starts from, in the order they are filled.
const std::array<const char*, 5> kVoicemailKeys = {"received", "inbox_count", "secure", "secure_played",
                                                   "unsecure_played"};
const std::array<const char*, 5> kOperationKeys = {"forwarded", "forwarded_with_recording", "sent", "replied",
                                                   "replied_all"};

}  // namespace

VoicemailServiceTelemetry::VoicemailServiceTelemetry(std::shared_ptr<UnifiedFactory> factory)
    : factory_(std::move(factory)) {
    if (factory_) {
        telemetryService_ = factory_->getService<TelemetryService>();
    }
}

VoicemailServiceTelemetry::~VoicemailServiceTelemetry() = default;

void VoicemailServiceTelemetry::RegisterToTelemetryService() {
    if (!telemetryService_) {
        ZYN_LOG_WARNING(logger,
                        "VoicemailServiceTelemetry has no instance of the TelemetryService.  Cannot register "
                        "as a TelemetryCallback.");
        return;
    }
    telemetryService_->registerCallback(shared_from_this(), kVoicemailEvent);
    telemetryService_->registerCallback(shared_from_this(), kOperationEvent);
}

void VoicemailServiceTelemetry::updateTelemetryIntegerData(const std::string& key, std::int32_t value,
                                                           const std::string& eventName) {
    if (!telemetryService_) {
        ZYN_LOG_WARNING(logger, "VoicemailServiceTelemetry has no instance of the TelemetryService");
        return;
    }
    telemetryService_->setIntegerData(eventName, kCurrentInstance, key, value);
}

void VoicemailServiceTelemetry::updateAndMarkSubmittableTelemetryBooleanData(const std::string& key,
                                                                             const std::string& value,
                                                                             const std::string& eventName) {
    if (!telemetryService_) {
        ZYN_LOG_WARNING(logger, "VoicemailServiceTelemetry has no instance of the TelemetryService");
        return;
    }
    // Each operation flag is handed on as soon as it is written; the submitted flag is only for the counts.
    telemetryService_->setStringData(eventName, kCurrentInstance, key, value);
    telemetryService_->markDataSubmittable(eventName, kCurrentInstance);
}

void VoicemailServiceTelemetry::markMostRecentDataSubmittable() {
    {
        zyn::ScopedLock lock(&mutex_);
        if (telemetryService_ && !submitted_) {
            submitted_ = true;
        } else {
            // The same text for both causes.
            ZYN_LOG_WARNING(logger,
                            "VoicemailServiceTelemetry has no instance of the TelemetryService. No Event could be "
                            "submitted.");
            return;
        }
    }
    telemetryService_->markDataSubmittable(kVoicemailEvent, kCurrentInstance);
}

void VoicemailServiceTelemetry::submitTelemetryData() {
    std::int32_t received = 0;
    std::int32_t inbox = 0;
    std::int32_t secure = 0;
    {
        zyn::ScopedLock lock(&mutex_);
        received = receivedCountingStarted_ ? receivedCount_ : 0;
        // Signed and wrapping like the counts themselves: nothing keeps them at or above 0.
        inbox = static_cast<std::int32_t>(static_cast<std::uint32_t>(totalCount_) -
                                          static_cast<std::uint32_t>(deletedCount_));
        secure = secureCount_;
    }
    updateTelemetryIntegerData(kReceivedKey, received, kVoicemailEvent);
    updateTelemetryIntegerData(kInboxCountKey, inbox, kVoicemailEvent);
    updateTelemetryIntegerData(kSecureKey, secure, kVoicemailEvent);
    markMostRecentDataSubmittable();
}

void VoicemailServiceTelemetry::OnTelemetryEventCreated(const std::string&, const std::string&,
                                                        std::shared_ptr<TelemetryEventCreatedContext> context) {
    if (!context) {
        return;
    }
    const std::string name = context->getEventName();
    if (name == kVoicemailEvent) {
        if (const auto node = context->getEventNode()) {
            for (const char* key : kVoicemailKeys) {
                node->setIntegerValue(key, 0);
            }
        }
    } else if (name == kOperationEvent) {
        if (const auto node = context->getEventNode()) {
            for (const char* key : kOperationKeys) {
                node->setStringValue(key, "false");
            }
        }
    }
}

bool VoicemailServiceTelemetry::OnTelemetryEvent(const std::string&, const std::string&) {
    return true;
}

std::int32_t VoicemailServiceTelemetry::getReceivedCount() const {
    zyn::ScopedLock lock(&mutex_);
    return receivedCount_;
}

std::int32_t VoicemailServiceTelemetry::getSecureCount() const {
    zyn::ScopedLock lock(&mutex_);
    return secureCount_;
}

void VoicemailServiceTelemetry::setReceivedCount(std::int32_t count) {
    zyn::ScopedLock lock(&mutex_);
    receivedCount_ = count;
}

void VoicemailServiceTelemetry::setSecureCount(std::int32_t count) {
    zyn::ScopedLock lock(&mutex_);
    secureCount_ = count;
}

void VoicemailServiceTelemetry::setTotalCount(std::int32_t count) {
    zyn::ScopedLock lock(&mutex_);
    totalCount_ = count;
}

void VoicemailServiceTelemetry::setDeletedCount(std::int32_t count) {
    zyn::ScopedLock lock(&mutex_);
    deletedCount_ = count;
}

void VoicemailServiceTelemetry::startReceivedCounting() {
    zyn::ScopedLock lock(&mutex_);
    receivedCountingStarted_ = true;
}

}  // namespace ZynUnified
