#pragma once

// A server-backed voicemail source against a fresh loopback voicemail server, with a real encrypted store in the
// test's directory: the source is made and configured as the adapter makes it, its notification channel answers
// on the ports that stand for 7443 and 7080, and the process clock stands still until a test moves it. Header
// only, for the component's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/VoicemailObserver.h"
#include "Voicemail/VoicemailSourceObserver.h"
#include "Voicemail/VoicemailStorageProvider.h"
#include "Voicemail/storage/DatabaseVoicemailStorage.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"
#include "support/VoicemailSession.h"
#include "support/Wait.h"

namespace test {

// The storage identifiers of a set, sorted and joined by blanks.
inline std::string idsOf(const zyn::StorageObjectSet& objects) {
    std::vector<std::string> ids;
    for (const auto& object : objects) ids.push_back(object->getStorageIdentifier());
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const auto& id : ids) text += (text.empty() ? "" : " ") + id;
    return text;
}

inline std::string errorText(const zyn::ErrorPtr& error) {
    return error ? error->getDomain() + " " + std::to_string(error->getCode()) + " " + error->getDescription()
                 : "no error";
}

// What a source reported, one line per callback in order: "didAdd m1 m2", "startDidFail <error>", ... with the
// objects and values of the last report of each kind. Safe to call from any thread.
class SourceRecorder : public zyn::VoicemailSourceObserver {
public:
    using SourcePtr = std::shared_ptr<zyn::VoicemailSource>;

    void voicemailSourceDidStart(SourcePtr, const zyn::VoicemailContactPtr& user) override {
        this->user.set(user);
        note("didStart");
    }
    void voicemailSourceStartDidFail(SourcePtr, const zyn::ErrorPtr& error) override { fail("startDidFail", error); }
    void voicemailSourceDidStop(SourcePtr) override { note("didStop"); }
    void voicemailSourceStopDidFail(SourcePtr, const zyn::ErrorPtr& error) override { fail("stopDidFail", error); }
    void voicemailSourceDidUpdateVoicemails(SourcePtr) override { note("didUpdate"); }
    void voicemailSourceUpdateVoicemailsDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("updateDidFail", error);
    }
    void voicemailSourceDidExpungeDeletedVoicemails(SourcePtr) override { note("didExpunge"); }
    void voicemailSourceExpungeDeletedVoicemailsDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("expungeDidFail", error);
    }
    void voicemailSourceDidAddVoicemails(SourcePtr, zyn::StorageObjectSet objects) override {
        added.with([&](auto& all) { all.insert(all.end(), objects.begin(), objects.end()); });
        note("didAdd " + idsOf(objects));
    }
    void voicemailSourceDidRemoveVoicemails(SourcePtr, zyn::StorageObjectSet objects) override {
        note("didRemove " + idsOf(objects));
    }
    void voicemailSourceDidAddBroadcastMessages(SourcePtr, zyn::StorageObjectSet objects) override {
        note("didAddBroadcasts " + idsOf(objects));
    }
    void voicemailSourceDidRemoveBroadcastMessages(SourcePtr, zyn::StorageObjectSet objects) override {
        note("didRemoveBroadcasts " + idsOf(objects));
    }
    void voicemailSourceDidFetchRecordedName(SourcePtr, const zyn::DataPtr& audio) override {
        received("didFetchRecordedName", audio);
    }
    void voicemailSourceFetchRecordedNameDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("fetchRecordedNameDidFail", error);
    }
    void voicemailSourceDidSetRecordedName(SourcePtr) override { note("didSetRecordedName"); }
    void voicemailSourceSetRecordedNameDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("setRecordedNameDidFail", error);
    }
    void voicemailSourceDidFetchStandardGreeting(SourcePtr, const zyn::DataPtr& audio) override {
        received("didFetchStandardGreeting", audio);
    }
    void voicemailSourceFetchStandardGreetingDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("fetchStandardGreetingDidFail", error);
    }
    void voicemailSourceDidSetStandardGreeting(SourcePtr) override { note("didSetStandardGreeting"); }
    void voicemailSourceSetStandardGreetingDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("setStandardGreetingDidFail", error);
    }
    void voicemailSourceDidFetchAlternateGreeting(SourcePtr, const zyn::DataPtr& audio) override {
        received("didFetchAlternateGreeting", audio);
    }
    void voicemailSourceFetchAlternateGreetingDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("fetchAlternateGreetingDidFail", error);
    }
    void voicemailSourceDidSetAlternateGreeting(SourcePtr) override { note("didSetAlternateGreeting"); }
    void voicemailSourceSetAlternateGreetingDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("setAlternateGreetingDidFail", error);
    }
    void voicemailSourceDidEnableAlternateGreeting(SourcePtr) override { note("didEnableAlternateGreeting"); }
    void voicemailSourceEnableAlternateGreetingDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("enableAlternateGreetingDidFail", error);
    }
    void voicemailSourceDidDisableAlternateGreeting(SourcePtr) override { note("didDisableAlternateGreeting"); }
    void voicemailSourceDisableAlternateGreetingDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("disableAlternateGreetingDidFail", error);
    }
    void voicemailSourceDidFetchIsAlternateGreetingEnabled(SourcePtr, bool enabled) override {
        note(std::string("didFetchIsAlternateGreetingEnabled ") + (enabled ? "true" : "false"));
    }
    void voicemailSourceFetchIsAlternateGreetingEnabledDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("fetchIsAlternateGreetingEnabledDidFail", error);
    }
    void voicemailSourceDidSendVoicemail(SourcePtr, const zyn::VoicemailComposePtr& composition) override {
        this->composition.set(composition);
        note("didSend");
    }
    void voicemailSourceSendVoicemailDidFail(SourcePtr, const zyn::ErrorPtr& error,
                                             const zyn::VoicemailComposePtr& composition) override {
        this->composition.set(composition);
        fail("sendDidFail", error);
    }
    void voicemailSourceDidForwardVoicemail(SourcePtr, const zyn::VoicemailComposePtr& composition) override {
        this->composition.set(composition);
        note("didForward");
    }
    void voicemailSourceForwardVoicemailDidFail(SourcePtr, const zyn::ErrorPtr& error,
                                                const zyn::VoicemailComposePtr& composition) override {
        this->composition.set(composition);
        fail("forwardDidFail", error);
    }
    void voicemailSourceDidBecomeInvalid(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("didBecomeInvalid", error);
    }
    void voicemailSourceDidFetchMailboxInfo(SourcePtr, const zyn::VoicemailMailboxInfoPtr& info) override {
        mailboxInfo.set(info);
        note("didFetchMailboxInfo");
    }
    void voicemailSourceFetchMailboxInfoDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("fetchMailboxInfoDidFail", error);
    }
    void voicemailSourceDidFinishFetchingVoicemails(SourcePtr) override { note("didFinishFetching"); }
    void voicemailSourceFinishFetchingVoicemailsDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("finishFetchingDidFail", error);
    }
    void voicemailSourceDidStartNotification(SourcePtr) override { note("channelDidStart"); }
    void voicemailSourceStartNotificationDidFail(SourcePtr, const zyn::ErrorPtr& error) override {
        fail("channelStartDidFail", error);
    }

    std::vector<std::string> lines() const { return lines_.get(); }
    // The lines that begin with `prefix`.
    std::vector<std::string> linesOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) found.push_back(line);
        return found;
    }
    int count(const std::string& prefix) const { return static_cast<int>(linesOf(prefix).size()); }
    // Without the notification channel's news, which arrives in its own time.
    std::vector<std::string> mailboxLines() const {
        auto all = lines();
        std::erase_if(all, [](const std::string& line) { return line.starts_with("channel"); });
        return all;
    }
    [[nodiscard]] bool waitFor(const std::string& prefix, int times = 1) const {
        return waitUntil([&] { return count(prefix) >= times; });
    }
    void clear() { lines_.set({}); }
    std::string dump() const {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }

    zyn::Guarded<zyn::VoicemailContactPtr> user;
    zyn::Guarded<zyn::ErrorPtr> error;  // the last failure's
    zyn::Guarded<zyn::DataPtr> audio;   // the last audio received
    zyn::Guarded<zyn::VoicemailMailboxInfoPtr> mailboxInfo;
    zyn::Guarded<zyn::VoicemailComposePtr> composition;
    // Every voicemail that a didAdd carried, in order.
    zyn::Guarded<std::vector<zyn::StorageObjectPtr>> added;

private:
    void note(const std::string& line) {
        lines_.with([&](auto& all) { all.push_back(line); });
    }
    void fail(const std::string& kind, const zyn::ErrorPtr& error) {
        this->error.set(error);
        note(kind + " " + errorText(error));
    }
    void received(const std::string& kind, const zyn::DataPtr& audio) {
        this->audio.set(audio);
        note(kind);
    }

    zyn::Guarded<std::vector<std::string>> lines_;
};

// What one voicemail or broadcast message reported, one line per callback in order. Safe from any thread.
class MessageRecorder : public zyn::VoicemailObserver, public zyn::BroadcastMessageObserver {
public:
    void voicemailDidChange(std::shared_ptr<zyn::Voicemail>) override { note("didChange"); }
    void voicemailChangeDidFail(std::shared_ptr<zyn::Voicemail>, const zyn::ErrorPtr& error) override {
        note("changeDidFail " + errorText(error));
    }
    void voicemailWillFetchAudioAttachments(std::shared_ptr<zyn::Voicemail>) override { note("willFetch"); }
    void voicemailDidFetchAudioAttachments(std::shared_ptr<zyn::Voicemail>,
                                           std::vector<zyn::VoicemailAttachmentPtr> attachments) override {
        this->attachments.set(attachments);
        note("didFetch");
    }
    void voicemailFetchAudioAttachmentsDidFail(std::shared_ptr<zyn::Voicemail>, const zyn::ErrorPtr& error) override {
        note("fetchDidFail " + errorText(error));
    }
    void voicemailDidFetchAttachmentURI(std::shared_ptr<zyn::Voicemail>,
                                        std::vector<zyn::VoicemailAttachmentURIPtr> uris) override {
        this->uris.set(uris);
        note("didFetchURIs");
    }
    void voicemailFetchAttachmentURIDidFail(std::shared_ptr<zyn::Voicemail>, const zyn::ErrorPtr& error) override {
        note("fetchURIsDidFail " + errorText(error));
    }

    void broadcastMessageWillFetchAudioAttachments(std::shared_ptr<zyn::BroadcastMessage>) override {
        note("willFetch");
    }
    void broadcastMessageDidFetchAudioAttachments(std::shared_ptr<zyn::BroadcastMessage>,
                                                  std::vector<zyn::VoicemailAttachmentPtr> attachments) override {
        this->attachments.set(attachments);
        note("didFetch");
    }
    void broadcastMessageFetchAudioAttachmentsDidFail(std::shared_ptr<zyn::BroadcastMessage>,
                                                      const zyn::ErrorPtr& error) override {
        note("fetchDidFail " + errorText(error));
    }
    void broadcastMessageDidMarkAsHeard(std::shared_ptr<zyn::BroadcastMessage>) override { note("didMarkAsHeard"); }
    void broadcastMessageMarkedAsHeardDidFail(std::shared_ptr<zyn::BroadcastMessage>,
                                              const zyn::ErrorPtr& error) override {
        note("markAsHeardDidFail " + errorText(error));
    }

    std::vector<std::string> lines() const { return lines_.get(); }
    int count(const std::string& prefix) const {
        int found = 0;
        for (const auto& line : lines()) found += line.starts_with(prefix);
        return found;
    }
    [[nodiscard]] bool waitFor(const std::string& prefix, int times = 1) const {
        return waitUntil([&] { return count(prefix) >= times; });
    }

    zyn::Guarded<std::vector<zyn::VoicemailAttachmentPtr>> attachments;
    zyn::Guarded<std::vector<zyn::VoicemailAttachmentURIPtr>> uris;

private:
    void note(const std::string& line) {
        lines_.with([&](auto& all) { all.push_back(line); });
    }
    zyn::Guarded<std::vector<std::string>> lines_;
};

// The adapter's storage role: a new store on the same encrypted file at every connect.
class TestStorageProvider : public zyn::VoicemailStorageProvider {
public:
    TestStorageProvider(std::string directory, std::string user)
        : directory_(std::move(directory)), user_(std::move(user)) {}

    zyn::VoicemailStoragePtr provideStorage() override {
        ++provided;
        return open();
    }

    // A store on the file, as the source gets one; for preparing the cache and reading it back.
    std::shared_ptr<zyn::DatabaseVoicemailStorage> open() const {
        // A raw key: opening costs no key derivation.
        static const std::string key = "x'" + std::string(64, 'a') + "'";
        return std::make_shared<zyn::DatabaseVoicemailStorage>(directory_, user_,
                                                               zyn::DatabaseKey{zyn::SecureString(key)}, true);
    }

    std::atomic<int> provided = 0;

private:
    const std::string directory_;
    const std::string user_;
};

class VoicemailSourceTest : public VoicemailSessionTest {
protected:
    struct Settings {
        bool useBroadcast = true;
        bool usingSentbox = true;
        std::int32_t deletedPolling = 60;
        std::int32_t sentPolling = 60;
    };

    // Before the one-second tick exists, so that it falls on whole seconds.
    VoicemailSourceTest() { zyn::ClockControl::freeze(); }

    void SetUp() override {
        auto options = serverOptions();
        // A held connect returns only for an event or a stop.
        options.longPoll = std::chrono::seconds(60);
        startServer(std::move(options));
        zyn::netutils::NetControl::mapPort(7443, server->ports().cometdSecure);
        zyn::netutils::NetControl::mapPort(7080, server->ports().cometdPlain);
    }

    void TearDown() override {
        shutDown();
        VoicemailSessionTest::TearDown();
    }

    // A source for alice, configured as the adapter configures one, observed by `recorder`; not started.
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> makeSource(Settings settings) {
        auto made = zyn::KuvoVMRESTVoicemailSource::create();
        made->addObserver(recorder);
        made->setUseBroadcast(settings.useBroadcast);
        made->setIsUsingSentbox(settings.usingSentbox);
        made->setPollingInterval(settings.deletedPolling);
        made->setSessionKeepAliveInterval(600);
        made->setSentMessagesPollingInterval(settings.sentPolling);
        made->setStorageProvider(storage);
        made->createSession(kHost, alice);
        made->setSessionStorageFile(sessionFile());
        return made;
    }
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> makeSource() { return makeSource(Settings{}); }

    // The fixture's source, started; fails the test unless its first refresh ends.
    void startSource() { startSource(Settings{}); }
    void startSource(Settings settings) {
        source = makeSource(settings);
        source->start();
        ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump() << refusals();
    }

    // The adapter's shutdown: cancel, disconnect, wait for the pool, end the notification thread, and only then
    // let the pool take tasks again, as the adapter does: a report of the channel's last moments would otherwise
    // queue a task that holds the source past its release.
    void shutDown() {
        if (!source) return;
        source->cancelAllHtppRequests();
        source->syncDisconnect();
        const auto pool = zyn::VoicemailUtils::getInstance();
        pool->waitRemainingTasksCompletition();
        source->syncStopNotifications();
        pool->setStopping(false);
        source.reset();
    }

    // Until no voicemail task is alive. A task that queues another does so before it ends.
    static void waitForIdlePool() {
        EXPECT_TRUE(waitUntil([] { return zyn::VoicemailUtils::getInstance()->getActiveTaskCount() == 0; }));
    }

    // Until the notification channel has subscribed and holds a connect at the server, so that the server's
    // changes from now on reach the source.
    [[nodiscard]] bool waitForChannel() const {
        return waitUntil([&] {
            bool subscribed = false, heldAfter = false;
            for (const auto& request : server->cometdSecure().requests()) {
                if (request.path.ends_with("/subscribe")) subscribed = true;
                heldAfter = subscribed && request.path.ends_with("/connect");
            }
            return heldAfter;
        });
    }

    // The stored voicemail with this message id, or empty.
    zyn::KuvoVMRESTVoicemailPtr stored(const std::string& id) const {
        const auto store = source ? source->getStorage() : nullptr;
        if (!store) return {};
        for (const auto& object : store->getVoicemails())
            if (object->getStorageIdentifier() == id)
                return std::dynamic_pointer_cast<zyn::KuvoVMRESTVoicemail>(object);
        return {};
    }

    std::string storedIds() const {
        const auto store = source ? source->getStorage() : nullptr;
        return store ? idsOf(store->getVoicemails()) : "<no store>";
    }

    // A message with a known id, "about <id>" as its subject.
    std::string addWithId(const std::string& id, devserver::Folder folder = devserver::Folder::Inbox,
                          const std::string& type = "Voice") {
        auto message = devserver::voiceMessage("about " + id, {"Carol Caller", "carol@outside.test"});
        message.id = id;
        message.folder = folder;
        message.type = type;
        return server->addMessage("alice", std::move(message));
    }

    std::string addVoicemail(const std::string& subject, devserver::Folder folder = devserver::Folder::Inbox) {
        auto message = devserver::voiceMessage(subject, {"Carol Caller", "carol@outside.test"});
        message.folder = folder;
        return server->addMessage("alice", std::move(message));
    }

    std::shared_ptr<SourceRecorder> recorder = std::make_shared<SourceRecorder>();
    std::shared_ptr<TestStorageProvider> storage = std::make_shared<TestStorageProvider>(directory.path(), "alice");
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> source;
};

}  // namespace test
