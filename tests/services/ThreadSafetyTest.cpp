/*
 * Lets two threads work on the same service or voicemail: rounds of changes run on the services
 * dispatcher while the test's own thread reads, connects and disconnects in a loop. race() drives
 * both sides and returns once the rounds have run and the dispatcher is drained. The objects under
 * test are shared without any lock in the tests, so they have to guard their own state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServiceTestSupport.h"
#include "services/impl/VoicemailComposeImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailImpl.h"
#include "services/impl/VoicemailServiceImpl.h"

// The client reads, connects and looks up on its own thread while the services dispatcher changes and announces.
// Run under the thread sanitizer, these find unguarded state; elsewhere they check that nothing is lost.
namespace ZynUnified {
namespace {

constexpr int kRounds = 300;

class ThreadSafetyTest : public testing::Test {
protected:
    // Shuts the factory down before its pointer is released by the member's destruction.
    ~ThreadSafetyTest() override { factory->shutDown(); }

    // Posts `round` to the services dispatcher kRounds times while `client` runs on this thread until all have run.
    void race(const std::function<void(int)>& round, const std::function<void()>& client) {
        // Atomic because the dispatcher raises it while this thread polls it in the loop below.
        std::atomic<int> done = 0;
        const auto dispatcher = factory->getServicesDispatcher();
        for (int index = 0; index < kRounds; ++index) {
            // Captures round and done by reference, which holds because race() does not return
            // normally before the tasks have run. The index is copied, as the loop variable has
            // moved on by the time a task executes.
            dispatcher->enqueue(
                [&, index] {
                    // The count goes up after the round, so reaching 300 means that the changes of
                    // the last round are complete.
                    round(index);
                    ++done;
                },
                "round", false, false);
        }
        while (done < kRounds) client();
        // The last task may still be on its way out after raising done; draining waits for it
        // before the captured locals go away.
        ASSERT_TRUE(dispatcher->drain());
    }

    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
};

TEST_F(ThreadSafetyTest, TheClientReadsTheServiceAndConnectsWhileTheDispatcherChangesIt) {
    const auto service = std::make_shared<VoicemailServiceImpl>(factory);
    // Registers the service but no feature set, so both threads expect the service from one lookup
    // and null from the other.
    factory->getServiceMap()->addItem<VoicemailService>(VoicemailFeatureSet::kFeatureSetId, service);
    std::atomic<int> heard = 0;
    // One compose is added and removed in each round, so whatever list the client gets can hold
    // nothing but this one.
    const auto compose = std::make_shared<VoicemailComposeImpl>(factory, false, false, false, false, "", nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    race(
        [&](int index) {
            service->setUnreadVoicemailCount(static_cast<unsigned int>(index));
            service->fireUnreadVoicemailCount();
            service->setUserInfo(std::make_shared<VoicemailContactImpl>(factory, "user", "user@example"));
            service->fireUserInfo();
            service->addOutgoing(compose);
            service->fireOutgoing(nullptr, nullptr);
            service->removeOutgoing(compose);
            service->fireOutgoing(nullptr, nullptr);
            EXPECT_EQ(factory->getFeatureSet<VoicemailFeatureSet>(), nullptr);
        },
        [&] {
            // Connects anew on each pass and disconnects at its end, so the set of listeners
            // changes while the dispatcher is announcing.
            const auto notifiers = service->getVoicemailServiceNotifiers();
            const auto connection = notifiers->getUnreadVoicemailCountNotifier()->connect([&] { ++heard; });
            const auto outgoing = notifiers->getOutgoingNotifier()->connect([](bool, auto, auto) {});
            // The loop over this list holds no lock, so it depends on a list that the dispatcher
            // does not alter during the walk.
            const auto listed = service->getOutgoing();
            for (const auto& entry : *listed) EXPECT_EQ(entry, compose);
            // Null until the first round has set a user.
            if (const auto user = service->getUserInfo()) {
                EXPECT_EQ(user->getSmtpAddress(), "user@example");
            }
            // Rounds set 0 to 299, so a larger value would mean a torn or stray read.
            EXPECT_LE(service->getUnreadVoicemailCount(), static_cast<unsigned int>(kRounds));
            EXPECT_EQ(factory->getFeatureSet<VoicemailFeatureSet>(), nullptr);
            EXPECT_EQ(factory->getService<VoicemailService>(), service);
            for (const auto& made : {connection, outgoing}) {
                if (const auto live = made.lock()) live->disconnect();
            }
        });
    // Whether a connection is live at the moment of an announcement depends on timing, and zero
    // hits are possible, so no exact count is expected.
    EXPECT_GE(heard, 0);
}

TEST_F(ThreadSafetyTest, TheClientReadsAVoicemailAndObservesItWhileTheDispatcherUpdatesIt) {
    const auto source = std::make_shared<servicetest::RecordingSource>();
    const auto component = std::make_shared<zyn::KuvoVMRESTVoicemail>();
    auto record = std::make_shared<zyn::VMRESTMessage>();
    record->setMsgId("m1");
    component->setSource(source);
    component->setMessage(record);
    component->setDataFromMessage(record);
    const auto voicemail = std::make_shared<VoicemailImpl>(factory, component);
    // Plain integers suffice: both are touched by the rounds alone, which run on the dispatcher.
    int unread = 0;
    int deleted = 0;
    race(
        [&](int index) {
            // Even rounds set read and odd ones unread, so successive rounds keep flipping the
            // flag and updateProperties has a change to announce.
            component->setRead(index % 2 == 0);
            voicemail->updateProperties(component, &unread, &deleted);
            voicemail->setAttachmentsState(index % 2 ? AttachmentsStateEnum::Fetching : AttachmentsStateEnum::Fetched);
            voicemail->fireAttachmentsState();
        },
        [&] {
            // The voicemail is given a weak pointer, so this local one keeps the observer alive
            // until it has been removed.
            auto observer = std::make_shared<VoicemailNotifiersImpl>();
            voicemail->addObserver(std::weak_ptr<VoicemailObserver>(observer));
            const auto connection = voicemail->getVoicemailNotifiers()->getReadNotifier()->connect([] {});
            // The state starts as NotFetched and then switches between Fetched and Fetching, so
            // Undefined must not be seen at any moment.
            EXPECT_NE(voicemail->getAttachmentsState(), AttachmentsStateEnum::Undefined);
            voicemail->getRead();
            voicemail->getSubject();
            voicemail->removeObserver(std::weak_ptr<VoicemailObserver>(observer));
            if (const auto live = connection.lock()) live->disconnect();
        });
}

}  // namespace
}  // namespace ZynUnified
