#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdapterFixture.h"
#include "SignInTestAccess.h"
#include "runtime/ClockControl.h"
#include "runtime/Error.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

// What follows a failure: fail-over through the configured servers, the randomised back-off, the single-sign-on
// lock-out and the adapter's timers, on a frozen clock.
namespace adaptertest {
namespace {

using namespace ZynUnified;
using SignIn = VoicemailSignInTestAccess;

zyn::ErrorPtr vmrestError(std::int32_t code) {
    return std::make_shared<zyn::Error>("vmrest.ErrorDomain", code, "");
}
// HTTP 5xx: the server may come back.
const zyn::ErrorPtr kServerFailure = vmrestError(4);
// HTTP 401: only new credentials help.
const zyn::ErrorPtr kRefusedPassword = vmrestError(1);
// HTTP 401 under single sign-on.
const zyn::ErrorPtr kRefusedToken = vmrestError(38);

// ---- the back-off delay ----

struct BackOffCase {
    const char* name;
    std::int32_t timeSlot;
    std::int32_t largestExponent;
    std::int32_t attempts;
    std::int32_t draw;
    std::int32_t expectedMs;
};

class BackOff : public ::testing::TestWithParam<BackOffCase> {};

TEST_P(BackOff, DrawsBelowTheTimeSlotShiftedByTheCappedAttempt) {
    const auto& c = GetParam();
    EXPECT_EQ(SignIn::backOffDelayMs(c.timeSlot, c.largestExponent, c.attempts, c.draw), c.expectedMs);
}

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    , BackOff,
    ::testing::Values(
        // 20 s slots: 0 to 19 s first, then twice as long each attempt, up to 0 to 639 s from the sixth on.
        BackOffCase{"FirstAttemptLastSecond", 20, 5, 0, 19, 19000},
        BackOffCase{"FirstAttemptWrapsAround", 20, 5, 0, 20, 0}, BackOffCase{"SecondAttempt", 20, 5, 1, 39, 39000},
        BackOffCase{"SeventhAttemptUsesTheCap", 20, 5, 7, 639, 639000},
        BackOffCase{"SeventhAttemptWraps", 20, 5, 7, 640, 0}, BackOffCase{"LargestDraw", 20, 5, 6, 32767, 127000},
        // The draw is taken from 0 to 32767, whatever the generator gives.
        BackOffCase{"DrawAbove32767", 1000000, 5, 5, 32768 + 5, 5000},
        BackOffCase{"LargestValidSlot", kMaxInt, 0, 0, 32767, 32767000},
        // No valid range (a division by zero or an overflow): the defaults 20 s and 5.
        BackOffCase{"ZeroSlot", 0, 5, 0, 25, 5000}, BackOffCase{"NegativeSlot", -3, 5, 2, 79, 79000},
        BackOffCase{"NegativeExponent", 20, -1, 3, 159, 159000},
        BackOffCase{"ShiftOverflows", 1 << 30, 5, 3, 167, 7000},
        BackOffCase{"ShiftBeyond32Bits", 20, 40, 40, 641, 1000},
        BackOffCase{"LargestSlotShifted", kMaxInt, 5, 1, 41, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the adapter's decisions and timers ----

class Reconnection : public AdapterFixture {
protected:
    Reconnection() {
        zyn::ClockControl::freeze();
        configure("VVM_Mailstore_Server_0", "A");
        // Server health exists before any failure is reported, as the feature set's start makes it.
        adapter->initializeVoicemailServerHealth();
    }
    ~Reconnection() override {
        adapter->resetTimers();
        adapter->resetLockoutTimer();
        settle();
    }

    void threeServers() {
        SignIn::setServerName(*adapter, "A");
        adapter->setUniqueVMServerQueue({"A", "B", "C"});
    }
    // Until both dispatchers have run what they hold, also what they hand each other.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            factory->getServicesDispatcher()->drain();
            factory->getBackgroundDispatcher()->drain();
        }
    }
    static void advanceSeconds(std::int64_t seconds) { zyn::ClockControl::advance(std::chrono::seconds(seconds)); }
    // A seed whose first draw gives a back-off of at least a second for a 20 s slot at the first attempt.
    static unsigned seedForNonZeroFirstDelay(std::int32_t& delayMs) {
        for (unsigned seed = 1;; ++seed) {
            std::srand(seed);
            delayMs = SignIn::backOffDelayMs(20, 5, 0, std::rand());
            if (delayMs >= 2000) return seed;
        }
    }

    test::LogCapture log;
};

TEST_F(Reconnection, FailsOverToTheNextServerBeforeBackingOff) {
    threeServers();
    auto servers = SignIn::servers(*adapter);
    EXPECT_EQ(servers.primary, "A");
    EXPECT_EQ(servers.queue, (std::deque<std::string>{"B", "C", "A"}));

    // A fails: B is tried at once, then C, without counting an attempt.
    for (const char* next : {"B", "C"}) {
        ASSERT_TRUE(adapter->shouldFailOver(kServerFailure)) << next;
        adapter->doFailOverOrReconnect(true, adapter->shouldReconnect(kServerFailure), true);
        EXPECT_EQ(SignIn::servers(*adapter).inUse, next);
        EXPECT_FALSE(adapter->isReconnectionPending());
        EXPECT_EQ(SignIn::attempts(*adapter), 0);
    }
    EXPECT_EQ(SignIn::servers(*adapter).queue, (std::deque<std::string>{"A", "B", "C"}));
    EXPECT_EQ(log.count("Reconnecting user"), 2);

    // C fails: the head is the home server, so the cycle ends in a back-off.
    EXPECT_FALSE(adapter->shouldFailOver(kServerFailure));
    std::int32_t delayMs = 0;
    std::srand(seedForNonZeroFirstDelay(delayMs));
    adapter->doFailOverOrReconnect(false, adapter->shouldReconnect(kServerFailure), true);
    EXPECT_EQ(SignIn::attempts(*adapter), 1);
    ASSERT_TRUE(adapter->isReconnectionPending());

    // The back-off ends on the home server, and B is the next candidate again.
    adapter->onReconnectionTimer(SignIn::reconnectionTimer(*adapter));
    EXPECT_FALSE(adapter->isReconnectionPending());
    servers = SignIn::servers(*adapter);
    EXPECT_EQ(servers.inUse, "A");
    EXPECT_EQ(servers.queue, (std::deque<std::string>{"B", "C", "A"}));
}

TEST_F(Reconnection, ASessionFromCachedCookiesBacksOffInsteadOfFailingOver) {
    threeServers();
    ASSERT_TRUE(adapter->shouldFailOver(kServerFailure));
    adapter->doFailOverOrReconnect(true, true, false);
    EXPECT_EQ(SignIn::servers(*adapter).inUse, "A");
    EXPECT_EQ(SignIn::attempts(*adapter), 1);
}

TEST_F(Reconnection, AReconnectionTimerWithoutAStableConnectionSelectsThePrimaryServer) {
    threeServers();
    adapter->doFailOverOrReconnect(true, true, true);
    SignIn::configure(*adapter, {.timeSlot = 1000});
    while (!SignIn::reconnectionTimer(*adapter)) adapter->setReconnectTimer();
    adapter->onReconnectionTimer(SignIn::reconnectionTimer(*adapter));
    EXPECT_EQ(SignIn::servers(*adapter).inUse, "A");

    // After a stable connection to B, B is the home server.
    SignIn::setLastConnectedServer(*adapter, "B");
    while (!SignIn::reconnectionTimer(*adapter)) adapter->setReconnectTimer();
    adapter->onReconnectionTimer(SignIn::reconnectionTimer(*adapter));
    EXPECT_EQ(SignIn::servers(*adapter).inUse, "B");
    EXPECT_EQ(SignIn::servers(*adapter).queue, (std::deque<std::string>{"C", "A", "B"}));
}

struct RefusalCase {
    const char* name;
    std::function<void(VoicemailAdapter&)> setUp;
    zyn::ErrorPtr error;
    bool failOver;
    bool retry;
};

class FailureDecisions : public Reconnection, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FailureDecisions, DecideBetweenFailOverRetryAndNeither) {
    threeServers();
    GetParam().setUp(*adapter);
    EXPECT_EQ(adapter->shouldFailOver(GetParam().error), GetParam().failOver);
    EXPECT_EQ(adapter->shouldReconnect(GetParam().error), GetParam().retry);
}

INSTANTIATE_TEST_SUITE_P(
    , FailureDecisions,
    ::testing::Values(RefusalCase{"RetryableError", [](VoicemailAdapter&) {}, kServerFailure, true, true},
                      RefusalCase{"RefusedPassword", [](VoicemailAdapter&) {}, kRefusedPassword, false, false},
                      RefusalCase{"RefusedToken", [](VoicemailAdapter&) {}, kRefusedToken, false, false},
                      RefusalCase{"InTheBackground", [](VoicemailAdapter& a) { SignIn::setInBackground(a, true); },
                                  kServerFailure, false, false},
                      RefusalCase{"Suspended", [](VoicemailAdapter& a) { SignIn::setSuspended(a, true); },
                                  kServerFailure, false, false},
                      RefusalCase{"WhileTheFeatureSetStops",
                                  [](VoicemailAdapter& a) { SignIn::setStoppingFeatureSet(a, true); }, kServerFailure,
                                  false, false},
                      RefusalCase{"ReconnectionPending",
                                  [](VoicemailAdapter& a) {
                                      SignIn::configure(a, {.timeSlot = 1000});
                                      while (!a.isReconnectionPending()) a.setReconnectTimer();
                                  },
                                  kServerFailure, false, false},
                      // Fail-over inside a cycle still happens once the tries are used up or reconnection is off.
                      RefusalCase{"TriesUsedUp",
                                  [](VoicemailAdapter& a) {
                                      SignIn::configure(a, {.timeSlot = 1, .maxTries = 2});
                                      a.setReconnectTimer();
                                      a.setReconnectTimer();
                                      if (const auto timer = SignIn::reconnectionTimer(a)) a.onReconnectionTimer(timer);
                                  },
                                  kServerFailure, true, false},
                      RefusalCase{"ReconnectionOff",
                                  [](VoicemailAdapter& a) { SignIn::configure(a, {.useReconnection = false}); },
                                  kServerFailure, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reconnection, OneServerNeverFailsOver) {
    SignIn::setServerName(*adapter, "A");
    adapter->setUniqueVMServerQueue({"A"});
    EXPECT_FALSE(adapter->shouldFailOver(kServerFailure));
    EXPECT_TRUE(adapter->shouldReconnect(kServerFailure));
}

TEST_F(Reconnection, ABackOffOfZeroReconnectsAtOnceAndACountedOneFiresAfterItsDelay) {
    // A one-second slot at the first attempt always draws 0.
    SignIn::configure(*adapter, {.timeSlot = 1});
    adapter->setReconnectTimer();
    EXPECT_FALSE(adapter->isReconnectionPending());
    EXPECT_EQ(SignIn::attempts(*adapter), 1);
    settle();
    EXPECT_EQ(log.count("Reconnecting blocking"), 1);

    adapter->resetTimers();
    EXPECT_EQ(SignIn::attempts(*adapter), 0);
    SignIn::configure(*adapter, {});
    std::int32_t delayMs = 0;
    std::srand(seedForNonZeroFirstDelay(delayMs));
    adapter->setReconnectTimer();
    ASSERT_TRUE(adapter->isReconnectionPending());
    EXPECT_TRUE(log.contains("Will reconnect in " + std::to_string(delayMs) + " milliseconds"));

    advanceSeconds(delayMs / 1000 - 1);
    settle();
    EXPECT_TRUE(adapter->isReconnectionPending());
    advanceSeconds(1);
    EXPECT_TRUE(test::waitUntil([&] { return !adapter->isReconnectionPending(); }));
    settle();
    EXPECT_EQ(log.count("Reconnection Timer"), 1);
    EXPECT_EQ(log.count("Reconnecting blocking"), 2);
}

TEST_F(Reconnection, ABackOffOfZeroInPlaceOfAPendingOneLeavesNothingPending) {
    SignIn::configure(*adapter, {.timeSlot = 1000});
    while (!adapter->isReconnectionPending()) adapter->setReconnectTimer();
    // A one-second slot without growth always draws 0.
    SignIn::configure(*adapter, {.timeSlot = 1, .largestExponent = 0});
    adapter->setReconnectTimer();
    EXPECT_FALSE(adapter->isReconnectionPending());
    EXPECT_EQ(SignIn::reconnectionTimer(*adapter), nullptr);
    // So the next failure may retry again.
    EXPECT_TRUE(adapter->shouldReconnect(kServerFailure));
}

TEST_F(Reconnection, RetriesStopAfterTheConfiguredNumberOfBackOffs) {
    SignIn::configure(*adapter, {.timeSlot = 1000, .maxTries = 2});
    for (int tries = 0; tries < 2; ++tries) {
        EXPECT_TRUE(adapter->shouldReconnect(kServerFailure)) << tries;
        adapter->setReconnectTimer();
        if (const auto timer = SignIn::reconnectionTimer(*adapter)) adapter->onReconnectionTimer(timer);
    }
    EXPECT_FALSE(adapter->shouldReconnect(kServerFailure));
    // A stable connection (or any reset) starts counting again.
    adapter->resetTimers();
    EXPECT_TRUE(adapter->shouldReconnect(kServerFailure));
}

TEST_F(Reconnection, AStableConnectionArmsItsTimerOnceAndThenClearsTheAttempts) {
    SignIn::setServerName(*adapter, "A");
    SignIn::configure(*adapter, {.timeSlot = 1000});
    adapter->setReconnectTimer();
    ASSERT_EQ(SignIn::attempts(*adapter), 1);

    SignIn::reachAllPhases(*adapter);
    adapter->checkConnectionPhase();
    ASSERT_TRUE(SignIn::successfulConnectionTimerArmed(*adapter));
    SignIn::setLastConnectedServer(*adapter, "");
    adapter->checkConnectionPhase();
    EXPECT_EQ(SignIn::servers(*adapter).lastConnected, "A");
    EXPECT_EQ(log.count("Successfully connected to A starting connection interval timer"), 2);

    advanceSeconds(299);
    settle();
    EXPECT_EQ(SignIn::attempts(*adapter), 1);
    advanceSeconds(1);
    EXPECT_TRUE(test::waitUntil([&] { return SignIn::attempts(*adapter) == 0; }));
    EXPECT_EQ(log.count("Successfully Connection Timer"), 1);
}

struct TimerCase {
    const char* name;
    void (VoicemailAdapter::*arm)();
    std::int64_t seconds;
    const char* fired;
    const char* then;
};

class AdapterTimers : public Reconnection, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(AdapterTimers, FireAfterTheirDelay) {
    const auto& c = GetParam();
    ((*adapter).*c.arm)();
    if (c.seconds > 1) {
        advanceSeconds(c.seconds - 1);
        settle();
        EXPECT_FALSE(log.contains(c.fired));
    }
    advanceSeconds(1);
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(c.then); })) << log.text();
    EXPECT_EQ(log.count(c.fired), 1);
}

INSTANTIATE_TEST_SUITE_P(, AdapterTimers,
                         ::testing::Values(TimerCase{"Disconnect", &VoicemailAdapter::setDisconnectTimer, 10,
                                                     "Disconnect Timer fired", "Unregistering client"},
                                           TimerCase{"EdgeSingleSignOn", &VoicemailAdapter::setEdgeSSOTimer, 90,
                                                     "EdgeSSO Timer fired",
                                                     "Voicemail not registered, setting reconnectionTimer"},
                                           TimerCase{"TestConnection", &VoicemailAdapter::setTestConnectionTimer, 1,
                                                     "Test Connection Timer", "Reconnecting user"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reconnection, DroppingTheDisconnectTimerLeavesTheOtherTimersRunning) {
    adapter->setDisconnectTimer();
    adapter->setTestConnectionTimer();
    adapter->resetDisconnectTimer();

    advanceSeconds(10);
    EXPECT_TRUE(test::waitUntil([&] { return log.contains("Test Connection Timer"); })) << log.text();
    settle();
    EXPECT_FALSE(log.contains("Disconnect Timer fired"));
    EXPECT_FALSE(log.contains("Unregistering client"));
}

TEST_F(Reconnection, ThreeTokenFailuresLockSingleSignOnOutForAMinute) {
    FrameworkControl::CredentialsValues values;
    values.identifier = 7;
    values.username = "alice";
    values.oauthToken = zyn::SecureString("token");
    values.ssoEnabled = true;
    FrameworkControl::setCredentials(*factory, VoicemailAdapter::kFeatureSetId, values);
    const auto system = factory->getService<SystemService>();
    Access::setCredentialsProvider(*adapter, std::make_shared<VoicemailAdapterCredentialsProviderImpl>(
                                                 system->getCredentials(VoicemailAdapter::kFeatureSetId),
                                                 factory->getServicesDispatcher(), system));
    SignIn::setRegisterResult(*adapter, VoicemailErrorEnum::SSOAuthenticationFailed);

    for (int failure = 1; failure <= 2; ++failure) {
        SignIn::decideAfterStartFailure(*adapter, kRefusedToken, true);
        EXPECT_EQ(SignIn::ssoTokenFailures(*adapter), failure);
        EXPECT_FALSE(adapter->isLockoutActive());
    }
    SignIn::decideAfterStartFailure(*adapter, kRefusedToken, true);
    EXPECT_TRUE(adapter->isLockoutActive());
    EXPECT_EQ(SignIn::ssoTokenFailures(*adapter), 0);
    EXPECT_FALSE(adapter->isReconnectionPending());

    // A sign-in during the lock-out is refused before it asks anyone.
    SignIn::setRegisterResult(*adapter, VoicemailErrorEnum::NoError);
    EXPECT_FALSE(adapter->registerClientBlocking());
    EXPECT_EQ(adapter->getRegisterResult(), VoicemailErrorEnum::SSOAuthenticationFailed);
    EXPECT_EQ(log.count("Configuring and Starting"), 0);

    advanceSeconds(59);
    settle();
    EXPECT_TRUE(adapter->isLockoutActive());
    // The sign-in that follows the lock-out stops at once here: it would ask a server.
    SignIn::setStoppingFeatureSet(*adapter, true);
    advanceSeconds(1);
    EXPECT_TRUE(test::waitUntil([&] { return !adapter->isLockoutActive(); }));
    settle();
    EXPECT_EQ(log.count("Lockout Timer fired"), 1);
    EXPECT_EQ(log.count("StoppingFeatureSet: m_switchLock unlocked"), 1);
}

struct LockoutStateCase {
    const char* name;
    void (*set)(VoicemailAdapter&, bool);
};

class LockoutOutsideTheForeground : public Reconnection, public ::testing::WithParamInterface<LockoutStateCase> {};

// In the background, while suspended and while the feature set stops (whose stop has reset the lock-out already,
// and whose end of a lock-out would sign in again) the failures count, but only the next one outside that state
// locks out.
TEST_P(LockoutOutsideTheForeground, CountsTokenFailuresButLocksOutOnlyOnceBack) {
    SignIn::setRegisterResult(*adapter, VoicemailErrorEnum::SSOAuthenticationFailed);
    GetParam().set(*adapter, true);
    for (int failure = 0; failure < 3; ++failure) SignIn::decideAfterStartFailure(*adapter, kRefusedToken, true);
    EXPECT_FALSE(adapter->isLockoutActive());
    EXPECT_EQ(SignIn::ssoTokenFailures(*adapter), 3);

    GetParam().set(*adapter, false);
    SignIn::decideAfterStartFailure(*adapter, kRefusedToken, true);
    EXPECT_TRUE(adapter->isLockoutActive());
}

INSTANTIATE_TEST_SUITE_P(, LockoutOutsideTheForeground,
                         ::testing::Values(LockoutStateCase{"InTheBackground", &SignIn::setInBackground},
                                           LockoutStateCase{"Suspended", &SignIn::setSuspended},
                                           LockoutStateCase{"WhileTheFeatureSetStops", &SignIn::setStoppingFeatureSet}),
                         [](const auto& info) { return std::string(info.param.name); });

// resetTimers runs on the threads of switchUser, the edge policy and the stop path while the services dispatcher
// arms and fires the same timers.
TEST_F(Reconnection, TimersMayBeArmedQueriedAndResetFromSeveralThreads) {
    SignIn::configure(*adapter, {.timeSlot = 1000});
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 30; ++i) adapter->setReconnectTimer();
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 30; ++i) adapter->resetTimers();
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 30; ++i) {
            adapter->setDisconnectTimer();
            (void)adapter->isReconnectionPending();
            adapter->checkConnectionPhase();
        }
    });
    for (auto& thread : threads) thread.join();
    adapter->resetTimers();
    EXPECT_FALSE(adapter->isReconnectionPending());
    EXPECT_EQ(SignIn::attempts(*adapter), 0);
}

TEST_F(Reconnection, OnDemandReconnectionNeedsAnInitializedFeatureSetAndReadsTheLowByte) {
    adapter->reconnectOnDemand(1);
    EXPECT_TRUE(log.contains("Reconnecting on demand but voicemail is not initialized"));

    SignIn::setInitialized(*adapter);
    SignIn::setStoppingFeatureSet(*adapter, true);
    adapter->reconnectOnDemand(1);
    EXPECT_TRUE(log.contains("Reconnecting on demand but voicemail is stopping Feature Set"));
    SignIn::setStoppingFeatureSet(*adapter, false);

    // 0x100 has a low byte of 0: no sign-out first.
    adapter->reconnectOnDemand(0x100);
    settle();
    EXPECT_EQ(log.count("Unregister client blocking"), 0);
    // That sign-in found no credentials; a refused last result would stop the next one before its sign-out.
    SignIn::setRegisterResult(*adapter, VoicemailErrorEnum::NotRegistered);
    adapter->reconnectOnDemand(1);
    settle();
    EXPECT_EQ(log.count("Unregister client blocking"), 1);
}

}  // namespace
}  // namespace adaptertest
