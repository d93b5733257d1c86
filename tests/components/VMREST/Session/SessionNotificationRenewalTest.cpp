#include <gtest/gtest.h>

#include "SessionNotificationFixture.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionStorage.h"
#include "support/LogCapture.h"

// The channel goes on through the server's retry and handshake advice, and moves onto a renewed subscription.
namespace test {
namespace {

using devserver::Fault;
using std::chrono::seconds;
using zyn::ErrorPtr;
using zyn::TimerType;
using zyn::ZynVMRESTEventType;

class SessionNotificationAdvice : public SessionNotificationTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SessionNotificationAdvice, GoesOnOnARetryThreadAfterTheAdvisedInterval) {
    const std::string advice = GetParam();
    // The first connect of the long poll, after the subscribe, is told to come back in five seconds.
    channel(true).addFault("POST", "/vmevents/cometd/connect",
                           Fault::respond(200, R"([{"channel":"/meta/connect","successful":true}])"));
    channel(true).addFault(
        "POST", "/vmevents/cometd/connect",
        Fault::respond(200, R"([{"successful":false,"advice":{"reconnect":")" + advice + R"(","interval":5000}}])"));
    const auto session = channelSession();
    ChannelThread thread(session);
    // The loop has left the notification thread, and waits for the process clock.
    ASSERT_TRUE(waitUntil([&] { return thread.returned(); }));
    EXPECT_EQ(kinds(true).size(), 4u);
    zyn::ClockControl::advance(seconds(4));
    EXPECT_EQ(kinds(true).size(), 4u);
    ASSERT_TRUE(advanceUntil([&] { return kinds(true).size() >= 5; }));
    if (advice == "retry") {
        // The retry thread goes on with the long poll.
        EXPECT_EQ(kinds(true)[4], "connect");
        ASSERT_TRUE(waitForHeldConnect(true, 6));
    } else {
        // A new handshake, whose client subscribes again.
        EXPECT_EQ(kinds(true)[4], "handshake");
        ASSERT_TRUE(waitForHeldConnect(true, 9));
        EXPECT_EQ(subscribedChannels(true).size(), 2u);
    }
    EXPECT_EQ(recorder->startThreads.get(), std::vector<std::string>{"timerHandler"});

    const std::string message = server->addMessage("alice", devserver::voiceMessage("Later", {"Bob", "bob@vm.test"}));
    ASSERT_TRUE(waitUntil([&] { return recorder->updatesSoFar().size() == 1; }));
    EXPECT_EQ(recorder->updatesSoFar(), (std::vector<Update>{{message, ZynVMRESTEventType::ZynVMRESTNewMessage}}));
    EXPECT_TRUE(recorder->failures.get().empty());
    EXPECT_TRUE(recorder->startFailures.get().empty());

    ErrorPtr error;
    session->logoutAndReturnError(error);
    EXPECT_TRUE(waitUntil([] { return countThreads("timerHandler") == 0; }));
}

INSTANTIATE_TEST_SUITE_P(RetryAndHandshake, SessionNotificationAdvice, ::testing::Values("retry", "handshake"),
                         [](const auto& info) { return std::string(info.param); });

// What makes the session renew its subscription while the channel runs.
enum class Trigger { RenewalTimer, NewSessionCookie };

class SessionNotificationRenewal : public SessionNotificationTest, public ::testing::WithParamInterface<Trigger> {
protected:
    // A session file whose subscription, one the server knows, has 3250 seconds left: the renewal comes ten seconds
    // after the start.
    void cacheAgeingSubscription() {
        std::string id;
        {
            const auto first = signedInSession();
            ErrorPtr error;
            id = first->getSubscriptionID(error);
            ASSERT_EQ(error, nullptr);
            first->logoutAndReturnError(error);
        }
        timers = std::make_shared<zyn::VMTimerManager>();
        ageCachedSubscription(id, seconds(3250));
    }

    void trigger(const std::shared_ptr<zyn::VMRESTSession>& session) {
        if (GetParam() == Trigger::RenewalTimer) {
            zyn::ClockControl::advance(seconds(11));
        } else {
            // The next sign-in gets a new server session, and so a new session cookie.
            server->expireSessions();
            ErrorPtr error;
            ASSERT_TRUE(session->checkVersion(error)) << text(error);
        }
    }

    LogCapture log;
};

TEST_P(SessionNotificationRenewal, RenewsTheSubscriptionAndSubscribesToItInsideTheLongPoll) {
    cacheAgeingSubscription();
    server->clearRequests();
    const auto session = channelSession();
    ChannelThread thread(session);
    ASSERT_TRUE(waitForHeldConnect(true));
    EXPECT_EQ(mailboxRequests("requestnotification"), 0u);
    // Armed, not only set: started less than twenty seconds ago on the still clock.
    ASSERT_TRUE(waitUntil([&] {
        return timers->getInterval(TimerType::SubscriptionRenewal) == 10 &&
               !timers->isTimerGapEnough(TimerType::SubscriptionRenewal);
    }));

    trigger(session);
    // Done once the channel knows of it, which comes after the server's answer.
    ASSERT_TRUE(waitUntil([&] { return log.contains("renew subscription done"); }));
    EXPECT_EQ(mailboxRequests("subscribe"), 1u);
    EXPECT_TRUE(recorder->renewalFailures.get().empty());
    // The held connect returns with the next event; then the channel subscribes again and goes on.
    server->announce("alice", "m1", "NEW_MESSAGE");
    ASSERT_TRUE(waitUntil([&] { return recorder->renewed == 1; }));
    ASSERT_TRUE(waitForHeldConnect(true, 8));
    EXPECT_EQ(kinds(true)[5], "subscribe");
    EXPECT_EQ(subscribedChannels(true), (std::vector<std::string>(2, kMailbox + session->getSubscriptionId())));
    server->announce("alice", "m2", "NEW_MESSAGE");
    EXPECT_TRUE(waitUntil([&] { return recorder->updatesSoFar().size() == 2; }));
    EXPECT_TRUE(server->refusals().empty()) << refusals();
}

INSTANTIATE_TEST_SUITE_P(OnTheTimerAndOnANewSessionCookie, SessionNotificationRenewal,
                         ::testing::Values(Trigger::RenewalTimer, Trigger::NewSessionCookie),
                         [](const auto& info) { return info.param == Trigger::RenewalTimer ? "Timer" : "Cookie"; });

TEST_F(SessionNotificationTest, AFailedRenewalMakesTheSourceInvalidAndLeavesTheChannelRunning) {
    const auto session = channelSession();
    ChannelThread thread(session);
    ASSERT_TRUE(waitForHeldConnect(true));
    server->rest().addFault("POST", "/vmrest/mailbox", Fault::respond(500));
    server->expireSessions();
    ErrorPtr error;
    ASSERT_TRUE(session->checkVersion(error));
    ASSERT_TRUE(waitUntil([&] { return recorder->renewalFailures.get().size() == 1; }));
    EXPECT_EQ(text(recorder->renewalFailures.get()[0]).substr(0, 20), "vmrest.ErrorDomain 4");
    std::string cached;
    EXPECT_FALSE(zyn::VMRESTSessionStorage(sessionFile()).getValidSubscriptionID(cached));
    // Invalid now: the next renewal is refused without a request.
    EXPECT_EQ(session->renewSubscription(error), "");
    EXPECT_EQ(mailboxRequests("subscribe"), 1u);
    // The channel itself goes on, on its old subscription.
    server->announce("alice", "m1", "NEW_MESSAGE");
    ASSERT_TRUE(waitUntil([&] { return recorder->updatesSoFar().size() == 1; }));
    EXPECT_EQ(recorder->renewed, 0);
    EXPECT_TRUE(recorder->failures.get().empty());
}

}  // namespace
}  // namespace test
