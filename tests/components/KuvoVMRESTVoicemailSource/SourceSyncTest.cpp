#include <gtest/gtest.h>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "support/LogCapture.h"
#include "support/VoicemailSourceFixture.h"

// A full refresh merges the three folders into the store: what the server no longer lists goes, what it lists under
// a known id changes in place, and what is new comes with its details; a failed listing changes nothing.
namespace test {
namespace {

using devserver::Fault;
using devserver::Folder;

class SourceSync : public VoicemailSourceTest {
protected:
    // Started, and from now on the server's changes reach the source only when it lists the folders.
    void startWithoutEvents(Settings settings = {}) {
        startSource(settings);
        ASSERT_TRUE(waitForChannel());
        server->expireSubscriptions();
    }

    std::size_t gets(const std::string& path) const {
        const auto all = requestsTo(path);
        return std::count_if(all.begin(), all.end(), [](const auto& request) { return request.method == "GET"; });
    }
};

TEST_F(SourceSync, MovesAKnownMessageInPlaceAndAddsTheNewOnesWhoseDetailsArrive) {
    addWithId("moved-1");
    startWithoutEvents();
    const auto moved = stored("moved-1");
    ASSERT_NE(moved, nullptr);
    const auto changes = std::make_shared<MessageRecorder>();
    moved->addObserver(changes);

    server->markRead("alice", "moved-1");
    server->deleteMessage("alice", "moved-1");
    addWithId("new-a");
    addWithId("new-b");
    addWithId("new-c");
    addWithId("ndr-1", Folder::Inbox, "NDR");
    server->rest().addFault("GET", "/vmrest/messages/new-b", Fault::respond(500));
    server->clearRequests();
    recorder->clear();
    LogCapture log;
    source->reloadVoicemails();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();

    EXPECT_EQ(recorder->mailboxLines(), (std::vector<std::string>{"didAdd new-a new-c", "didUpdate"}));
    EXPECT_EQ(log.count("vmrest/messages error"), 1);
    EXPECT_TRUE(log.contains("will not fetch messages, id: ndr-1, type: NDR"));
    // A receipt costs no request.
    EXPECT_EQ(gets("/vmrest/messages/ndr-1"), 0u);
    // The object that observers hold takes the new state: one change each for the read and the deleted flag.
    EXPECT_EQ(stored("moved-1"), moved);
    EXPECT_TRUE(moved->isRead());
    EXPECT_TRUE(moved->isDeleted());
    EXPECT_EQ(moved->getFolderName(), "Deleted");
    EXPECT_EQ(changes->count("didChange"), 2);
    EXPECT_EQ(stored("new-a")->getRecipients().size(), 1u);
    EXPECT_EQ(storedIds(), "moved-1 new-a new-c");
    waitForIdlePool();
    const auto reopened = storage->open();
    ASSERT_EQ(idsOf(reopened->getVoicemails()), "moved-1 new-a new-c");
    for (const auto& object : reopened->getVoicemails()) {
        if (object->getStorageIdentifier() != "moved-1") continue;
        const auto written = std::dynamic_pointer_cast<zyn::KuvoVMRESTVoicemail>(object);
        EXPECT_TRUE(written->isRead());
        EXPECT_TRUE(written->isDeleted());
    }

    // The message whose details failed is new again to the next refresh; the one that left the server goes.
    server->deleteMessage("alice", "moved-1");
    recorder->clear();
    source->reloadVoicemails();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    EXPECT_EQ(recorder->mailboxLines(), (std::vector<std::string>{"didRemove moved-1", "didAdd new-b", "didUpdate"}));
}

TEST_F(SourceSync, LeavesTheStoreAsItWasWhenAFolderCannotBeListed) {
    Settings settings;
    settings.useBroadcast = false;
    addWithId("kept-1");
    startWithoutEvents(settings);
    addWithId("new-1");
    server->rest().addFault("GET", "/vmrest/mailbox/folders/inbox/messages", Fault::respond(500));
    server->clearRequests();
    recorder->clear();
    std::string logged;
    {
        LogCapture log;
        source->reloadVoicemails();
        ASSERT_TRUE(recorder->waitFor("updateDidFail")) << recorder->dump();
        waitForIdlePool();
        logged = log.functionOf("::Failed  with error:  ");
    }
    // The failure line names the merge that failed.
    EXPECT_EQ(logged, "zyn::KuvoVMRESTVoicemailSource::fetchMessages");

    const auto lines = recorder->mailboxLines();
    ASSERT_EQ(lines.size(), 2u) << recorder->dump();
    EXPECT_TRUE(lines[0].starts_with("finishFetchingDidFail vmrest.ErrorDomain")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("updateDidFail vmrest.ErrorDomain")) << lines[1];
    EXPECT_EQ(storedIds(), "kept-1");
    // The later folders are not asked, and broadcast messages are not asked for when they are off.
    EXPECT_EQ(gets("/vmrest/mailbox/folders/deleted/messages"), 0u);
    EXPECT_EQ(gets("/vmrest/mailbox/folders/sent/messages"), 0u);
    EXPECT_EQ(gets("/vmrest/mailbox/broadcastmessages"), 0u);
}

// Two refreshes at once: the first lists the inbox, then waits for the deleted folder; meanwhile the server marks m1
// read and deletes m2, and a second refresh lists and merges all of it. The first one's older listing, answered last,
// must not take the store back to what it read.
TEST_F(SourceSync, AnOlderListingAnsweredLastDoesNotUndoANewerRefresh) {
    Settings settings;
    settings.useBroadcast = false;
    addWithId("m1");
    addWithId("m2");
    startWithoutEvents(settings);
    server->rest().addFault("GET", "/vmrest/mailbox/folders/deleted/messages", Fault::stall());
    source->reloadVoicemails();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));

    server->markRead("alice", "m1");
    server->deleteMessage("alice", "m2");
    recorder->clear();
    source->reloadVoicemails();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    ASSERT_TRUE(stored("m1")->isRead());
    ASSERT_TRUE(stored("m2")->isDeleted());

    recorder->clear();
    server->rest().releaseStalled();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    waitForIdlePool();
    EXPECT_TRUE(stored("m1")->isRead());
    EXPECT_TRUE(stored("m2")->isDeleted());
}

// A refresh held on the broadcast messages, before it lists the folders, while a second refresh lists and merges;
// then the server marks m1 read without an announcement, and the first refresh goes on. Its listing is the newer
// one and must be merged.
TEST_F(SourceSync, ARefreshHeldBeforeItsListingIsMergedWhenItListsAfterALaterOne) {
    addWithId("m1");
    startWithoutEvents();
    server->rest().addFault("GET", "/vmrest/mailbox/broadcastmessages", Fault::stall());
    source->reloadVoicemails();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    recorder->clear();
    source->reloadVoicemails();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    ASSERT_FALSE(stored("m1")->isRead());

    server->markRead("alice", "m1");
    recorder->clear();
    server->rest().releaseStalled();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    waitForIdlePool();
    EXPECT_TRUE(stored("m1")->isRead());
}

}  // namespace
}  // namespace test
