/*
 * Turns each call on the recording feature set into one line of its journal, with the arguments
 * joined by spaces, and keeps the composes it is handed so that a test can inspect them.
 */
#include "ServiceTestSupport.h"

namespace servicetest {

bool RecordingFeatureSet::init(std::string reserved, bool autoFetch) {
    // A bool is written as 1 or 0, so init("x", true) is noted as "init x 1".
    journal.note("init " + reserved + " " + std::to_string(autoFetch));
    return true;
}

void RecordingFeatureSet::sendVoicemail(std::shared_ptr<ZynUnified::VoicemailCompose> compose, int invokerType) {
    journal.note("sendVoicemail " + std::to_string(invokerType));
    composes.push_back(std::move(compose));
}

void RecordingFeatureSet::forwardVoicemail(std::shared_ptr<ZynUnified::VoicemailCompose> compose) {
    journal.note("forwardVoicemail");
    composes.push_back(std::move(compose));
}

void RecordingFeatureSet::search(std::string term, int maxResults) {
    journal.note("search " + term + " " + std::to_string(maxResults));
}

void RecordingFeatureSet::reconnectOnDemand(int signOutFirst) {
    journal.note("reconnectOnDemand " + std::to_string(signOutFirst));
}

void RecordingFeatureSet::allowVoicemailMessageType(ZynUnified::VoicemailMessageTypeEnum::VoicemailMessageType type,
                                                    bool allowed) {
    // The type appears as its enum number, not its name, so expected entries must be built from
    // the same number.
    journal.note("allowVoicemailMessageType " + std::to_string(type) + " " + std::to_string(allowed));
}

}  // namespace servicetest
