/*
 * Checks whom a voicemail source calls, in what order and with which objects, and what a fresh one
 * answers. A recording observer turns each callback into one line of text, so a test can compare a
 * whole run of calls with a list of strings. The first tests call the notify methods directly on a
 * fake source; the storage test swaps stores instead and reads the calls that follow. Sources with
 * observers are owned by shared pointers here, because the callbacks hand the source over as one.
 */
#include <gtest/gtest.h>

#include "FakeVoicemailSource.h"
#include "storage/StorageTestSupport.h"

namespace {

using sourcetest::FakeVoicemailSource;
using storagetest::idsOf;
using zyn::StorageObjectSet;
using zyn::VoicemailSourcePtr;

// Notes each callback it hears as one line.
class RecordingObserver : public zyn::VoicemailSourceObserver {
public:
    void voicemailSourceDidStop(VoicemailSourcePtr) override {
        note("stopped");
        // The note comes first, so the call is on record even if the hook removes this observer.
        // An empty std::function throws when called, hence the test before it.
        if (onStop) onStop();
    }
    void voicemailSourceDidAddVoicemails(VoicemailSourcePtr, StorageObjectSet objects) override {
        note("added voicemails", objects);
    }
    void voicemailSourceDidRemoveVoicemails(VoicemailSourcePtr, StorageObjectSet objects) override {
        note("removed voicemails", objects);
    }
    void voicemailSourceDidAddBroadcastMessages(VoicemailSourcePtr, StorageObjectSet objects) override {
        note("added broadcasts", objects);
    }
    void voicemailSourceDidRemoveBroadcastMessages(VoicemailSourcePtr, StorageObjectSet objects) override {
        note("removed broadcasts", objects);
    }
    void voicemailSourceSendVoicemailDidFail(VoicemailSourcePtr source, const zyn::ErrorPtr& error,
                                             const zyn::VoicemailComposePtr& composition) override {
        note("send failed " + std::to_string(error->getCode()) + " " + composition->getSubject() +
             (source->isSourceType("FakeVoicemailSource") ? " from the fake" : ""));
    }

    std::vector<std::string> heard;
    std::function<void()> onStop;

private:
    // The identifiers follow in the order idsOf gives them: m-1 and m-2 under "added voicemails"
    // give "added voicemails m-1 m-2".
    void note(const std::string& what, const StorageObjectSet& objects = {}) {
        std::string line = what;
        for (const auto& id : idsOf(objects)) line += " " + id;
        heard.push_back(line);
    }
};

TEST(VoicemailSource, CallsEachLiveObserverOnceWithItself) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto twice = std::make_shared<RecordingObserver>();
    auto gone = std::make_shared<RecordingObserver>();
    source->addObserver(twice);
    source->addObserver(twice);
    source->addObserver(gone);
    // This was the test's only pointer to the observer. The snapshot must then hold just the one
    // that still lives, so the source may not keep its observers alive.
    gone.reset();
    EXPECT_EQ(source->getObserverSnapshot(), std::set<zyn::VoicemailSourceObserverPtr>{twice});
    const auto composition = std::make_shared<zyn::VoicemailCompose>();
    composition->setSubject("hello");
    source->notifyVoicemailSourceSendVoicemailDidFail(std::make_shared<zyn::Error>("vmrest.ErrorDomain", 3, ""),
                                                      composition);
    source->notifyVoicemailSourceDidStop();
    EXPECT_EQ(twice->heard, (std::vector<std::string>{"send failed 3 hello from the fake", "stopped"}));
    source->removeObserver(twice);
    source->notifyVoicemailSourceDidStop();
    EXPECT_EQ(twice->heard.size(), 2u);
}

TEST(VoicemailSource, LetsAnObserverLeaveFromItsCallbackAndNeedsNoOwnerForNone) {
    // No shared pointer owns this source, so it has none to hand to an observer. With nobody
    // registered, the notification must still return normally.
    FakeVoicemailSource unowned;
    unowned.notifyVoicemailSourceDidStop();

    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto leaving = std::make_shared<RecordingObserver>();
    // The removal happens while the source is still notifying, and the second stop must then go
    // unheard. Capturing by reference keeps the observer from holding a shared pointer to itself.
    leaving->onStop = [&] { source->removeObserver(leaving); };
    source->addObserver(leaving);
    source->notifyVoicemailSourceDidStop();
    source->notifyVoicemailSourceDidStop();
    EXPECT_EQ(leaving->heard, std::vector<std::string>{"stopped"});
}

TEST(VoicemailSource, OffersWhatEverySourceOffers) {
    FakeVoicemailSource source;
    EXPECT_FALSE(source.createContactSearch(10));
    EXPECT_FALSE(source.getConfigurationManager());
    EXPECT_TRUE(source.supportsRecordedName() && source.supportsStandardGreeting() &&
                source.supportsAlternateGreeting() && source.supportsSendVoicemail() &&
                source.supportsForwardVoicemail());
    EXPECT_FALSE(source.getStorage());
    EXPECT_FALSE(source.getStorageProvider().lock());
}

class VoicemailSourceStorageTest : public storagetest::StorageTest {};

TEST_F(VoicemailSourceStorageTest, ReportsTheOldStoresMessagesRemovedAndTheNewStoresAdded) {
    {
        const auto store = open();
        store->addVoicemails({storagetest::makeVoicemail("m-1"), storagetest::makeVoicemail("m-2"),
                              storagetest::makeVoicemail("m-3"), storagetest::makeBroadcast("b-1")});
    }
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto observer = std::make_shared<RecordingObserver>();
    source->addObserver(observer);
    const auto first = open();
    source->setStorage(first);
    EXPECT_EQ(observer->heard, (std::vector<std::string>{"added voicemails m-1 m-2 m-3", "added broadcasts b-1"}));
    for (const auto& object : first->getVoicemails())
        EXPECT_EQ(std::dynamic_pointer_cast<zyn::Voicemail>(object)->getSource().lock(), source);

    observer->heard.clear();
    source->setStorage(first);
    EXPECT_TRUE(observer->heard.empty()) << "the same store again";

    const auto second = open();
    // Both stores show the same four messages, yet no difference is taken: everything of the old
    // store is reported removed before anything of the new one is reported added, voicemails ahead
    // of broadcasts each time.
    source->setStorage(second);
    EXPECT_EQ(observer->heard, (std::vector<std::string>{"removed voicemails m-1 m-2 m-3", "removed broadcasts b-1",
                                                         "added voicemails m-1 m-2 m-3", "added broadcasts b-1"}));
    EXPECT_EQ(source->getStorage(), second);

    observer->heard.clear();
    // Without a new store, only the removals are reported.
    source->setStorage(nullptr);
    EXPECT_EQ(observer->heard, (std::vector<std::string>{"removed voicemails m-1 m-2 m-3", "removed broadcasts b-1"}));
    EXPECT_FALSE(source->getStorage());
}

}  // namespace
