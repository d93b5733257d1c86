#include <gtest/gtest.h>

#include <functional>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "Voicemail/VoicemailManager.h"
#include "support/LogCapture.h"
#include "support/VoicemailSourceFixture.h"

// What changes on the server reaches the source as events over the notification channel, and each event changes
// the store and the message objects in the order the server announced it.
namespace test {
namespace {

using devserver::Fault;
using devserver::Folder;

class SourceEvents : public VoicemailSourceTest {
protected:
    // Started, with the channel listening.
    void startListening() {
        startSource();
        ASSERT_TRUE(waitForChannel()) << refusals();
    }
};

TEST_F(SourceEvents, BringEachChangeMadeOnTheServer) {
    startListening();
    recorder->clear();
    const std::string id = addWithId("event-1");
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    EXPECT_EQ(recorder->mailboxLines(), (std::vector<std::string>{"didAdd event-1", "didUpdate"}));
    const auto voicemail = stored(id);
    ASSERT_NE(voicemail, nullptr);
    EXPECT_EQ(voicemail->getSubject(), "about event-1");
    EXPECT_EQ(voicemail->getRecipients().size(), 1u);
    const auto messages = std::make_shared<MessageRecorder>();
    voicemail->addObserver(messages);

    // Each change is told to the voicemail's observers once it is made.
    server->markRead("alice", id);
    ASSERT_TRUE(messages->waitFor("didChange", 1));
    EXPECT_TRUE(voicemail->isRead());
    server->markRead("alice", id, false);
    ASSERT_TRUE(messages->waitFor("didChange", 2));
    EXPECT_FALSE(voicemail->isRead());
    server->markRead("alice", id);
    ASSERT_TRUE(messages->waitFor("didChange", 3));
    EXPECT_TRUE(voicemail->isRead());
    server->deleteMessage("alice", id);
    ASSERT_TRUE(messages->waitFor("didChange", 4));
    EXPECT_TRUE(voicemail->isDeleted());
    EXPECT_TRUE(voicemail->isRead());
    EXPECT_EQ(voicemail->getMessage()->getFolder(), "Deleted");
    // An unread message is one of the inbox: the event also takes it out of the deleted folder.
    server->announce("alice", id, "UNREAD_MESSAGE");
    ASSERT_TRUE(messages->waitFor("didChange", 6));
    EXPECT_FALSE(voicemail->isRead());
    EXPECT_FALSE(voicemail->isDeleted());
    EXPECT_EQ(voicemail->getMessage()->getFolder(), "Inbox");
    server->deleteMessage("alice", id);
    ASSERT_TRUE(recorder->waitFor("didRemove event-1")) << recorder->dump();
    EXPECT_EQ(stored(id), nullptr);
    EXPECT_EQ(recorder->count("didUpdate"), 6) << recorder->dump();
    // The file followed every step.
    EXPECT_EQ(storage->open()->getStorageObjectCount(), 0);
}

TEST_F(SourceEvents, IgnoreWhatTheyCannotApplyAndRefreshForANewMessageThatIsGone) {
    const std::string id = addWithId("kept-1");
    startListening();
    struct Case {
        const char* type;
        std::string id;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"SOMETHING_ELSE", id, "::Ignore event ZynVMRESTUnknownEvent"},
        // A change of a message that neither the store nor the server holds.
        {"SAVED_MESSAGE", "unknown-1", "::(non-new message event) Error in finding the message... Ignoring...."},
        {"NEW_MESSAGE", "unknown-2",
         "::ZynVMRESTNewMessage :: Error in finding the message... fetching All messages...."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        LogCapture log;
        recorder->clear();
        server->announce("alice", c.id, c.type);
        ASSERT_TRUE(waitUntil([&] { return log.contains(c.logged); })) << log.text();
        waitForIdlePool();
        const bool refreshed = std::string(c.type) == "NEW_MESSAGE";
        EXPECT_EQ(recorder->count("didUpdate"), refreshed ? 1 : 0) << recorder->dump();
        EXPECT_EQ(storedIds(), "kept-1");
        EXPECT_FALSE(stored(id)->isRead());
    }
}

// The events of the deleted folder change their message as the others do: a message undeleted, created in, read
// or unread in the deleted folder shows it, and one the store lacks is fetched.
TEST_F(SourceEvents, ApplyTheChangesOfTheDeletedFolder) {
    const std::string id = addWithId("bin-1", Folder::Deleted);
    startListening();
    const auto voicemail = stored(id);
    ASSERT_TRUE(voicemail && voicemail->isDeleted());
    struct Case {
        const char* change;
        std::function<void()> make;
        bool read;
        bool deleted;
    };
    const std::vector<Case> cases{
        {"undeleted", [&] { server->undeleteMessage("alice", id); }, false, false},
        {"deleted", [&] { server->deleteMessage("alice", id); }, false, true},
        {"read in the deleted folder", [&] { server->markRead("alice", id); }, true, true},
        {"unread in the deleted folder", [&] { server->markRead("alice", id, false); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        ASSERT_TRUE(waitUntil([&] { return voicemail->isRead() == c.read && voicemail->isDeleted() == c.deleted; }));
        EXPECT_EQ(voicemail->getMessage()->getFolder(), c.deleted ? "Deleted" : "Inbox");
    }
    waitForIdlePool();
    const std::string created = addWithId("bin-2", Folder::Deleted);
    ASSERT_TRUE(waitUntil([&] { return stored(created) != nullptr; })) << recorder->dump();
    EXPECT_TRUE(stored(created)->isDeleted());
    EXPECT_EQ(stored(created)->getSubject(), "about bin-2");
}

// Without ordering, the deletion would run first, find nothing, and the message would end live.
TEST_F(SourceEvents, ApplyANewMessageBeforeItsDeletionThoughItsFetchIsSlow) {
    startListening();
    LogCapture log;
    server->rest().addFault("GET", "/vmrest/messages/late-1", Fault::stall());
    addWithId("late-1");
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    server->deleteMessage("alice", "late-1");
    ASSERT_TRUE(waitUntil([&] { return log.count("::Before enqueing ") == 2; })) << log.text();
    server->rest().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return stored("late-1") && stored("late-1")->isDeleted(); })) << recorder->dump();
    EXPECT_FALSE(log.contains("Error in finding the message"));
}

// The merge lock is held by a refresh whose new message's details are slow; both events wait for it.
TEST_F(SourceEvents, ApplyTheLastOfTwoChangesLastThoughBothWaited) {
    const std::string id = addWithId("changed-1");
    startListening();
    const std::string sent = addWithId("sent-1", Folder::Sent);
    server->rest().addFault("GET", "/vmrest/messages/" + sent, Fault::stall());
    source->reloadVoicemails();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    LogCapture log;
    server->markRead("alice", id);
    server->markRead("alice", id, false);
    ASSERT_TRUE(waitUntil([&] { return log.count("::Before enqueing ") == 2; })) << log.text();
    server->rest().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return log.count("::Event is ZynVMRESTUnreadMessage.") == 1; }));
    waitForIdlePool();
    EXPECT_FALSE(stored(id)->isRead());
    EXPECT_NE(stored(sent), nullptr);
}

// The refresh lists nothing at all: the sent folder, which holds the event's message, is not listed. The message
// enters the store while the refresh waits, either for its folders, after its listing began, and then stays until a
// refresh that began after it; or for its broadcast messages, before its listing began, and then the listing that
// lacks it takes it out, kept-on-refresh marker or not.
TEST_F(SourceEvents, AnEmptyListingKeepsOnlyWhatArrivedAfterItBegan) {
    struct Case {
        const char* waitingFor;
        const char* stalled;
        bool kept;
    };
    const std::vector<Case> cases{
        {"its folders", "/vmrest/mailbox/folders/inbox/messages", true},
        {"its broadcast messages", "/vmrest/mailbox/broadcastmessages", false},
    };
    Settings settings;
    settings.usingSentbox = false;
    startSource(settings);
    ASSERT_TRUE(waitForChannel());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitingFor);
        const std::string id = addWithId(c.kept ? "arrived-late" : "arrived-early", Folder::Sent);
        server->rest().addFault("GET", c.stalled, Fault::stall());
        recorder->clear();
        source->reloadVoicemails();
        ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
        server->announce("alice", id, "NEW_MESSAGE");
        ASSERT_TRUE(recorder->waitFor("didAdd " + id));
        ASSERT_TRUE(stored(id)->isKeptOnRefresh());
        server->rest().releaseStalled();
        ASSERT_TRUE(recorder->waitFor("didUpdate", 2));
        if (!c.kept) {
            EXPECT_EQ(recorder->mailboxLines(),
                      (std::vector<std::string>{"didAdd " + id, "didUpdate", "didRemove " + id, "didUpdate"}));
            EXPECT_EQ(stored(id), nullptr);
            continue;
        }
        EXPECT_EQ(recorder->mailboxLines(), (std::vector<std::string>{"didAdd " + id, "didUpdate", "didUpdate"}));
        EXPECT_NE(stored(id), nullptr);
        // The next refresh began after it: the server does not list it, so it goes. Its end is awaited, so that
        // it is over before the next case.
        source->reloadVoicemails();
        ASSERT_TRUE(recorder->waitFor("didUpdate", 3));
        EXPECT_EQ(recorder->count("didRemove " + id), 1) << recorder->dump();
        EXPECT_EQ(stored(id), nullptr);
    }
}

// The event's fetch ends while the refresh that lists the same new message waits for that message's details.
TEST_F(SourceEvents, LeaveOneObjectForAMessageThatAnEventAndARefreshAddAtOnce) {
    const auto manager = std::make_shared<zyn::VoicemailManager>();
    addWithId("same-1");
    server->rest().addFault("GET", "/vmrest/messages/same-1", Fault::stall());
    source = makeSource();
    manager->addVoicemailSources({source});
    LogCapture log;
    source->start();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    ASSERT_TRUE(waitForChannel());
    server->announce("alice", "same-1", "NEW_MESSAGE");
    ASSERT_TRUE(waitUntil([&] { return log.contains("::Creating a new VMRest voicemail object."); })) << log.text();
    server->rest().releaseStalled();
    ASSERT_TRUE(recorder->waitFor("didFinishFetching"));
    waitForIdlePool();

    const auto inStore = stored("same-1");
    ASSERT_NE(inStore, nullptr);
    const auto added = recorder->added.get();
    EXPECT_EQ(added, std::vector<zyn::StorageObjectPtr>{inStore}) << recorder->dump();
    const auto held = manager->getVoicemails();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(*held.begin(), inStore);
    manager->removeVoicemailSources({source});
}

}  // namespace
}  // namespace test
