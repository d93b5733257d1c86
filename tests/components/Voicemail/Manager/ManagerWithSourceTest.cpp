/*
 * Runs the manager against a source that is connected to a development server, from the first
 * fetch to changes made on the server later. The fixture puts messages on the server, and the test
 * then polls for the counts told by the manager and for audio in the store, because both arrive in
 * their own time.
 */
#include <gtest/gtest.h>

#include "Voicemail/VoicemailManager.h"
#include "support/VoicemailSourceFixture.h"

// The manager over a server-backed source: what the connect and the server's events bring is held once, the
// unread voicemails are counted after every refresh, and their audio is fetched ahead of use.
namespace test {
namespace {

using devserver::Folder;

// Reads the count from the manager inside the callback, so each entry is the value at the time of
// the report. The list is guarded because the test polls it while reports may still be coming in.
class UnreadCountRecorder : public zyn::VoicemailManagerObserver {
public:
    void voicemailManagerUnreadVoicemailCountDidChange(std::shared_ptr<zyn::VoicemailManager> manager) override {
        counts.with([&](auto& all) { all.push_back(manager->getUnreadVoicemailCount()); });
    }
    zyn::Guarded<std::vector<std::int32_t>> counts;
};

class ManagerWithSource : public VoicemailSourceTest {
protected:
    std::string addMessage(const std::string& subject, Folder folder, bool read) {
        auto message = devserver::voiceMessage(subject, {"Carol Caller", "carol@outside.test"});
        message.folder = folder;
        message.read = read;
        return server->addMessage("alice", std::move(message));
    }

    // False while the voicemail is not stored yet, so it can be polled before the message has
    // arrived.
    bool hasAudio(const std::string& id) const {
        const auto voicemail = stored(id);
        return voicemail && voicemail->hasCachedAudioAttachments();
    }

    void TearDown() override {
        // The source is null if a test ends before making one. The manager lets go of it before
        // the base fixture is torn down.
        if (source) manager->removeVoicemailSources({source});
        VoicemailSourceTest::TearDown();
    }

    std::shared_ptr<zyn::VoicemailManager> manager = std::make_shared<zyn::VoicemailManager>();
    std::shared_ptr<UnreadCountRecorder> counts = std::make_shared<UnreadCountRecorder>();
};

// Only one of the three messages counts as unread: one is read, and the other unread one is in the
// Deleted folder. Audio is fetched for all three.
TEST_F(ManagerWithSource, CountsTheUnreadAndFetchesTheirAudioAheadAsTheSourceRefreshes) {
    const std::vector<std::string> ids{addMessage("Unread", Folder::Inbox, false),
                                       addMessage("Read", Folder::Inbox, true),
                                       addMessage("Unread but deleted", Folder::Deleted, false)};
    manager->addObserver(counts);
    source = makeSource();
    manager->addVoicemailSources({source});
    // Switched on before the start, so the refreshes that follow the connect already fetch audio.
    manager->setAutoFetchAudioAttachments(true);
    source->start();
    ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump();
    EXPECT_EQ(manager->getVoicemails().size(), 3u);
    // Compares the whole list and not just the last entry, so an extra report on the way to 1
    // would fail the test.
    ASSERT_TRUE(waitUntil([&] { return counts->counts.get() == std::vector<std::int32_t>{1}; }));
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(waitUntil([&] { return hasAudio(id); }));
    }

    // What the server changes reaches the count through the source's next update.
    ASSERT_TRUE(waitForChannel());
    server->markRead("alice", ids[0]);
    ASSERT_TRUE(waitUntil([&] { return counts->counts.get() == std::vector<std::int32_t>{1, 0}; }));
    // Sent only after the count of 0 was told. If one update brought both changes, the count would
    // go from 1 to 1 and there would be nothing to report.
    const std::string later = addMessage("Later", Folder::Inbox, false);
    ASSERT_TRUE(waitUntil([&] { return counts->counts.get() == std::vector<std::int32_t>{1, 0, 1}; }));
    EXPECT_EQ(manager->getVoicemails().size(), 4u);
    EXPECT_TRUE(waitUntil([&] { return hasAudio(later); }));
}

}  // namespace
}  // namespace test
