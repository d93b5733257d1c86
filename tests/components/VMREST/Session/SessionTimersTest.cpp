#include <gtest/gtest.h>

#include <chrono>

#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionStorage.h"
#include "runtime/ClockControl.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// The keep-alive and the subscription renewal on the process clock, which the tests move on.
namespace {

using std::chrono::seconds;
using zyn::ErrorPtr;
using zyn::TimerType;

class SessionTimersTest : public test::VoicemailSessionTest {
protected:
    // Before the one-second tick exists, so that it falls on whole seconds.
    SessionTimersTest() { zyn::ClockControl::freeze(); }

    // Started by now (and so armed): with the clock standing still its start is less than 20 seconds ago.
    bool armed(TimerType type) { return timers->hasTimer(type) && !timers->isTimerGapEnough(type); }

    std::size_t versionRequests() const { return requestsTo("/vmrest/version").size(); }
    std::size_t renewals() const {
        std::size_t count = 0;
        for (const auto& request : requestsTo("/vmrest/mailbox")) count += request.query == "method=subscribe";
        return count;
    }

    // Moves the clock on, and waits for what follows in real time: a timer that fell due has fired by then, but its
    // callback runs on the pool.
    bool advanceAndWait(seconds duration, const std::function<bool()>& condition) {
        zyn::ClockControl::advance(duration);
        return test::waitUntil(condition);
    }

    test::LogCapture log;
};

TEST_F(SessionTimersTest, KeepsTheServerSessionAliveEvery27Minutes) {
    const auto session = signedInSession();
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    EXPECT_EQ(timers->getInterval(TimerType::KeepAlive), 1620);
    server->clearRequests();

    zyn::ClockControl::advance(seconds(1600));
    EXPECT_EQ(versionRequests(), 0u);
    ASSERT_TRUE(advanceAndWait(seconds(21), [&] { return versionRequests() == 1; }));
    // The keep-alive's own answer arms the next one.
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    zyn::ClockControl::advance(seconds(1600));
    EXPECT_EQ(versionRequests(), 1u);
    ASSERT_TRUE(advanceAndWait(seconds(21), [&] { return versionRequests() == 2; }));
    EXPECT_EQ(observer->refreshFailures.load(), 0);
    EXPECT_TRUE(session->isConnected());
}

TEST_F(SessionTimersTest, KeepsAliveAtTheIntervalThatTheSourceConfigured) {
    timers->setTimerInterval(TimerType::KeepAlive, 600);
    const auto session = signedInSession();
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    server->clearRequests();
    zyn::ClockControl::advance(seconds(590));
    EXPECT_EQ(versionRequests(), 0u);
    EXPECT_TRUE(advanceAndWait(seconds(11), [&] { return versionRequests() == 1; }));
}

TEST_F(SessionTimersTest, CutsAKeepAliveThatOutlastsTheSessionCookie) {
    timers->setTimerInterval(TimerType::KeepAlive, 1800);
    const auto session = signedInSession();
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    EXPECT_EQ(timers->getInterval(TimerType::KeepAlive), 1728);
    server->clearRequests();
    // It comes while the session file still sends the cookies, and so does the next one.
    ASSERT_TRUE(advanceAndWait(seconds(1728), [&] { return versionRequests() == 1; }));
    EXPECT_TRUE(requestsTo("/vmrest/version").at(0).hasHeader("Cookie"));
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    EXPECT_EQ(timers->getInterval(TimerType::KeepAlive), 1728);
    EXPECT_EQ(log.count("outlasts the session cookie"), 1);
}

TEST_F(SessionTimersTest, RefusesToRestartTheKeepAliveWithinTwentySeconds) {
    const auto session = signedInSession();
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    zyn::ClockControl::advance(seconds(5));
    ErrorPtr error;
    ASSERT_TRUE(session->checkVersion(error));
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("gap too close, won't refresh timer"); }));
    server->clearRequests();
    // The timer fires as the sign-in armed it, 1620 seconds after it, not 1620 seconds after the second answer.
    zyn::ClockControl::advance(seconds(1600));
    EXPECT_EQ(versionRequests(), 0u);
    EXPECT_TRUE(advanceAndWait(seconds(16), [&] { return versionRequests() == 1; }));
}

TEST_F(SessionTimersTest, MakesTheSourceInvalidWhenTheKeepAliveFails) {
    const auto session = signedInSession();
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    server->rest().addFault("GET", "/vmrest/version", devserver::Fault::respond(401));
    ASSERT_TRUE(advanceAndWait(seconds(1621), [&] { return observer->refreshFailures.load() == 1; }));
    const ErrorPtr error = observer->refreshFailure.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
    EXPECT_EQ(error->getCode(), 1);
    // The source is invalid now: the subscription is not renewed.
    server->clearRequests();
    ErrorPtr renewError;
    EXPECT_EQ(session->renewSubscription(renewError), "");
    EXPECT_EQ(renewError, nullptr);
    EXPECT_EQ(renewals(), 0u);
    EXPECT_TRUE(log.contains("Source is invalid"));
}

TEST_F(SessionTimersTest, DoesNothingOnceSignedOut) {
    const auto session = signedInSession();
    ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
    ErrorPtr error;
    session->logoutAndReturnError(error);
    server->clearRequests();
    zyn::ClockControl::advance(seconds(1700));
    session->refreshSessionFunc();
    session->refreshSubscriptionFunc();
    session->restartSessionTimer();
    session->restartSubscriptionTimer();
    EXPECT_EQ(log.count("voicemail in terminate"), 4);
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SessionTimersTest, ArmsTheRenewalForADayWithoutACachedSubscription) {
    const auto session = signedInSession();
    session->restartSubscriptionTimer();
    EXPECT_TRUE(armed(TimerType::SubscriptionRenewal));
    EXPECT_EQ(timers->getInterval(TimerType::SubscriptionRenewal), 82800);
}

TEST_F(SessionTimersTest, RenewsTheSubscriptionWhenTheTimerFires) {
    // A session file with valid cookies and a subscription that has 3250 seconds left.
    ErrorPtr error;
    signedInSession()->logoutAndReturnError(error);
    // A new sign-in comes with a new source and so a new timer manager. The old session dies on the pool, after its
    // last task, and disables its manager's timers as it goes: sharing the manager, it could disable the renewal
    // that the second session arms below.
    timers = std::make_shared<zyn::VMTimerManager>();
    {
        zyn::VMRESTSessionStorage storage(sessionFile());
        zyn::ClockControl::shiftDate(-seconds(86040 - 3250));
        storage.setSubscriptionID("cached", true);
        zyn::ClockControl::shiftDate(seconds(86040 - 3250));
    }
    const auto session = signedInSession();
    ASSERT_TRUE(session->isFailoverDisabled());
    session->restartSubscriptionTimer();
    EXPECT_EQ(timers->getInterval(TimerType::SubscriptionRenewal), 10);
    server->clearRequests();
    // Both sign-ins have restarted the keep-alive by now.
    ASSERT_TRUE(test::waitUntil([&] { return log.count("Exiting VMRESTSessionRestartSessionTimerHandler") == 2; }));
    const int tooClose = log.count("gap too close, won't refresh timer");

    ASSERT_TRUE(advanceAndWait(seconds(11), [&] { return renewals() == 1; })) << refusals();
    const auto request = requestsTo("/vmrest/mailbox").at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/xml; charset=utf-8");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_TRUE(request.hasHeader("Cookie"));
    // The new id is kept in the session file, and the renewal is armed for its next period at once, although its
    // timer fired only 10 seconds after it was armed.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("Exiting VMRESTSessionrestartSubscriptionTimerHandler"); }));
    EXPECT_EQ(log.count("gap too close, won't refresh timer"), tooClose);
    EXPECT_EQ(timers->getInterval(TimerType::SubscriptionRenewal), 86040 - 3240);
    EXPECT_TRUE(armed(TimerType::SubscriptionRenewal));
    std::string cached;
    EXPECT_TRUE(zyn::VMRESTSessionStorage(sessionFile()).getValidSubscriptionID(cached));
    EXPECT_EQ(cached, session->getSubscriptionId());
    EXPECT_NE(cached, "cached");
}

TEST_F(SessionTimersTest, RenewsACachedSubscriptionBeforeItExpires) {
    const std::pair<std::int64_t, std::int32_t> cases[] = {{5000, 1760}, {3000, 1}};
    for (const auto& [left, interval] : cases) {
        SCOPED_TRACE(left);
        {
            zyn::VMRESTSessionStorage storage(sessionFile());
            storage.setHost(kHost, true);
            storage.setIntervel(86040, zyn::VMRESTSessionStorage::StorageType::Subscription, true);
            storage.setSubscriptionID("cached-" + std::to_string(left), true);
        }
        zyn::ClockControl::shiftDate(seconds(86040 - left));
        const auto session = newSession();
        session->restartSubscriptionTimer();
        EXPECT_EQ(timers->getInterval(TimerType::SubscriptionRenewal), interval);
        ErrorPtr error;
        session->logoutAndReturnError(error);
        timers = std::make_shared<zyn::VMTimerManager>();
    }
}

TEST_F(SessionTimersTest, ReportsAFailedRenewal) {
    const auto session = signedInSession();
    server->rest().addFault("POST", "/vmrest/mailbox", devserver::Fault::respond(500));
    ErrorPtr error;
    session->renewSubscription(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 4);
    EXPECT_EQ(observer->renewalFailures.load(), 1);
    EXPECT_EQ(observer->renewalFailure.get(), error);
    std::string cached;
    EXPECT_FALSE(zyn::VMRESTSessionStorage(sessionFile()).getValidSubscriptionID(cached));
}

TEST_F(SessionTimersTest, LetsTheSessionGoWhileItsTimersAreArmed) {
    std::weak_ptr<zyn::VMRESTSession> gone;
    {
        const auto session = signedInSession();
        ASSERT_TRUE(test::waitUntil([&] { return armed(TimerType::KeepAlive); }));
        session->restartSubscriptionTimer();
        ASSERT_TRUE(armed(TimerType::SubscriptionRenewal));
        gone = session;
    }
    // Once the restart task has ended only the timers refer to it, and only weakly.
    EXPECT_TRUE(test::waitUntil([&] { return gone.expired(); }));
}

TEST_F(SessionTimersTest, GivesUpWithoutATimerManager) {
    auto session = std::make_shared<zyn::VMRESTSession>(kHost, alice);
    session->restartSessionTimer();
    session->restartSubscriptionTimer();
    EXPECT_TRUE(log.contains("timer pointer not set, renew one and retry restartSessionTimer"));
    EXPECT_TRUE(log.contains("timer pointer not set, we'll new one and retry restartSubscriptionTimer"));
}

}  // namespace
