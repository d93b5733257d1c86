/*
 * Runs a source against the fixture's test server and store, and reads the outcome from the
 * recorder's callback lines, the log and the reopened store. startSource gives a connected source,
 * while makeSource gives one that a test can start, break or leave idle. Starting and stopping
 * finish on other threads, so the tests wait for a named callback or an idle pool before they
 * count anything. The cases cover the merge of cached and server messages, failed starts, version
 * comparison, and the refusals of a source that is not started.
 */
#include <gtest/gtest.h>

#include <functional>

#include "../Voicemail/storage/StorageTestSupport.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "support/LogCapture.h"
#include "support/VoicemailSourceFixture.h"

// A source connects, shows what its store cached before what the server holds, and stops; a start that cannot
// complete is a failure with the session's error.
namespace test {
namespace {

using devserver::Fault;
using devserver::Folder;

// Adds messages under ids that the test chooses, so that a server message can match one already in
// the cache.
class SourceConnect : public VoicemailSourceTest {
protected:
    std::string addWithId(const std::string& id, Folder folder, bool read = false) {
        auto message = devserver::voiceMessage("about " + id, {"Carol Caller", "carol@outside.test"});
        message.id = id;
        message.folder = folder;
        message.read = read;
        return server->addMessage("alice", std::move(message));
    }
};

TEST_F(SourceConnect, ShowsTheCachedMessagesFirstThenMergesWhatTheServerHolds) {
    {
        // The inner scope lets go of this store handle before the source opens the store.
        // "inbox-1" is also on the server and "gone-1" is not, which gives one message to merge
        // and one to remove.
        const auto cache = storage->open();
        cache->addVoicemails({storagetest::makeVoicemail("inbox-1"), storagetest::makeVoicemail("gone-1")});
    }
    addWithId("inbox-1", Folder::Inbox);
    addWithId("deleted-1", Folder::Deleted, true);
    addWithId("sent-1", Folder::Sent, true);
    const std::string broadcast = server->addBroadcast({});

    startSource();

    // The order matters: cached messages are announced before didStart, and the stale one is
    // removed before new ones are added. "inbox-1" is missing from the second didAdd because
    // observers already have it.
    EXPECT_EQ(
        recorder->mailboxLines(),
        (std::vector<std::string>{"didAdd gone-1 inbox-1", "didStart", "didAddBroadcasts " + broadcast,
                                  "didRemove gone-1", "didAdd deleted-1 sent-1", "didUpdate", "didFinishFetching"}))
        << recorder->dump();
    ASSERT_NE(recorder->user.get(), nullptr);
    EXPECT_EQ(recorder->user.get()->getDisplayName(), "Alice Archer");
    EXPECT_EQ(storage->provided, 1);
    EXPECT_TRUE(source->isStarted());

    // The cached object stays the one that observers hold, now with the server's state.
    const auto inbox = stored("inbox-1");
    ASSERT_NE(inbox, nullptr);
    const auto added = recorder->added.get();
    // Compares pointers, not ids. A merge that replaced the cached object by a new one with the
    // same id would count 0 here, and observers would be left holding a dead copy.
    EXPECT_EQ(std::count(added.begin(), added.end(), inbox), 1);
    EXPECT_FALSE(inbox->isRead());
    const auto deleted = stored("deleted-1");
    ASSERT_NE(deleted, nullptr);
    EXPECT_TRUE(deleted->isDeleted());
    EXPECT_EQ(deleted->getFolderName(), "Deleted");
    EXPECT_EQ(stored("sent-1")->getFolderName(), "Sent");
    EXPECT_EQ(stored("sent-1")->getRecipients().size(), 1u);

    // The file holds the merge, read back as the next connect reads it.
    EXPECT_EQ(idsOf(storage->open()->getVoicemails()), "deleted-1 inbox-1 sent-1");
}

// Applying a read or deleted state to a known voicemail asks the source for a row update. A new
// message is inserted with its state already in the row, so an update for each would be wasted
// work.
TEST_F(SourceConnect, WritesEachNewMessageWithItsStateAndQueuesNoRowUpdateForIt) {
    for (int i = 0; i < 5; ++i) addWithId("read-" + std::to_string(i), Folder::Inbox, true);
    for (int i = 0; i < 5; ++i) addWithId("deleted-" + std::to_string(i), Folder::Deleted, true);
    LogCapture log;
    startSource();
    // A queued update would run on the pool, so the count of 0 means something only once the pool
    // is idle.
    waitForIdlePool();
    // The store's row update, which a queued write would run.
    EXPECT_EQ(log.count("Updating voicemail in storage"), 0);
    // A fresh handle reads what was written, not objects that the running source holds.
    const auto reopened = storage->open();
    ASSERT_EQ(reopened->getStorageObjectCount(), 10);
    for (const auto& object : reopened->getVoicemails()) {
        const auto voicemail = std::dynamic_pointer_cast<zyn::KuvoVMRESTVoicemail>(object);
        EXPECT_TRUE(voicemail->isRead()) << voicemail->getUniqueIdentifier();
        // The id's prefix tells the expected flag: the five "deleted-" messages must be deleted
        // and the five "read-" ones must not.
        EXPECT_EQ(voicemail->isDeleted(), voicemail->getUniqueIdentifier().starts_with("deleted"));
    }
}

TEST_F(SourceConnect, FailsToStartWithTheSessionsErrorAndKeepsNoSession) {
    // Each `arrange` breaks one thing, and `code` is the error that the observer must then
    // receive.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::int32_t code;
    };
    const std::vector<Case> cases{
        {"a refused password", [&] { alice->setPassword("wrong"); }, 1},
        {"a server older than 8.5", [&] { server->setVersion("vmrest", "8.0.1"); }, 18},
        {"a failed user request", [&] { server->rest().addFault("GET", "/vmrest/user", Fault::respond(500)); }, 4},
        // The server answers, but names no user.
        {"an answer without a user",
         [&] {
             server->rest().addFault("GET", "/vmrest/user",
                                     Fault::respond(200, "<Nothing/>", {{"Content-Type", "application/xml"}}));
         },
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the account, the server and the recorder, so everything a case may have
        // altered is put back first. Without this the wrong password of the first case would make
        // the later ones fail with code 1 as well.
        alice->setPassword("alice-pw");
        alice->authenticateError = false;
        server->setVersion("vmrest", "12.5.1.10000-1");
        server->rest().clearFaults();
        recorder->clear();
        c.arrange();
        const auto failing = makeSource();
        failing->start();
        ASSERT_TRUE(recorder->waitFor("startDidFail"));
        EXPECT_EQ(recorder->error.get()->getDomain(), "vmrest.ErrorDomain");
        EXPECT_EQ(recorder->error.get()->getCode(), c.code) << errorText(recorder->error.get());
        EXPECT_EQ(recorder->count("didStart"), 0);
        EXPECT_FALSE(failing->isStarted());
        // The store is requested only after the session is up, so a failed start leaves it
        // unopened. The count is not reset between cases and covers those before as well.
        EXPECT_EQ(storage->provided, 0);
        // Lets leftover tasks of this source end before the next case changes the faults and
        // clears the recorder.
        waitForIdlePool();
    }
}

// The first three parts are compared as numbers: 10.4.10000 is newer than 10.4.9999, though as
// text it would sort before it. A fourth part does not count, so 10.4.9999.1 is not newer, and
// 10.5 fails for having two parts.
TEST(KuvoVMRESTVoicemailSourceVersion, CountsAsNewerOnlyAServerPast10_4_9999WithThreeParts) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"11.0.1", true},      {"10.5.0", true}, {"12.5.1.10000-1", true}, {"10.4.10000", true},   {"10.4.9999", false},
        {"10.0.99999", false}, {"9.5.0", false}, {"10.5", false},          {"10.4.9999.1", false}, {"", false},
    };
    // One source serves all rows, so an older version must also clear the flag that a newer one
    // set.
    const auto source = zyn::KuvoVMRESTVoicemailSource::create();
    for (const auto& [version, newer] : cases) {
        source->checkServerVersion(version);
        EXPECT_EQ(source->isNewerServer(), newer) << version;
    }
}

TEST_F(SourceConnect, RefusesEveryOperationWhileNotStartedAndQueuesNothing) {
    const auto idle = makeSource();
    auto voicemail = storagetest::makeVoicemail("m-1");
    // Voicemail and broadcast operations pass through their source. Without one they would never
    // reach the started check that is tested here.
    voicemail->setSource(idle);
    auto broadcast = storagetest::makeBroadcast("b-1");
    broadcast->setSource(idle);
    // With a store in place, a refusal comes from the source not being started and not from
    // missing storage.
    idle->setStorage(storage->open());
    const auto composition = std::make_shared<zyn::VoicemailCompose>();
    // Each text is matched against the log as it is written, including its capitals and colons, so
    // rewording a refusal means changing its row.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { idle->stop(); }, "::stop failed as source is not started yet"},
        {[&] { idle->reloadVoicemails(); }, "::reloadVoicemails failed as source is not started yet"},
        {[&] { idle->fetchDeletedMessagesOnDemand(); }, ":fetchDeletedMessagesOnDemand"},
        {[&] { idle->fetchSentMessagesOnDemand(); }, ":fetchSentMessagesOnDemand"},
        {[&] { idle->expungeDeletedVoicemails(); }, "::expungeDeletedVoicemails failed as source is not started yet"},
        {[&] { idle->fetchRecordedName(); }, "::fetchRecordedName failed as source is not started yet"},
        {[&] { idle->setRecordedName("/a.wav"); }, "::setRecordedName failed as source is not started yet"},
        {[&] { idle->fetchStandardGreeting(); }, "::fetchStandardGreeting failed as source is not started yet"},
        {[&] { idle->setStandardGreeting("/a.wav"); }, "::setStandardGreeting failed as source is not started yet"},
        {[&] { idle->fetchAlternateGreeting(); }, "::fetchAlternateGreeting failed as source is not started yet"},
        {[&] { idle->setAlternateGreeting("/a.wav"); }, "::setAlternateGreeting failed as source is not started yet"},
        {[&] { idle->enableAlternateGreeting(std::make_shared<zyn::VoicemailDate>(2030, 1, 2, 3, 4, 5, 6)); },
         "::enableAlternateGreeting failed as source is not started yet"},
        {[&] { idle->disableAlternateGreeting(); }, "::disableAlternateGreeting failed as source is not started yet"},
        {[&] { idle->fetchIsAlternateGreetingEnabled(); },
         "::fetchIsAlternateGreetingEnabled failed as source is not started yet"},
        {[&] { idle->fetchMailboxInfo(); }, "::fetchMailboxInfo failed as source is not started yet"},
        {[&] { idle->sendVoicemail(composition); }, "::sendVoicemail failed as source is not started yet"},
        {[&] { idle->forwardVoicemail(voicemail, composition); },
         "::forwardVoicemail failed as source is not started yet"},
        {[&] { voicemail->markRead(); }, "::MarkVoicemailRead failed as source is not started yet"},
        {[&] { voicemail->markUnread(); }, "::markVoicemailUnread failed as source is not started yet"},
        {[&] { voicemail->deleteVoicemail(); }, "::deleteVoicemail failed as source is not started yet"},
        {[&] { voicemail->undeleteVoicemail(); }, "::undeleteVoicemail failed as source is not started yet"},
        {[&] { voicemail->markPriorityUrgent(); }, "::markUrgent failed as source is not started yet"},
        {[&] { voicemail->markPriorityNormal(); }, "::markNormal failed as source is not started yet"},
        {[&] { voicemail->fetchAudioAttachments(); },
         "::fetchAudioAttachmentsForVoicemail failed as source is not started yet"},
        {[&] { voicemail->fetchAttachmentURI(); },
         "::fetchAttachmentURIForVoicemail failed as source is not started yet"},
        {[&] { broadcast->markAsHeard(); }, "::MarkBroadcastMessageAsHeard failed as source is not started yet"},
        {[&] { broadcast->fetchAudioAttachments(); },
         "::fetchAudioAttachmentsForBroadcastMessage failed as source is not started yet"},
    };
    recorder->clear();
    for (const auto& [call, refusal] : cases) {
        // A new capture for each call keeps an earlier refusal from satisfying a later row.
        LogCapture log;
        call();
        EXPECT_TRUE(log.contains(refusal)) << refusal << "\n" << log.text();
        // The task count belongs to a shared instance, so tasks left over from elsewhere would
        // show up here too.
        EXPECT_EQ(zyn::VoicemailUtils::getInstance()->getActiveTaskCount(), 0) << refusal;
    }
    // A refusal goes to the log alone: observers get no failure callback and the server no
    // request.
    EXPECT_TRUE(recorder->lines().empty()) << recorder->dump();
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SourceConnect, StartsOnceStopsOnceAndThenRefuses) {
    startSource();
    {
        LogCapture log;
        source->start();
        EXPECT_TRUE(log.contains("::start failed as source is already started"));
    }
    source->stop();
    // stop returns before the sign-out is complete; didStop marks its end, and the state is
    // checked after that.
    ASSERT_TRUE(recorder->waitFor("didStop"));
    EXPECT_FALSE(source->isStarted());
    LogCapture log;
    source->fetchMailboxInfo();
    EXPECT_TRUE(log.contains("::fetchMailboxInfo failed as source is not started yet"));
    // The channel has ended with the sign-out.
    source->syncStopNotifications();
    // A joined thread may linger in the process's list for a moment.
    EXPECT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
}

TEST_F(SourceConnect, ReportsAMissingStoreAsAnInvalidSource) {
    source = makeSource();
    source->setStorageProvider(nullptr);
    source->start();
    // didFinishFetching arrives even without a store, and waiting for it lets the earlier
    // callbacks come in before they are counted.
    ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump();
    EXPECT_EQ(recorder->count("didStart"), 1);
    // The session itself starts, so didStart comes once, and the missing store is reported
    // separately, three times during this one start.
    EXPECT_EQ(recorder->count("didBecomeInvalid vmrest.ErrorDomain 34 Pointer to voicemail storage is NULL."), 3)
        << recorder->dump();
    EXPECT_EQ(recorder->count("didUpdate"), 0);
}

}  // namespace
}  // namespace test
