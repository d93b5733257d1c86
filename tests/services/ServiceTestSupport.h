/*
 * Provides fakes that stand in for the voicemail feature set and for a server-backed source, so
 * that tests can see which calls arrive without a server. Both write text lines into a Journal,
 * which tests read back as a copy and compare in order. The feature set also keeps the composes
 * passed to it and answers fixed values. The source changes neither messages nor its store, so a
 * test that needs a new state must set it on the component itself.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTMessageOperations.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/VoicemailSource.h"
#include "framework/UnifiedFactory.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailFeatureSet.h"

namespace servicetest {

// Journal of calls, shared between a fake and the test. Safe to use from any thread.
class Journal {
public:
    // Takes the entry by value and moves it in, so a caller's temporary text is not copied again
    // while the lock is held.
    void note(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can compare it while other threads go on
    // noting. Entries added later do not appear in it.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Mutable because entries() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A voicemail feature set that notes each call and answers fixed values.
class RecordingFeatureSet : public ZynUnified::VoicemailFeatureSet {
public:
    using Voicemails = std::shared_ptr<std::vector<std::shared_ptr<ZynUnified::Voicemail>>>;

    bool init(std::string reserved, bool autoFetch) override;
    void purgeDeletedVoicemails() override { journal.note("purgeDeletedVoicemails"); }
    void fetchDeletedVoicemailsOnDemand() override { journal.note("fetchDeletedVoicemailsOnDemand"); }
    // Answers 3 where the other counts answer 0, so a test can tell that this call got through.
    unsigned int getAudioAttachmentsCount(std::shared_ptr<ZynUnified::Voicemail>) override { return 3; }
    unsigned int getUnreadVoicemailCount() override { return 0; }
    unsigned int getTotalVoicemailCount() override { return 0; }
    unsigned int getDeletedVoicemailCount() override { return 0; }
    ZynUnified::VoicemailCapabilityEnum::VoicemailCapability getCapability() override {
        return ZynUnified::VoicemailCapabilityEnum::Undefined;
    }
    // Hands out the member list itself and not a copy, so what a test adds to voicemails is seen
    // by whoever already holds the list.
    Voicemails getVoicemails() override { return voicemails; }
    ZynUnified::VoicemailErrorEnum::VoicemailError getRegisterResult() override {
        return ZynUnified::VoicemailErrorEnum::NoError;
    }
    void sendVoicemail(std::shared_ptr<ZynUnified::VoicemailCompose> compose, int invokerType) override;
    void forwardVoicemail(std::shared_ptr<ZynUnified::VoicemailCompose> compose) override;
    void search(std::string term, int maxResults) override;
    void reconnectOnDemand(int signOutFirst) override;
    bool isReconnectionPending() override { return true; }
    bool isLockoutActive() override { return true; }
    void allowVoicemailMessageType(ZynUnified::VoicemailMessageTypeEnum::VoicemailMessageType type,
                                   bool allowed) override;

    Journal journal;
    Voicemails voicemails = std::make_shared<std::vector<std::shared_ptr<ZynUnified::Voicemail>>>();
    // Filled by both sendVoicemail and forwardVoicemail in call order; the journal tells which was
    // which. It has no lock of its own, so read it once the calls have finished.
    std::vector<std::shared_ptr<ZynUnified::VoicemailCompose>> composes;
};

// A server-backed source that carries out nothing but notes what its messages ask of it. Its store is the one given
// to setStorage.
class RecordingSource : public zyn::VoicemailSource, public zyn::KuvoVMRESTMessageOperations {
public:
    bool isSourceType(const std::string& type) const override { return type == "RecordingSource"; }
    // Reports started from the beginning, so requests need no call to start(), which does nothing
    // here.
    bool isStarted() override { return true; }
    void start() override {}
    void stop() override {}
    void syncDisconnect() override {}
    void syncStopNotifications() override {}
    void reloadVoicemails() override {}
    void cancelAllHtppRequests() override {}
    void updateVoicemailInStorage(zyn::VoicemailPtr) override {}
    void fetchDeletedMessagesOnDemand() override {}
    void expungeDeletedVoicemails() override {}
    void fetchRecordedName() override {}
    void setRecordedName(const std::string&) override {}
    void fetchStandardGreeting() override {}
    void setStandardGreeting(const std::string&) override {}
    void fetchAlternateGreeting() override {}
    void setAlternateGreeting(const std::string&) override {}
    void enableAlternateGreeting(zyn::VoicemailDatePtr) override {}
    void disableAlternateGreeting() override {}
    void fetchIsAlternateGreetingEnabled() override {}
    void fetchMailboxInfo() override {}
    void sendVoicemail(zyn::VoicemailComposePtr) override {}
    void forwardVoicemail(zyn::VoicemailPtr, zyn::VoicemailComposePtr) override {}
    std::int32_t getTransportProtocol() override { return 2; }
    bool supportsConfigurationManager() const override { return false; }

    // These four note the request and leave the message's flags as they are, so a wrapper keeps
    // showing the old state until the test changes the component. The message must not be null,
    // since its identifier is read.
    void markVoicemailRead(zyn::KuvoVMRESTVoicemailPtr v) override { note("markRead", v->getUniqueIdentifier()); }
    void markVoicemailUnread(zyn::KuvoVMRESTVoicemailPtr v) override { note("markUnread", v->getUniqueIdentifier()); }
    void deleteVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override { note("delete", v->getUniqueIdentifier()); }
    void undeleteVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override { note("undelete", v->getUniqueIdentifier()); }
    void markUrgent(zyn::KuvoVMRESTVoicemailPtr) override {}
    void markNormal(zyn::KuvoVMRESTVoicemailPtr) override {}
    void fetchAudioAttachmentsForVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override {
        note("fetchAudio", v->getUniqueIdentifier());
    }
    void fetchAttachmentURIForVoicemail(zyn::KuvoVMRESTVoicemailPtr) override {}
    void markBroadcastMessageAsHeard(zyn::BroadcastMessagePtr m) override { note("markHeard", m->getObjectId()); }
    // Uses the same word as the voicemail fetch, so the two differ in the journal by id alone.
    // Give messages distinct ids where a test mixes both kinds.
    void fetchAudioAttachmentsForBroadcastMessage(zyn::BroadcastMessagePtr m) override {
        note("fetchAudio", m->getObjectId());
    }

    Journal journal;

private:
    // Fixes the entry format that tests compare against: the operation, one space and the id, as
    // in "markRead m1".
    void note(const std::string& operation, const std::string& id) { journal.note(operation + " " + id); }
};

}  // namespace servicetest
