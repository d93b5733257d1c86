#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/VoicemailContactSearchCompletionCallback.h"
#include "services/VoicemailFeatureSet.h"
#include "services/VoicemailServiceBaseImpl.h"

namespace ZynUnified {

// The voicemail service that the client uses. Each operation looks the voicemail feature set up in the factory at
// the moment of the call and runs it on the calling thread; without a feature set it answers a fixed default. The
// service keeps no voicemail state of its own beyond its stored properties. Safe to call from any thread.
class ZYN_VOICEMAIL_EXPORT VoicemailServiceImpl : public VoicemailServiceBaseImpl {
public:
    using ContactList = std::shared_ptr<std::vector<std::shared_ptr<VoicemailContact>>>;

    explicit VoicemailServiceImpl(std::shared_ptr<UnifiedFactory> factory);
    ~VoicemailServiceImpl() override;

    VoicemailCapabilityEnum::VoicemailCapability getCapability() override;
    std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>> getVoicemails() override;
    VoicemailErrorEnum::VoicemailError getRegisterResult() override;

    void purgeDeletedVoicemails() override;
    void fetchDeletedVoicemailsOnDemand() override;
    bool init(std::string reserved, bool autoFetchAudioAttachments) override;
    // Every backslash of the subject reaches the feature set doubled; the client's text stays as it was.
    void sendVoicemail(bool exclusive, bool secure, bool priority, bool readReceipt, std::string subject,
                       std::shared_ptr<VoicemailComposeAttachment> attachment,
                       std::shared_ptr<std::vector<std::string>> to, std::shared_ptr<std::vector<std::string>> cc,
                       std::shared_ptr<std::vector<std::string>> bcc, int invokerType) override;
    void forwardVoicemail(std::shared_ptr<Voicemail> voicemail, bool exclusive, bool secure, bool priority,
                          bool readReceipt, std::string subject, std::shared_ptr<VoicemailComposeAttachment> attachment,
                          std::shared_ptr<std::vector<std::string>> to, std::shared_ptr<std::vector<std::string>> cc,
                          std::shared_ptr<std::vector<std::string>> bcc) override;
    // Needs no feature set.
    std::shared_ptr<VoicemailComposeAttachment> createVoicemailComposeAttachment() override;
    void search(std::string term, int maxResults) override;
    // The same callback may be registered twice, and is then called twice. An empty pointer is ignored.
    void AddContactSearchCompletionCallback(
        std::shared_ptr<VoicemailContactSearchCompletionCallback> callback) override;
    // Removes the first registration of that callback.
    void RemoveContactSearchCompletionCallback(
        std::shared_ptr<VoicemailContactSearchCompletionCallback> callback) override;
    void reconnectOnDemand(int signOutFirst) override;
    bool isReconnectionPending() override;
    bool isLockoutActive() override;
    void allowVoicemailMessageType(VoicemailMessageTypeEnum::VoicemailMessageType type, bool allowed) override;

    // What the feature set counts of that voicemail's audio; 0 without a feature set.
    unsigned int getAudioAttachmentsCount(std::shared_ptr<Voicemail> voicemail);

    // Calls every registered callback in order of registration, with no lock held, so that a callback may add or
    // remove callbacks; such a change counts from the next notification. On the services dispatcher.
    void notifyContactSearchCompleted(ContactList contacts);

    // Lists a message under way, or takes the first entry of it out (false when it was not listed). Each change
    // replaces the Outgoing list by a new one, so that a list the client holds never changes under it. The caller
    // announces the change with fireOutgoing.
    void addOutgoing(std::shared_ptr<VoicemailCompose> compose);
    bool removeOutgoing(const std::shared_ptr<VoicemailCompose>& compose);

private:
    std::shared_ptr<VoicemailFeatureSet> featureSet();

    std::mutex outgoingMutex_;  // serialises the changes of the Outgoing list

    std::mutex callbacksMutex_;
    std::vector<std::shared_ptr<VoicemailContactSearchCompletionCallback>> callbacks_;  // guarded by callbacksMutex_
};

}  // namespace ZynUnified
