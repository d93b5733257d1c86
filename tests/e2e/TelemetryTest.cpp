#include "ModuleFixture.h"

// The "voicemail" usage event: written and handed on for submission when the feature set stops.
namespace e2e {
namespace {

using namespace ZynUnified;

class Telemetry : public ModuleFixture {
protected:
    // The submitted events of that name, in order.
    std::vector<FrameworkControl::TelemetryEvent> submitted(const std::string& name) const {
        std::vector<FrameworkControl::TelemetryEvent> found;
        for (auto& event : FrameworkControl::submittedTelemetryEvents(*factory))
            if (event.name == name) found.push_back(std::move(event));
        return found;
    }

    void stop() {
        returnsPromptly("stopping the feature set",
                        [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
    }
};

using Integers = std::map<std::string, std::int32_t>;

TEST_F(Telemetry, StopSubmitsTheMailboxCountsOnceWithTheMessagesReceivedSinceTheChannelStarted) {
    server().addMessage("alice", voiceMessage("m1", "Unheard call"));
    auto secure = voiceMessage("m2", "Secure call", true);
    secure.secure = true;
    server().addMessage("alice", secure);
    server().addMessage("alice", voiceMessage("m3", "Deleted call", true, devserver::Folder::Deleted));
    // The channel starts once the first load of the mailbox is in: that load is no news.
    server().cometdSecure().addFault("", "/vmevents", devserver::Fault::stall(), -1);
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2", "m3"}));
    ASSERT_TRUE(waitForCounts({.unread = 1, .total = 3, .deleted = 1})) << counts() << recorder->dump();
    server().cometdSecure().clearFaults();
    server().cometdSecure().releaseStalled();

    // One message arrives through the notification channel: the only one received in this session.
    ASSERT_TRUE(waitForNotificationChannel());
    server().addMessage("alice", voiceMessage("m4", "Arrived later"));
    ASSERT_TRUE(waitForVoicemails({"m1", "m2", "m3", "m4"})) << recorder->dump();
    ASSERT_TRUE(waitForCounts({.unread = 2, .total = 4, .deleted = 1})) << counts() << recorder->dump();
    EXPECT_TRUE(submitted("voicemail").empty());

    stop();
    const auto events = submitted("voicemail");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(
        events[0].integers,
        (Integers{{"received", 1}, {"inbox_count", 3}, {"secure", 1}, {"secure_played", 0}, {"unsecure_played", 0}}));

    // The destruction writes the counts again but submits nothing more.
    returnsPromptly("destroying the feature set", [&] { factory->destroyFeatureSets(); });
    EXPECT_EQ(submitted("voicemail").size(), 1u);
}

// The channel starts before the first load of the mailbox ends; a slow load's messages reach the client after the
// channel's start and are still no news. (What arrives afterwards counts: the test above.)
TEST_F(Telemetry, TheFirstLoadCountsAsNoReceivedMessagesEvenWhenItEndsAfterTheChannelStarted) {
    server().addMessage("alice", voiceMessage("m1", "Unheard call"));
    server().addMessage("alice", voiceMessage("m2", "Another unheard call"));
    server().rest().addFault("GET", "/vmrest/mailbox/folders/inbox/messages", devserver::Fault::stall(), 1);
    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; }));
    // The server answers the first connect after the subscription at once; the client reports the channel started
    // before it sends the next one.
    ASSERT_TRUE(test::waitUntil([&] {
        int connectsAfterSubscribe = -1;
        for (const auto& request : server().cometdSecure().requests()) {
            if (request.path.ends_with("/subscribe")) connectsAfterSubscribe = 0;
            if (connectsAfterSubscribe >= 0 && request.path.ends_with("/connect")) ++connectsAfterSubscribe;
        }
        return connectsAfterSubscribe >= 2;
    }));
    settle();
    server().rest().releaseStalled();
    ASSERT_TRUE(waitForVoicemails({"m1", "m2"})) << recorder->dump();
    ASSERT_TRUE(waitForCounts({.unread = 2, .total = 2, .deleted = 0})) << counts() << recorder->dump();

    stop();
    const auto events = submitted("voicemail");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].integers.at("received"), 0);
    EXPECT_EQ(events[0].integers.at("inbox_count"), 2);
}

TEST_F(Telemetry, StopBeforeTheNotificationChannelStartedSubmitsNoReceivedMessages) {
    server().addMessage("alice", voiceMessage("m1", "Unheard call"));
    server().addMessage("alice", voiceMessage("m2", "Another unheard call"));
    // The channel's handshake waits; the first load of the mailbox is no news.
    server().cometdSecure().addFault("", "/vmevents", devserver::Fault::stall(), -1);
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2"}));
    ASSERT_TRUE(waitForCounts({.unread = 2, .total = 2, .deleted = 0})) << counts() << recorder->dump();

    stop();
    server().cometdSecure().clearFaults();
    server().cometdSecure().releaseStalled();
    const auto events = submitted("voicemail");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(
        events[0].integers,
        (Integers{{"received", 0}, {"inbox_count", 2}, {"secure", 0}, {"secure_played", 0}, {"unsecure_played", 0}}));
}

}  // namespace
}  // namespace e2e
