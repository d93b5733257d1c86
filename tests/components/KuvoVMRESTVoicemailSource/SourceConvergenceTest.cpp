#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "support/VoicemailSourceFixture.h"

// A listing is answered as the mailbox stood when it was asked for, and the mailbox may change before the answer
// arrives. What changed after a listing began, and reached the source meanwhile, is not taken back when the listing
// is merged, and no announced change is lost for a message that a listing on its way has not added yet.
namespace test {
namespace {

using devserver::Fault;
using devserver::Folder;

class SourceConvergence : public VoicemailSourceTest {
protected:
    // The next listing of the folder is answered as the mailbox is now, once released.
    void holdListing(const std::string& folder) {
        server->rest().addFault("GET", "/vmrest/mailbox/folders/" + folder + "/messages", Fault::holdAnswer());
    }
    [[nodiscard]] bool waitForHeldListing() const {
        return waitUntil([&] { return server->rest().stalledCount() == 1; });
    }
    bool shows(const std::string& id, bool read, bool deleted) const {
        const auto voicemail = stored(id);
        return voicemail && voicemail->isRead() == read && voicemail->isDeleted() == deleted;
    }
};

// Each case: the listing of one folder is held, a change is made and reaches the source, the listing is answered
// and merged, and the change stands. A client's change is not announced here, so that only the source's own
// bookkeeping keeps it.
TEST_F(SourceConvergence, AListingAnsweredAfterAChangeDoesNotTakeItBack) {
    struct Case {
        const char* name;
        bool olderServer;  // one with the deleted-folder poll
        Folder folder;     // where m1 is at the start
        const char* held;  // the folder whose listing is held
        bool poll;         // the deleted-folder poll, else a full refresh
        bool announced;    // the server announces its changes
        std::function<void()> change;
        bool read, deleted;  // what m1 shows once merged
    };
    const auto clientRead = [&] { source->markVoicemailRead(stored("m1")); };
    const auto clientDelete = [&] { source->deleteVoicemail(stored("m1")); };
    const std::vector<Case> cases{
        {"read on the server and announced", false, Folder::Inbox, "inbox", false, true,
         [&] { server->markRead("alice", "m1"); }, true, false},
        {"read by the client", false, Folder::Inbox, "inbox", false, false, clientRead, true, false},
        {"deleted by the client", false, Folder::Inbox, "deleted", false, false, clientDelete, false, true},
        // Listed in neither folder: the inbox was asked for before the undelete, the deleted folder after it.
        {"undeleted on the server between the two folder requests", false, Folder::Deleted, "inbox", false, true,
         [&] { server->undeleteMessage("alice", "m1"); }, false, false},
        {"deleted by the client while the deleted folder is polled", true, Folder::Inbox, "deleted", true, false,
         clientDelete, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.olderServer) server->setVersion("vmrest", "10.0.1");
        addWithId("m1", c.folder);
        [&] {
            startSource();
            ASSERT_TRUE(waitForChannel());
            server->muteEvents(!c.announced);
            holdListing(c.held);
            recorder->clear();
            if (c.poll) {
                source->fetchDeletedMessagesOnDemand();
            } else {
                source->reloadVoicemails();
            }
            ASSERT_TRUE(waitForHeldListing());
            c.change();
            ASSERT_TRUE(waitUntil([&] { return shows("m1", c.read, c.deleted); })) << recorder->dump();
            server->rest().releaseStalled();
            // The listing's task is alive until its merge has ended.
            waitForIdlePool();
            EXPECT_TRUE(shows("m1", c.read, c.deleted)) << recorder->dump();
            // The row too, as the next start from the cache shows it.
            const auto reopened = storage->open()->getVoicemails();
            ASSERT_EQ(reopened.size(), 1u);
            const auto row = std::dynamic_pointer_cast<zyn::KuvoVMRESTVoicemail>(*reopened.begin());
            EXPECT_EQ(row->isRead(), c.read);
            EXPECT_EQ(row->isDeleted(), c.deleted);
        }();
        server->rest().clearFaults();
        server->rest().releaseStalled();
        shutDown();
        server->muteEvents(false);
        server->deleteMessage("alice", "m1");
        server->deleteMessage("alice", "m1");
        server->setVersion("vmrest", "12.5.1.10000-1");
        storage->open()->removeAllVoicemails();
        // So that the next case waits for its own channel.
        server->clearRequests();
    }
}

// The client undeletes m1 and the server takes it in, but its answer is held while the deleted folder is polled:
// the folder no longer holds m1, and the poll must not remove it, whose undelete is on its way.
TEST_F(SourceConvergence, AChangeOnItsWayKeepsItsVoicemailFromTheListingsMergedMeanwhile) {
    server->setVersion("vmrest", "10.0.1");
    addWithId("m1", Folder::Deleted);
    startSource();
    ASSERT_TRUE(waitForChannel());
    server->muteEvents(true);
    server->rest().addFault("POST", "/vmrest/messages/", Fault::holdAnswer());
    source->undeleteVoicemail(stored("m1"));
    ASSERT_TRUE(waitForHeldListing());
    source->fetchDeletedMessagesOnDemand();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/vmrest/mailbox/folders/deleted/messages").size() == 2; }));
    // Only the undelete's worker is left once the poll has merged.
    ASSERT_TRUE(waitUntil([] { return zyn::VoicemailUtils::getInstance()->getActiveTaskCount() == 1; }));
    EXPECT_NE(stored("m1"), nullptr) << recorder->dump();
    server->rest().releaseStalled();
    waitForIdlePool();
    EXPECT_TRUE(shows("m1", false, false)) << recorder->dump();
    EXPECT_EQ(recorder->count("didRemove"), 0) << recorder->dump();
}

// m1 has its read state changed unannounced in the deleted folder, and is undeleted and announced while a refresh
// is on its way: the refresh takes back neither the undelete nor is the newer read state lost.
TEST_F(SourceConvergence, AListingAppliesWhatDidNotChangeAfterItBegan) {
    struct Case {
        const char* name;
        const char* held;  // the folder whose listing is held while m1 is undeleted
        bool read;         // what the server holds, unannounced, before the refresh
    };
    const std::vector<Case> cases{
        {"the deleted folder's listing holds it unread", "deleted", false},
        // Listed in neither folder: its read state comes from its own record.
        {"undeleted between the inbox and the deleted folder's requests", "inbox", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addWithId("m1", Folder::Deleted);
        server->markRead("alice", "m1", !c.read);
        [&] {
            startSource();
            ASSERT_TRUE(waitForChannel());
            ASSERT_TRUE(shows("m1", !c.read, true));
            server->muteEvents(true);
            server->markRead("alice", "m1", c.read);
            server->muteEvents(false);
            holdListing(c.held);
            source->reloadVoicemails();
            ASSERT_TRUE(waitForHeldListing());
            server->undeleteMessage("alice", "m1");
            ASSERT_TRUE(waitUntil([&] { return shows("m1", !c.read, false); })) << recorder->dump();
            server->rest().releaseStalled();
            waitForIdlePool();
            EXPECT_TRUE(shows("m1", c.read, false)) << recorder->dump();
            EXPECT_EQ(stored("m1")->getMessage()->getFolder(), "Inbox");
            EXPECT_EQ(stored("m1")->getMessage()->getRead(), c.read);
            const auto reopened = storage->open()->getVoicemails();
            ASSERT_EQ(reopened.size(), 1u);
            EXPECT_EQ(std::dynamic_pointer_cast<zyn::KuvoVMRESTVoicemail>(*reopened.begin())->isRead(), c.read);
        }();
        server->rest().clearFaults();
        server->rest().releaseStalled();
        shutDown();
        server->deleteMessage("alice", "m1");
        server->deleteMessage("alice", "m1");
        storage->open()->removeAllVoicemails();
        server->clearRequests();
    }
}

// Moved to the deleted folder, unannounced, between the inbox and the deleted folder's requests: the message is new
// to the store, and its later listing is the newer state.
TEST_F(SourceConvergence, AMessageListedInTwoFoldersOfOneRefreshIsTakenAsTheLaterListsIt) {
    startSource();
    ASSERT_TRUE(waitForChannel());
    server->expireSubscriptions();
    addWithId("moved-1");
    holdListing("inbox");
    recorder->clear();
    source->reloadVoicemails();
    ASSERT_TRUE(waitForHeldListing());
    server->deleteMessage("alice", "moved-1");
    server->rest().releaseStalled();
    ASSERT_TRUE(recorder->waitFor("didUpdate")) << recorder->dump();
    EXPECT_EQ(recorder->mailboxLines(), (std::vector<std::string>{"didAdd moved-1", "didUpdate"}));
    EXPECT_TRUE(shows("moved-1", false, true));
    EXPECT_EQ(stored("moved-1")->getFolderName(), "Deleted");
}

// The first load's listing is held while the server reads m1 and announces it: the store does not hold m1 yet, and
// the change is not lost.
TEST_F(SourceConvergence, AChangeAnnouncedDuringTheFirstLoadIsNotLost) {
    addWithId("m1");
    holdListing("inbox");
    source = makeSource();
    source->start();
    ASSERT_TRUE(waitForHeldListing());
    ASSERT_TRUE(waitForChannel());
    server->markRead("alice", "m1");
    ASSERT_TRUE(waitUntil([&] { return shows("m1", true, false); })) << recorder->dump();
    server->rest().releaseStalled();
    ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump();
    waitForIdlePool();
    EXPECT_TRUE(shows("m1", true, false)) << recorder->dump();
    EXPECT_EQ(recorder->count("didAdd"), 1) << recorder->dump();
}

// The read and the delete of one voicemail, accepted by the server at the same moment on two workers, both change
// its header record: neither may take back the other's change of it, which the row is written from. The record's
// many recipients make a copy of it slow enough for the two to meet.
TEST_F(SourceConvergence, AReadAndADeleteAcceptedTogetherBothStandInTheRecord) {
    auto message = devserver::voiceMessage("about m1", {"Carol Caller", "carol@outside.test"});
    message.id = "m1";
    for (int each = 0; each < 5000; ++each)
        message.recipients.push_back({"TO", {"Guest", "g" + std::to_string(each) + "@vm.test"}});
    server->addMessage("alice", std::move(message));
    startSource();
    server->muteEvents(true);
    const auto voicemail = stored("m1");
    ASSERT_NE(voicemail, nullptr);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::thread reading([&] { source->setRead(true, voicemail); });
        source->setDeleted(true, voicemail);
        reading.join();
        const auto record = voicemail->getMessage();
        ASSERT_TRUE(record->getRead());
        ASSERT_EQ(record->getFolder(), "Deleted");
        server->undeleteMessage("alice", "m1");
        server->markRead("alice", "m1", false);
        source->setDeleted(false, voicemail);
        source->setRead(false, voicemail);
    }
}

}  // namespace
}  // namespace test
