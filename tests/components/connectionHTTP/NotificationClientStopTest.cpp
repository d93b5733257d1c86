/*
 * Stops or releases a client at chosen moments and judges the result by the messages the channel
 * server received, the observer's records and the named threads left over. Where the stop comes
 * from outside, the loop runs in a ClientLoop. Where the loop returns by itself, after arming a
 * retry or after a stop from a callback, startNotification is called on the test's own thread.
 * Faults are queued before the start, so that they answer the intended message.
 */
#include <gtest/gtest.h>

#include "NotificationClientFixture.h"
#include "connectionHTTP/NotificationClient.h"

// A stop ends the channel promptly in each of its states, and leaves no thread behind.
namespace test {
namespace {

using devserver::Fault;

// The fixture's text() joins domain, code and description with single spaces. The description
// itself begins with a space, hence the two after the 9.
constexpr const char* kCancelled = "httpClient.ErrorDomain 9  Http operation error(Cancelled (9)) :Cancelled (9)";

class NotificationClientStop : public NotificationClientTest {
protected:
    // The retry advice on the connect after the subscribe, so that the loop goes on on a retry thread.
    void adviseRetryOnTheSecondConnect() {
        // The faults are used up in order: success for the connect after the handshake, then the
        // advice for the one after the subscribe. That makes four messages before the wait:
        // handshake, connect, subscribe, connect.
        auto& channel = server->cometdPlain();
        channel.addFault("POST", "/vmevents/cometd/connect",
                         Fault::respond(200, R"([{"channel":"/meta/connect","successful":true}])"));
        channel.addFault(
            "POST", "/vmevents/cometd/connect",
            Fault::respond(200, R"([{"successful":false,"advice":{"reconnect":"retry","interval":1000}}])"));
    }

    // A waiting retry shows as a VMTimer thread, and a running one as timerHandler.
    static bool noThreadsLeft() { return countThreads("timerHandler") == 0 && countThreads("VMTimer") == 0; }
};

TEST_F(NotificationClientStop, BeforeTheStartSendsNothing) {
    auto client = newClient(false, subscriptionId());
    client->stopNotification();
    client->startNotification();
    // The sign-in inside subscriptionId goes to the REST server and does not count here.
    EXPECT_EQ(postedCount(false), 0u);
    // The skipped handshake is reported, without an error.
    ASSERT_EQ(observer->startFailureCount(), 1u);
    EXPECT_EQ(observer->lastStartFailure(), nullptr);
}

TEST_F(NotificationClientStop, DuringTheHandshakeCancelsIt) {
    server->cometdPlain().addFault("POST", "/vmevents/cometd/handshake", Fault::stall());
    auto client = newClient(false, subscriptionId());
    ClientLoop loop(client);
    // A stalled request proves that the handshake has reached the server, so the stop lands during
    // the exchange and not before it.
    ASSERT_TRUE(waitUntil([&] { return server->cometdPlain().stalledCount() == 1; }));
    client->stopNotification();
    ASSERT_TRUE(waitUntil([&] { return loop.returned(); }));
    EXPECT_EQ(text(observer->lastStartFailure()), kCancelled);
    EXPECT_EQ(kinds(false), std::vector<std::string>{"handshake"});
}

TEST_F(NotificationClientStop, DuringAHeldConnectEndsTheLoopWithoutAFarewell) {
    auto client = newClient(false, subscriptionId());
    ClientLoop loop(client);
    ASSERT_TRUE(waitForHeldConnect(false));
    client->stopNotification();
    ASSERT_TRUE(waitUntil([&] { return loop.returned(); }));
    // A cancelled connect arrives as a notification failure, whereas a cancelled handshake is a
    // start failure.
    EXPECT_EQ(text(observer->lastFailure()), kCancelled);
    EXPECT_EQ(kinds(false), (std::vector<std::string>{"handshake", "connect", "subscribe", "connect", "connect"}));
}

TEST_F(NotificationClientStop, DuringTheRetryWaitDropsTheTimerAndStartsNoThread) {
    adviseRetryOnTheSecondConnect();
    auto client = newClient(false, subscriptionId());
    client->startNotification();
    ASSERT_TRUE(waitUntil([] { return countThreads("VMTimer") == 1; }));
    client->stopNotification();
    EXPECT_TRUE(noThreadsLeft());
    // Five seconds exceed the advised 1000 ms, so a timer left behind would fire and post a fifth
    // message.
    zyn::ClockControl::advance(std::chrono::seconds(5));
    EXPECT_TRUE(noThreadsLeft());
    EXPECT_EQ(postedCount(false), 4u);
    EXPECT_EQ(observer->failureCount(), 0u);
}

TEST_F(NotificationClientStop, ReleasedWhileItsRetryWaitsTheClientTakesItsTimerAlong) {
    adviseRetryOnTheSecondConnect();
    auto client = newClient(false, subscriptionId());
    client->startNotification();
    ASSERT_TRUE(waitUntil([] { return countThreads("VMTimer") == 1; }));
    // This is the last reference, so the client is destroyed with its retry still armed and
    // without a stop.
    client.reset();
    EXPECT_TRUE(noThreadsLeft());
    zyn::ClockControl::advance(std::chrono::seconds(5));
    EXPECT_TRUE(noThreadsLeft());
    EXPECT_EQ(postedCount(false), 4u);
}

TEST_F(NotificationClientStop, FromTheObserverSaysFarewellWithUnsubscribeAndDisconnect) {
    const std::string subscription = subscriptionId();
    auto client = newClient(false, subscription);
    // The hook lives as long as the fixture's observer, and a strong capture would keep the client
    // alive just as long.
    observer->onStarted = [client = std::weak_ptr(client)] { client.lock()->stopNotification(); };
    client->startNotification();
    const auto messages = posted(false);
    // The callback runs between two exchanges, so there is no poll to cancel and the farewell can
    // be sent. Its ids, 4 and 5, continue from the four messages before it.
    ASSERT_EQ(kinds(false),
              (std::vector<std::string>{"handshake", "connect", "subscribe", "connect", "unsubscribe", "disconnect"}));
    const std::string clientId = member(messages[1].body, "clientId");
    EXPECT_EQ(messages[4].body, R"([{"channel":"/meta/unsubscribe","id":"4","subscription":"/vmrest/mailbox/)" +
                                    subscription + R"(","clientId":")" + clientId + R"("}])");
    EXPECT_EQ(messages[5].body, R"([{"channel":"/meta/disconnect","id":"5","clientId":")" + clientId + R"("}])");
    EXPECT_EQ(observer->failureCount(), 0u);
    EXPECT_EQ(server->cometdClientCount(), 0u);
    EXPECT_TRUE(server->refusals().empty());
}

TEST_F(NotificationClientStop, ReleasedOnItsOwnRetryThreadTheClientEndsThere) {
    adviseRetryOnTheSecondConnect();
    auto client = newClient(false, subscriptionId());
    const std::weak_ptr<zyn::NotificationClient> watch = client;
    // The observer holds the last reference, and lets it go on the retry thread.
    auto held = std::make_shared<std::shared_ptr<zyn::NotificationClient>>(client);
    observer->onStarted = [held] {
        (*held)->stopNotification();
        held->reset();
    };
    client->startNotification();
    // The clock stands still until advanceUntil moves it, so the retry cannot run before held has
    // become the sole owner.
    client.reset();
    ASSERT_TRUE(advanceUntil([&] { return observer->started == 1; }));
    ASSERT_TRUE(waitUntil([&] { return watch.expired() && noThreadsLeft(); }));
    EXPECT_EQ(observer->startThreads.get(), std::vector<std::string>{"timerHandler"});
    EXPECT_EQ(kinds(false).back(), "disconnect");
}

TEST_F(NotificationClientStop, RacingTheNextExchangeStillEndsIt) {
    const std::string subscription = subscriptionId();
    // Each round stops from another thread as the loop goes on to its next connect, landing before the loop looks,
    // between its look and the exchange, or during the exchange.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto roundObserver = std::make_shared<RecordingClientObserver>();
        auto client = newClient(false, subscription, roundObserver);
        std::thread stopper;
        roundObserver->onStarted = [&stopper, client = std::weak_ptr(client)] {
            // The reference is taken on the loop's thread, before the new thread starts, so the
            // stopper has a client whatever happens to the others.
            stopper = std::thread([client = client.lock()] { client->stopNotification(); });
        };
        {
            ClientLoop loop(client);
            // Well within the server's long poll: the stop, wherever it landed, ended the loop.
            ASSERT_TRUE(waitUntil([&] { return loop.returned(); }, std::chrono::seconds(20)));
        }
        // The loop's thread has been joined, so its assignment to stopper is complete and visible
        // here.
        stopper.join();
    }
}

}  // namespace
}  // namespace test
