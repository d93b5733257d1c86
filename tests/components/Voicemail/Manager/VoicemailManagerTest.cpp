/*
 * Tests the manager mostly with fake sources: a test gives a source a store, adds it to the
 * manager, sends notifications through it and compares what the manager told its observer. The
 * notifications take effect before they return, so the lines can be read straight away with no
 * waiting. The last test is the exception, as it stops the manager from a second thread while a
 * task holds the shared pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "../FakeVoicemailSource.h"
#include "../storage/StorageTestSupport.h"
#include "Voicemail/VoicemailManager.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "support/VoicemailSourceFixture.h"

// The manager holds what its sources report, once per message, counts the unread voicemails, fetches audio
// ahead of use and waits for the pool at shutdown.
namespace {

using sourcetest::FakeVoicemailSource;
using storagetest::makeBroadcast;
using storagetest::makeVoicemail;
using zyn::StorageObjectSet;

std::string idsOf(const zyn::VoicemailSet& voicemails) {
    return test::idsOf({voicemails.begin(), voicemails.end()});
}

// What the manager reported, one line per callback in order. The unread count is read as it is reported.
class ManagerRecorder : public zyn::VoicemailManagerObserver {
public:
    void voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager>, zyn::VoicemailSet set) override {
        note("didAdd " + idsOf(set));
    }
    void voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager>, zyn::VoicemailSet set) override {
        note("didRemove " + idsOf(set));
    }
    void voicemailManagerUnreadVoicemailCountDidChange(std::shared_ptr<zyn::VoicemailManager> manager) override {
        // Asks the manager for the number, as the callback itself carries none.
        note("unread " + std::to_string(manager->getUnreadVoicemailCount()));
    }
    void voicemailManagerVoicemailSourceFailureCase(std::shared_ptr<zyn::VoicemailManager>,
                                                    std::shared_ptr<zyn::VoicemailSource>,
                                                    const zyn::ErrorPtr& error) override {
        note("failure " + std::to_string(error->getCode()));
    }
    void voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager>,
                                                 zyn::BroadcastMessageSet set) override {
        // The ids of one callback share one line, so a test can tell one report of two messages
        // from two reports of one.
        note("didAddBroadcasts " + test::idsOf({set.begin(), set.end()}));
    }
    void voicemailManagerDidRemoveBroadcastMessages(std::shared_ptr<zyn::VoicemailManager>,
                                                    zyn::BroadcastMessageSet set) override {
        note("didRemoveBroadcasts " + test::idsOf({set.begin(), set.end()}));
    }

    // The lines so far, which are then forgotten.
    std::vector<std::string> take() { return lines_.exchange({}); }

private:
    void note(const std::string& line) {
        lines_.with([&](auto& all) { all.push_back(line); });
    }
    zyn::Guarded<std::vector<std::string>> lines_;
};

// A fake source that can be told whether it is started, and counts its synchronous disconnects.
class SettableSource : public FakeVoicemailSource {
public:
    bool isStarted() override { return started; }
    // Only counts. The shutdown test polls the number from one thread while syncStop raises it on
    // another, which is why the fields are atomic.
    void syncDisconnect() override { ++disconnects; }
    std::atomic<bool> started = true;
    std::atomic<int> disconnects = 0;
};

using Lines = std::vector<std::string>;

class VoicemailManagerTest : public storagetest::StorageTest {
protected:
    // The manager and the recorder have their initial values by the time this body runs, although
    // they are declared further down. Every test therefore starts with the recorder listening.
    VoicemailManagerTest() { manager->addObserver(recorder); }

    // Fills the store before it is given to a source, so the manager finds the messages there when
    // the source is added.
    std::shared_ptr<zyn::DatabaseVoicemailStorage> store(const StorageObjectSet& objects) {
        auto made = openWithKey("x'" + std::string(64, 'b') + "'");
        made->addVoicemails(objects);
        return made;
    }

    // A voicemail of the given state, as a store loads one.
    static zyn::KuvoVMRESTVoicemailPtr voicemail(const std::string& id, bool read, bool deleted,
                                                 const std::string& type = "voice", bool secure = false) {
        auto message = storagetest::makeMessage(id);
        message->setRead(read);
        // The deleted state is given here through the folder. The count test later takes it back
        // with setDeleted.
        message->setFolder(deleted ? "Deleted" : "Inbox");
        message->setMsgType(type);
        message->setSecure(secure);
        auto made = std::make_shared<zyn::KuvoVMRESTVoicemail>();
        made->setMessage(message);
        made->setDataFromMessage(message);
        return made;
    }

    std::shared_ptr<zyn::VoicemailManager> manager = std::make_shared<zyn::VoicemailManager>();
    std::shared_ptr<ManagerRecorder> recorder = std::make_shared<ManagerRecorder>();
};

// Follows a source from being added to being removed. The manager compares messages by identity,
// not by object, and reports only the part of a notification that changed what it holds.
TEST_F(VoicemailManagerTest, HoldsOneObjectPerMessageAndTellsOnlyOfWhatChanged) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    source->setStorage(store({makeVoicemail("v1"), makeVoicemail("v2"), makeBroadcast("b1")}));
    manager->addVoicemailSources({source});
    // The second call for the same source is without effect: no line is told twice, and the set
    // still has one source.
    manager->addVoicemailSources({source});
    EXPECT_EQ(recorder->take(), (Lines{"didAdd v1 v2", "didAddBroadcasts b1"}));
    EXPECT_EQ(manager->getVoicemailSources(), zyn::VoicemailSourceSet{source});

    // Another object of a held message is not taken in; removing what is not held tells nobody.
    source->notifyVoicemailSourceDidAddVoicemails({makeVoicemail("v1"), makeVoicemail("v3")});
    // The manager does not hold v9, so there is nothing to remove and no line for it.
    source->notifyVoicemailSourceDidRemoveVoicemails({makeVoicemail("v9")});
    // A report in which every message is already held gives no line at all, not an empty one.
    source->notifyVoicemailSourceDidAddBroadcastMessages({makeBroadcast("b1")});
    source->notifyVoicemailSourceDidAddBroadcastMessages({makeBroadcast("b2")});
    source->notifyVoicemailSourceDidRemoveBroadcastMessages({makeBroadcast("b2")});
    EXPECT_EQ(recorder->take(), (Lines{"didAdd v3", "didAddBroadcasts b2", "didRemoveBroadcasts b2"}));
    EXPECT_EQ(idsOf(manager->getVoicemails()), "v1 v2 v3");

    // Letting go of a source drops its store's messages and stops listening to it.
    manager->removeVoicemailSources({std::make_shared<FakeVoicemailSource>()});
    EXPECT_TRUE(recorder->take().empty());
    manager->removeVoicemailSources({source});
    // Here v3 is missing because it is not in the source's store and was not given a source
    // either, so nothing connects it with the one removed.
    EXPECT_EQ(recorder->take(), (Lines{"didRemove v1 v2", "didRemoveBroadcasts b1"}));
    // The source still sends, but the manager no longer listens, so v4 does not arrive.
    source->notifyVoicemailSourceDidAddVoicemails({makeVoicemail("v4")});
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_TRUE(manager->getVoicemailSources().empty());
    EXPECT_EQ(idsOf(manager->getVoicemails()), "v3");
}

// A merge tells of a new voicemail before its store holds it; a sign-out in between must still take it away, or the
// next user would see it.
TEST_F(VoicemailManagerTest, LettingGoOfASourceDropsWhatItToldOfThoughItsStoreDoesNotHoldItYet) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    source->setStorage(store({makeVoicemail("v1")}));
    manager->addVoicemailSources({source});
    const auto told = makeVoicemail("v2");
    // This is what ties v2 to the source while the store does not hold it. When the source is
    // removed, v1 is found through the store and v2 through this reference.
    told->setSource(source);
    source->notifyVoicemailSourceDidAddVoicemails({told});
    EXPECT_EQ(recorder->take(), (Lines{"didAdd v1", "didAdd v2"}));

    manager->removeVoicemailSources({source});
    // Both go in a single report, whichever way they were found.
    EXPECT_EQ(recorder->take(), (Lines{"didRemove v1 v2"}));
    EXPECT_TRUE(manager->getVoicemails().empty());

    // A report that set out before the source was let go arrives late and is not taken in.
    const auto late = makeVoicemail("v3");
    late->setSource(source);
    // Calls the manager directly, because a notification sent through the source would not reach
    // it any more.
    manager->voicemailSourceDidAddVoicemails(source, {late});
    manager->voicemailSourceDidAddBroadcastMessages(source, {makeBroadcast("b1")});
    EXPECT_EQ(recorder->take(), Lines{});
    EXPECT_TRUE(manager->getVoicemails().empty());
}

// Changes the state of voicemails the manager already holds and sends an update after each change.
// Unread voicemails in the Deleted folder are left out, so the count starts at 1 although two of
// the three are unread.
TEST_F(VoicemailManagerTest, CountsTheUnreadOfEveryFolderOnEachUpdate) {
    const auto unread = voicemail("unread", false, false);
    const auto read = voicemail("read", true, false);
    const auto unreadDeleted = voicemail("unread-deleted", false, true);
    const auto source = std::make_shared<FakeVoicemailSource>();
    source->setStorage(store({unread, read, unreadDeleted}));
    manager->addVoicemailSources({source});
    // Throws away the lines from adding the source, so each step below sees only its own.
    recorder->take();

    // A count is told when it differs from the last one told, and only after an update.
    const std::vector<std::pair<std::function<void()>, Lines>> steps{
        {[] {}, {"unread 1"}},
        {[] {}, {}},
        {[&] { read->setRead(false); }, {"unread 2"}},
        {[&] { unreadDeleted->setDeleted(false); }, {"unread 3"}},
        {[&] {
             unread->setRead(true);
             read->setRead(true);
             unreadDeleted->setRead(true);
         },
         {"unread 0"}},
    };
    // The steps build on each other: 1 at the start, 2 when the read one becomes unread, 3 when
    // the deleted one is restored, and 0 when all are read. The second step changes nothing and so
    // tells nothing.
    for (const auto& [change, told] : steps) {
        change();
        source->notifyVoicemailSourceDidUpdateVoicemails();
        EXPECT_EQ(recorder->take(), told);
    }

    // A new manager holds no voicemails. Its count of 0 is no change, so the first update is
    // silent.
    const auto quiet = std::make_shared<zyn::VoicemailManager>();
    quiet->addObserver(recorder);
    quiet->voicemailSourceDidUpdateVoicemails(source);
    EXPECT_TRUE(recorder->take().empty());
}

// Of the eleven voicemails, six are fetched. Left out are the one with cached audio, the secure
// one and those of type NDR, DR and RR. The type is compared with its case, so the one of type
// "ndr" is fetched like any other.
TEST_F(VoicemailManagerTest, FetchesAudioAheadUnreadFirstThenReadThenDeletedAndOnlyWhatNeedsIt) {
    const auto source = std::make_shared<SettableSource>();
    // Has its own name because its audio is saved to the store below, before the manager sees it.
    const auto cached = voicemail("cached", false, false);
    const StorageObjectSet objects{voicemail("unread-1", false, false),
                                   voicemail("unread-2", false, false),
                                   voicemail("read-1", true, false),
                                   voicemail("deleted-1", true, true),
                                   voicemail("deleted-2", false, true),
                                   cached,
                                   voicemail("secure", false, false, "voice", true),
                                   voicemail("ndr", false, false, "NDR"),
                                   voicemail("dr", false, false, "DR"),
                                   voicemail("rr", false, false, "RR"),
                                   voicemail("lower", true, false, "ndr")};
    const auto held = store(objects);
    ASSERT_TRUE(held->setAudioAttachmentsforVoicemail(storagetest::audio({"cached audio"}), cached));
    source->setStorage(held);
    manager->addVoicemailSources({source});

    // Fetching ahead is still off, so neither this update nor setting it to false asks the source
    // for anything.
    source->notifyVoicemailSourceDidUpdateVoicemails();
    manager->setAutoFetchAudioAttachments(false);
    EXPECT_TRUE(source->calls().empty());

    // Switching it on asks for the audio of the voicemails already held, without waiting for an
    // update.
    manager->setAutoFetchAudioAttachments(true);
    std::vector<std::string> fetched;
    for (const auto& call : source->calls()) fetched.push_back(call.substr(call.find(' ') + 1));
    // Stops the test here if the number is wrong, since the ranges below reach up to index 6.
    ASSERT_EQ(fetched.size(), 6u) << ::testing::PrintToString(fetched);
    // Compares a part of the list as a set, because the order is fixed between the groups but not
    // within one.
    const auto before = [&](std::size_t from, std::size_t to, const std::set<std::string>& expected) {
        EXPECT_EQ(std::set<std::string>(fetched.begin() + from, fetched.begin() + to), expected);
    };
    before(0, 2, {"unread-1", "unread-2"});
    before(2, 4, {"read-1", "lower"});
    // Being deleted outweighs being unread: deleted-2 is unread and still comes in the last group.
    before(4, 6, {"deleted-1", "deleted-2"});

    // Every update asks again; a source that is not started is asked nothing.
    source->notifyVoicemailSourceDidUpdateVoicemails();
    // Twelve is the first six and the same six again, since the fake source brought no audio for
    // any of them.
    EXPECT_EQ(source->calls().size(), 12u);
    source->started = false;
    source->notifyVoicemailSourceDidUpdateVoicemails();
    // With the source stopped, neither an update nor switching on again leads to a request.
    manager->setAutoFetchAudioAttachments(true);
    EXPECT_EQ(source->calls().size(), 12u);
    // Broadcast messages are never fetched ahead.
    source->started = true;
    source->notifyVoicemailSourceDidAddBroadcastMessages({makeBroadcast("b1")});
    EXPECT_EQ(source->calls().size(), 12u);
}

// Each failure has its own code, so the lines show which ones were passed on. Codes 1 to 4 arrive
// in the order sent, and 5 to 9 leave no line.
TEST_F(VoicemailManagerTest, PassesOnTheFailuresToStartStopRefreshAndExpungeOnly) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    manager->addVoicemailSources({source});
    const auto error = [](std::int32_t code) { return std::make_shared<zyn::Error>("vmrest.ErrorDomain", code, ""); };
    source->notifyVoicemailSourceStartDidFail(error(1));
    source->notifyVoicemailSourceStopDidFail(error(2));
    source->notifyVoicemailSourceUpdateVoicemailsDidFail(error(3));
    source->notifyVoicemailSourceExpungeDeletedVoicemailsDidFail(error(4));
    source->notifyVoicemailSourceFinishFetchingVoicemailsDidFail(error(5));
    source->notifyVoicemailSourceSendVoicemailDidFail(error(6), {});
    source->notifyVoicemailSourceForwardVoicemailDidFail(error(7), {});
    source->notifyVoicemailSourceDidBecomeInvalid(error(8));
    source->notifyVoicemailSourceFetchMailboxInfoDidFail(error(9));
    EXPECT_EQ(recorder->take(), (Lines{"failure 1", "failure 2", "failure 3", "failure 4"}));
}

// Held until the test lets it end.
class HeldTask : public zyn::VoicemailTask {
public:
    // The task shares ownership of the flag, so the flag lasts as long as a task that is still in
    // the pool.
    explicit HeldTask(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
    void execute() override {
        // Keeps the pool's thread busy by polling until the flag is set. If the wait gives up
        // first, the test fails.
        EXPECT_TRUE(test::waitUntil([&] { return release_->load(); }));
    }

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

// Checks the order of a shutdown: the sources are disconnected first, then the pool refuses new
// tasks, and syncStop returns only when the running task has ended.
TEST_F(VoicemailManagerTest, SyncStopDisconnectsEverySourceThenWaitsForEveryTask) {
    const auto first = std::make_shared<SettableSource>();
    const auto second = std::make_shared<SettableSource>();
    manager->addVoicemailSources({first, second});
    const auto pool = zyn::VoicemailUtils::getInstance();
    const auto release = std::make_shared<std::atomic<bool>>(false);
    // Queued before the stop begins, as the pool would turn it away afterwards.
    ASSERT_TRUE(pool->enqueue(std::make_shared<HeldTask>(release)));

    std::atomic<bool> stopped = false;
    // Needs a thread of its own because syncStop blocks until the held task ends, and the task
    // ends only when the test releases it.
    std::thread stopping([&] {
        manager->syncStop();
        stopped = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return first->disconnects == 1 && second->disconnects == 1; }));
    // From now on the pool takes nothing, and the task in it holds the stop.
    ASSERT_TRUE(test::waitUntil([&] { return pool->isStopping(); }));
    EXPECT_FALSE(pool->enqueue(std::make_shared<HeldTask>(release)));
    // Both disconnects are done by now, so it is the held task that keeps syncStop from returning.
    EXPECT_FALSE(stopped);
    *release = true;
    // Returns once syncStop is through, so the checks that follow see its final state.
    stopping.join();
    EXPECT_EQ(pool->getActiveTaskCount(), 0);
    // The sources stay held.
    EXPECT_EQ(manager->getVoicemailSources().size(), 2u);
    // The pool is a single instance shared by the process. Left stopping, it would refuse the
    // tasks of later tests.
    pool->setStopping(false);
}

}  // namespace
