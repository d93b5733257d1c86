#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/FeatureSet.h"
#include "services/Export.h"
#include "services/VoicemailEnums.h"

namespace ZynUnified {

class Voicemail;
class VoicemailCompose;

// How the voicemail service reaches the voicemail feature set, which the factory holds under this interface's
// type name and id 1404. Called on the client's threads.
class ZYN_VOICEMAIL_EXPORT VoicemailFeatureSet : public FeatureSet {
public:
    static constexpr std::uint32_t kFeatureSetId = 1404;

    ~VoicemailFeatureSet() override = default;
    virtual bool init(std::string reserved, bool autoFetchAudioAttachments) = 0;
    virtual void purgeDeletedVoicemails() = 0;
    virtual void fetchDeletedVoicemailsOnDemand() = 0;
    // `voicemail` is always a VoicemailImpl.
    virtual unsigned int getAudioAttachmentsCount(std::shared_ptr<Voicemail> voicemail) = 0;
    virtual unsigned int getUnreadVoicemailCount() = 0;
    virtual unsigned int getTotalVoicemailCount() = 0;
    virtual unsigned int getDeletedVoicemailCount() = 0;
    virtual VoicemailCapabilityEnum::VoicemailCapability getCapability() = 0;
    virtual std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>> getVoicemails() = 0;
    virtual VoicemailErrorEnum::VoicemailError getRegisterResult() = 0;
    // `invokerType`: 0 a new message, 1 a reply, 2 a reply to all.
    virtual void sendVoicemail(std::shared_ptr<VoicemailCompose> compose, int invokerType) = 0;
    virtual void forwardVoicemail(std::shared_ptr<VoicemailCompose> compose) = 0;
    virtual void search(std::string term, int maxResults) = 0;
    virtual void reconnectOnDemand(int signOutFirst) = 0;
    virtual bool isReconnectionPending() = 0;
    virtual bool isLockoutActive() = 0;
    virtual void allowVoicemailMessageType(VoicemailMessageTypeEnum::VoicemailMessageType type, bool allowed) = 0;
};

}  // namespace ZynUnified
