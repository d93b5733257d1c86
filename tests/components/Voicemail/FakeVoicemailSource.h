/*
 * Stands in for a voicemail source where a test needs to see which operations were asked of it.
 * Requests about a single message end in note, which adds a line to a list under a lock, and calls
 * returns that list. The remaining controls have empty bodies or fixed answers. No request is ever
 * answered, so a test that needs an outcome sends it itself through the notify methods of the
 * source or the message.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTMessageOperations.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/VoicemailSource.h"

namespace sourcetest {

// A server-backed source that carries out nothing: it notes each call that a message makes of it, as
// "operation id". Its store is the one given to setStorage.
class FakeVoicemailSource : public zyn::VoicemailSource, public zyn::KuvoVMRESTMessageOperations {
public:
    // Returns a copy made under the lock, so a test can go through it while further calls are
    // being noted.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    bool isSourceType(const std::string& type) const override { return type == "FakeVoicemailSource"; }
    // Started from the beginning, with no call to start needed. A test that needs a stopped source
    // overrides this.
    bool isStarted() override { return true; }
    void start() override {}
    void stop() override {}
    void syncDisconnect() override {}
    void syncStopNotifications() override {}
    void reloadVoicemails() override {}
    void cancelAllHtppRequests() override {}
    // Noted like the server operations below, but the store itself is left unchanged.
    void updateVoicemailInStorage(zyn::VoicemailPtr voicemail) override {
        note("updateVoicemailInStorage", voicemail->getUniqueIdentifier());
    }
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

    // Only the request is noted. The voicemail keeps its read state, as nothing here plays the
    // part of the server's reply.
    void markVoicemailRead(zyn::KuvoVMRESTVoicemailPtr v) override {
        note("markVoicemailRead", v->getUniqueIdentifier());
    }
    void markVoicemailUnread(zyn::KuvoVMRESTVoicemailPtr v) override {
        note("markVoicemailUnread", v->getUniqueIdentifier());
    }
    void deleteVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override { note("deleteVoicemail", v->getUniqueIdentifier()); }
    void undeleteVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override {
        note("undeleteVoicemail", v->getUniqueIdentifier());
    }
    void markUrgent(zyn::KuvoVMRESTVoicemailPtr v) override { note("markUrgent", v->getUniqueIdentifier()); }
    void markNormal(zyn::KuvoVMRESTVoicemailPtr v) override { note("markNormal", v->getUniqueIdentifier()); }
    // Brings no audio, so a voicemail without cached audio stays that way and is asked for again
    // at the next occasion.
    void fetchAudioAttachmentsForVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override {
        note("fetchAudioAttachmentsForVoicemail", v->getUniqueIdentifier());
    }
    void fetchAttachmentURIForVoicemail(zyn::KuvoVMRESTVoicemailPtr v) override {
        note("fetchAttachmentURIForVoicemail", v->getUniqueIdentifier());
    }
    // Broadcast messages are noted by their object id, voicemails by their unique identifier.
    void markBroadcastMessageAsHeard(zyn::BroadcastMessagePtr m) override {
        note("markBroadcastMessageAsHeard", m->getObjectId());
    }
    void fetchAudioAttachmentsForBroadcastMessage(zyn::BroadcastMessagePtr m) override {
        note("fetchAudioAttachmentsForBroadcastMessage", m->getObjectId());
    }

private:
    // The operation name contains no space, so a test can get the id back by cutting at the first
    // one. The order of the lines is the order in which the calls took the lock.
    void note(const std::string& operation, const std::string& id) {
        std::lock_guard lock(mutex_);
        calls_.push_back(operation + " " + id);
    }

    // Mutable so that the const method calls can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace sourcetest
