#include <gtest/gtest.h>

#include <functional>

#include "SessionNotificationFixture.h"
#include "VMREST/VMRESTSession.h"

// Signing out, or letting the session go, ends the channel promptly in each of its states and leaves no thread.
namespace test {
namespace {

using devserver::Fault;
using std::chrono::seconds;
using zyn::ErrorPtr;

class SessionNotificationStop;

// How the test ends the channel: as sign-out does, or by letting go of the session, here or on the channel's own retry
// thread.
enum class Ending { SignOut, Release, ReleaseOnTheRetryThread };

struct State {
    const char* name;
    void (*prepare)(SessionNotificationStop& test);
    // Until the channel is in the state.
    bool (*reached)(SessionNotificationStop& test, const ChannelThread& thread);
    Ending ending = Ending::SignOut;
};

class SessionNotificationStop : public SessionNotificationTest, public ::testing::WithParamInterface<State> {
public:
    void stall(devserver::LoopbackServer& on, const char* method, const char* path) {
        on.addFault(method, path, Fault::stall());
    }
    bool stalled(devserver::LoopbackServer& on) {
        return waitUntil([&] { return on.stalledCount() == 1; });
    }
    devserver::LoopbackServer& rest() { return server->rest(); }
    devserver::LoopbackServer& secureChannel() { return channel(true); }

    // The connect after the subscribe is told to retry in a second, so that the loop goes on on a retry thread.
    void adviseRetryOnTheSecondConnect() {
        auto& channel = secureChannel();
        channel.addFault("POST", "/vmevents/cometd/connect",
                         Fault::respond(200, R"([{"channel":"/meta/connect","successful":true}])"));
        channel.addFault(
            "POST", "/vmevents/cometd/connect",
            Fault::respond(200, R"([{"successful":false,"advice":{"reconnect":"retry","interval":1000}}])"));
    }
    // The retry thread has started the channel again and holds a connect at the server.
    bool pollingOnTheRetryThread(const ChannelThread& thread) {
        return waitUntil([&] { return thread.returned(); }) && advanceUntil([&] {
                   const auto all = kinds(true);
                   return recorder->started == 1 && all.size() == 6 && all.back() == "connect";
               });
    }
    bool heldConnect() { return waitForHeldConnect(true); }
};

void adviseRetry(SessionNotificationStop& test) {
    test.adviseRetryOnTheSecondConnect();
}
bool loopReturned(SessionNotificationStop&, const ChannelThread& thread) {
    return waitUntil([&] { return thread.returned(); });
}
bool pollingOnTheRetryThread(SessionNotificationStop& test, const ChannelThread& thread) {
    return test.pollingOnTheRetryThread(thread);
}

const State kStates[] = {
    {"DuringTheSslProbe",
     [](SessionNotificationStop& test) { test.stall(test.rest(), "GET", "/vmrest/sslconnectioncheck"); },
     [](SessionNotificationStop& test, const ChannelThread&) { return test.stalled(test.rest()); }},
    {"DuringTheSubscriptionRequest",
     [](SessionNotificationStop& test) { test.stall(test.rest(), "POST", "/vmrest/mailbox"); },
     [](SessionNotificationStop& test, const ChannelThread&) { return test.stalled(test.rest()); }},
    {"DuringTheHandshake",
     [](SessionNotificationStop& test) { test.stall(test.secureChannel(), "POST", "/vmevents/cometd/handshake"); },
     [](SessionNotificationStop& test, const ChannelThread&) { return test.stalled(test.secureChannel()); }},
    {"DuringTheSubscribe",
     [](SessionNotificationStop& test) { test.stall(test.secureChannel(), "POST", "/vmevents/cometd/subscribe"); },
     [](SessionNotificationStop& test, const ChannelThread&) { return test.stalled(test.secureChannel()); }},
    {"WhilePolling", nullptr, [](SessionNotificationStop& test, const ChannelThread&) { return test.heldConnect(); }},
    {"WhileTheRetryWaits", adviseRetry, loopReturned},
    {"WhilePollingOnTheRetryThread", adviseRetry, pollingOnTheRetryThread},
    {"AfterTheChannelFailed",
     [](SessionNotificationStop& test) {
         test.secureChannel().addFault("POST", "/vmevents/cometd/connect", Fault::respond(500));
     },
     loopReturned},
    {"ReleasedWhilePollingOnTheRetryThread", adviseRetry, pollingOnTheRetryThread, Ending::Release},
    {"ReleasedOnTheRetryThreadItself", adviseRetry, loopReturned, Ending::ReleaseOnTheRetryThread},
};

TEST_P(SessionNotificationStop, EndsPromptlyAndLeavesNoThread) {
    const State& state = GetParam();
    if (state.prepare) state.prepare(*this);
    auto session = channelSession();
    const std::weak_ptr<zyn::VMRESTSession> watch = session;
    {
        ChannelThread thread(session);
        ASSERT_TRUE(state.reached(*this, thread)) << refusals();
        switch (state.ending) {
            case Ending::SignOut: {
                ErrorPtr error;
                session->logoutAndReturnError(error);
                // As the source does: the requests of the session's first half end too.
                session->cancelAllRequests();
                break;
            }
            case Ending::Release:
                session.reset();
                break;
            case Ending::ReleaseOnTheRetryThread: {
                // The last reference goes on the retry thread, inside the callback of its first connect.
                auto held = std::make_shared<std::shared_ptr<zyn::VMRESTSession>>(std::move(session));
                recorder->onStarted.set([held] { held->reset(); });
                ASSERT_TRUE(advanceUntil([&] { return watch.expired(); }));
                EXPECT_EQ(recorder->startThreads.get(), std::vector<std::string>{"timerHandler"});
                break;
            }
        }
        // Well within the server's long poll: the stop ended what the channel was doing.
        ASSERT_TRUE(waitUntil([&] { return thread.returned(); }));
    }
    session.reset();
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }));
    timers.reset();
    EXPECT_TRUE(waitUntil([] { return countThreads("timerHandler") == 0 && countThreads("VMTimer") == 0; }));
    // Nothing goes on: no retry, no new start.
    const std::size_t sent = channelRequests();
    zyn::ClockControl::advance(seconds(10));
    EXPECT_EQ(channelRequests(), sent);
}

INSTANTIATE_TEST_SUITE_P(InEachState, SessionNotificationStop, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionNotificationTest, ASignOutRacingTheStartStillEndsTheChannel) {
    // Each round signs out once the channel has received so many messages: before the client exists, before it sends
    // its first message, or between any two, wherever that lands in the start.
    for (std::size_t round = 0; round < 12; ++round) {
        const std::size_t stopAfter = round % 6;
        SCOPED_TRACE(stopAfter);
        server->clearRequests();
        timers = std::make_shared<zyn::VMTimerManager>();
        auto session = channelSession();
        {
            ChannelThread thread(session);
            ASSERT_TRUE(waitUntil([&] { return channelRequests() >= stopAfter || thread.returned(); }));
            ErrorPtr error;
            session->logoutAndReturnError(error);
            ASSERT_TRUE(waitUntil([&] { return thread.returned(); }));
        }
        EXPECT_TRUE(waitUntil([] { return countThreads("timerHandler") == 0; }));
    }
}

}  // namespace
}  // namespace test
