#include <gtest/gtest.h>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "support/VoicemailSourceFixture.h"

// The deleted and sent folders are polled on the process clock, each poll arming the next; a server newer than
// 10.4.9999 has no deleted-folder poll and no listing after an expunge.
namespace test {
namespace {

using devserver::Folder;

class SourcePolls : public VoicemailSourceTest {
protected:
    // The listings of a folder.
    std::size_t folderRequests(const std::string& folder) const {
        const auto all = requestsTo("/vmrest/mailbox/folders/" + folder + "/messages");
        return std::count_if(all.begin(), all.end(), [](const auto& request) { return request.method == "GET"; });
    }

    // From now on the server's changes reach the source only through its polls.
    void silenceEvents() {
        ASSERT_TRUE(waitForChannel());
        server->expireSubscriptions();
    }
};

TEST_F(SourcePolls, FindWhatChangedOnAnOlderServerWithoutEvents) {
    server->setVersion("vmrest", "10.0.1");
    const std::string inbox = addVoicemail("Inbox message");
    const std::string deleted = addVoicemail("Deleted message", Folder::Deleted);
    startSource();
    EXPECT_FALSE(source->isNewerServer());
    ASSERT_NE(stored(deleted), nullptr);
    silenceEvents();

    server->emptyDeleted("alice");
    const std::string sent = addVoicemail("Sent message", Folder::Sent);
    server->clearRequests();
    ASSERT_TRUE(advanceUntil([&] { return stored(deleted) == nullptr && stored(sent) != nullptr; })) << storedIds();
    EXPECT_EQ(folderRequests("deleted"), 1u);
    EXPECT_EQ(folderRequests("sent"), 1u);
    EXPECT_EQ(folderRequests("inbox"), 0u);
    EXPECT_EQ(stored(sent)->getFolderName(), "Sent");
    // The deleted-folder poll removes only deleted voicemails, whatever the folder lists.
    EXPECT_NE(stored(inbox), nullptr);
    // Each poll arms the next.
    ASSERT_TRUE(advanceUntil([&] { return folderRequests("deleted") == 2 && folderRequests("sent") == 2; }));
    waitForIdlePool();

    // An expunge lists the deleted folder before it is told.
    const std::string removed = addVoicemail("Removed later", Folder::Deleted);
    recorder->clear();
    source->reloadVoicemails();
    ASSERT_TRUE(recorder->waitFor("didUpdate"));
    ASSERT_NE(stored(removed), nullptr);
    recorder->clear();
    source->expungeDeletedVoicemails();
    ASSERT_TRUE(recorder->waitFor("didExpunge"));
    EXPECT_EQ(recorder->mailboxLines(), (std::vector<std::string>{"didRemove " + removed, "didExpunge"}));

    // So does a listing on demand.
    const std::string later = addVoicemail("Removed on the server", Folder::Deleted);
    source->reloadVoicemails();
    ASSERT_TRUE(waitUntil([&] { return stored(later) != nullptr; }));
    server->emptyDeleted("alice");
    source->fetchDeletedMessagesOnDemand();
    ASSERT_TRUE(recorder->waitFor("didRemove " + later));
}

TEST_F(SourcePolls, PollOnlyTheSentFolderOfANewerServerAndTellNothingAfterAnExpunge) {
    startSource();
    EXPECT_TRUE(source->isNewerServer());
    silenceEvents();
    const std::string sent = addVoicemail("Sent message", Folder::Sent);
    server->clearRequests();
    ASSERT_TRUE(advanceUntil([&] { return folderRequests("sent") == 2; }));
    waitForIdlePool();
    EXPECT_NE(stored(sent), nullptr);
    EXPECT_EQ(folderRequests("deleted"), 0u);

    addVoicemail("Deleted message", Folder::Deleted);
    recorder->clear();
    server->rest().addFault("POST", "/vmrest/mailbox/folders/deleted/messages", devserver::Fault::respond(500));
    source->expungeDeletedVoicemails();
    ASSERT_TRUE(recorder->waitFor("expungeDidFail vmrest.ErrorDomain"));
    EXPECT_EQ(server->mailbox("alice").deleted.size(), 1u);
    recorder->clear();
    source->expungeDeletedVoicemails();
    waitForIdlePool();
    EXPECT_TRUE(server->mailbox("alice").deleted.empty());
    EXPECT_TRUE(recorder->mailboxLines().empty()) << recorder->dump();
    source->fetchDeletedMessagesOnDemand();
    waitForIdlePool();
    EXPECT_EQ(folderRequests("deleted"), 0u);
}

TEST_F(SourcePolls, TurnTheSentPollOffWithTheSentFolder) {
    Settings settings;
    settings.usingSentbox = false;
    startSource(settings);
    silenceEvents();
    server->clearRequests();
    for (int i = 0; i < 3; ++i) zyn::ClockControl::advance(std::chrono::seconds(61));
    waitForIdlePool();
    EXPECT_EQ(folderRequests("sent"), 0u);
}

TEST_F(SourcePolls, HoldTheirSourceOnlyWeakly) {
    startSource();
    const std::weak_ptr<zyn::KuvoVMRESTVoicemailSource> weak = source;
    shutDown();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace test
