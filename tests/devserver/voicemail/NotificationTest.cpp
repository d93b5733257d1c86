#include <future>
#include <string>
#include <vector>

#include "VoicemailFixture.h"
#include "support/Wait.h"

namespace vmtest {
namespace {

class VoicemailNotification : public VoicemailServerTest {
protected:
    std::string secureUrl() const {
        return "https://127.0.0.1:" + std::to_string(server->ports().cometdSecure) + "/vmevents/cometd";
    }
    std::string plainUrl() const {
        return "http://127.0.0.1:" + std::to_string(server->ports().cometdPlain) + "/vmevents/cometd";
    }
    // A subscription id for alice, as the mailbox gives it.
    std::string subscriptionId(Session& session) {
        const Reply reply =
            session.post("/vmrest/mailbox?method=requestnotification", "", "application/xml; charset=utf-8");
        EXPECT_EQ(reply.status, 200);
        return reply.body;
    }
    // Handshake, connect, subscribe, connect: the two connects are answered at once.
    void join(Bayeux& bayeux, const std::string& subscription) {
        ASSERT_TRUE(bayeux.handshake());
        const Json first = bayeux.connect();
        ASSERT_TRUE(json_is_true(json_object_get(element(first, "/meta/connect"), "successful")));
        const Json subscribed = bayeux.subscribe(subscription);
        ASSERT_TRUE(json_is_true(json_object_get(element(subscribed, "/meta/subscribe"), "successful")));
        const Json live = bayeux.connect();
        ASSERT_TRUE(json_is_true(json_object_get(element(live, "/meta/connect"), "successful")));
    }
    // Whether a connect is being held by the server.
    bool holding(devserver::LoopbackServer& listener, std::size_t connects) {
        std::size_t seen = 0;
        for (const auto& request : listener.requests()) seen += request.path.ends_with("/connect");
        return seen >= connects;
    }
};

TEST_F(VoicemailNotification, RecordsEveryChangeWithTheClientsItsEventReached) {
    Session alice(*server, "alice", "alice-pw");
    Bayeux bayeux(server->caFile(), secureUrl());
    join(bayeux, subscriptionId(alice));
    EXPECT_EQ(server->listeningCometdClient("alice"), "");

    auto poll = std::async(std::launch::async, [&] { return bayeux.connect(); });
    ASSERT_TRUE(test::waitUntil([&] { return server->listeningCometdClient("alice") == bayeux.clientId(); }));
    EXPECT_EQ(server->listeningCometdClient("bob"), "");
    server->muteEvents(true);
    const std::string quiet = server->addMessage("alice", devserver::voiceMessage("Quiet", addressOf(users.bob)));
    server->muteEvents(false);
    const std::string loud = server->addMessage("alice", devserver::voiceMessage("Loud", addressOf(users.bob)));
    EXPECT_EQ(events(poll.get()).size(), 1u);
    // Announced while nobody polls: it waits for the next connect.
    ASSERT_EQ(alice.put("/vmrest/messages/" + loud, R"({"Read":"true"})").status, 204);
    ASSERT_EQ(alice.get("/vmrest/mailbox/folders/inbox/messages").status, 200);

    const auto changes = server->changes();
    ASSERT_EQ(changes.size(), 3u);
    const std::vector<std::string> none;
    const std::vector<std::string> reached{bayeux.clientId()};
    EXPECT_EQ(changes[0].messageId, quiet);
    EXPECT_FALSE(changes[0].announced);
    EXPECT_EQ(changes[0].deliveredTo, none);
    EXPECT_EQ(changes[1].type, "NEW_MESSAGE");
    EXPECT_EQ(changes[1].deliveredTo, reached);
    EXPECT_EQ(changes[2].type, "SAVED_MESSAGE");
    EXPECT_TRUE(changes[2].announced);
    EXPECT_EQ(changes[2].deliveredTo, none);
    // The handled requests say what each saw: the sign-in and the subscription before any change, the listing after
    // all three.
    const auto handled = server->handledRequests();
    ASSERT_GE(handled.size(), 4u);
    EXPECT_EQ(handled.front().path, "/vmrest/version");
    EXPECT_EQ(handled.front().alias, "alice");
    EXPECT_EQ(handled.front().changesBefore, 0u);
    const auto& listing = handled.back();
    EXPECT_EQ(listing.path, "/vmrest/mailbox/folders/inbox/messages");
    EXPECT_EQ(listing.session, handled.front().session);
    EXPECT_EQ(listing.changesBefore, 3u);
    EXPECT_EQ(listing.handshakesBefore, 1u);
    EXPECT_EQ(server->cometdHandshake(bayeux.clientId()), 1u);
}

TEST_F(VoicemailNotification, HeldConnectCarriesTheEventOfAServerSideChange) {
    Session alice(*server, "alice", "alice-pw");
    const std::string subscription = subscriptionId(alice);
    ASSERT_EQ(subscription.size(), 32u);
    Bayeux bayeux(server->caFile(), secureUrl());
    join(bayeux, subscription);

    auto poll = std::async(std::launch::async, [&] { return bayeux.connect(); });
    ASSERT_TRUE(test::waitUntil([&] { return holding(server->cometdSecure(), 3); }));
    EXPECT_EQ(poll.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    const std::string id = server->addMessage("alice", devserver::voiceMessage("Ping", addressOf(users.bob)));
    const Json answer = poll.get();

    const auto data = events(answer);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_STREQ(json_string_value(json_object_get(data[0], "EventType")), "NEW_MESSAGE");
    EXPECT_STREQ(
        json_string_value(json_object_get(json_array_get(json_object_get(data[0], "MessageInfo"), 0), "MsgId")),
        id.c_str());
    EXPECT_STREQ(json_string_value(json_object_get(json_array_get(answer.get(), 0), "channel")),
                 ("/vmrest/mailbox/" + subscription).c_str());
    json_t* connected = element(answer, "/meta/connect");
    ASSERT_NE(connected, nullptr);
    EXPECT_TRUE(json_is_true(json_object_get(connected, "successful")));
    EXPECT_STREQ(json_string_value(json_object_get(connected, "clientId")), bayeux.clientId().c_str());
    EXPECT_EQ(server->deliveredEventCount(), 1u);

    // Changes made while nobody polls wait for the next connect; another user's changes never reach this channel.
    ASSERT_EQ(alice.put("/vmrest/messages/" + id, R"({"Read":"true"})").status, 204);
    server->addMessage("bob", devserver::voiceMessage("Not for alice", addressOf(users.carol)));
    server->deleteMessage("alice", id);
    const Json nextAnswer = bayeux.connect();
    std::vector<std::string> types;
    for (json_t* event : events(nextAnswer)) types.emplace_back(json_string_value(json_object_get(event, "EventType")));
    EXPECT_EQ(types, (std::vector<std::string>{"SAVED_MESSAGE", "DELETED_MESSAGE"}));
    EXPECT_EQ(server->deliveredEventCount(), 3u);
    EXPECT_TRUE(server->refusals().empty()) << refusalReasons();
}

TEST_F(VoicemailNotification, ConnectWithoutEventsEndsAtTheLongPollWithRetryAdvice) {
    server.reset();
    auto shortPoll = options();
    shortPoll.longPoll = std::chrono::milliseconds(150);
    start(shortPoll);
    Session alice(*server, "alice", "alice-pw");
    Bayeux bayeux(server->caFile(), plainUrl());
    join(bayeux, subscriptionId(alice));

    const auto began = std::chrono::steady_clock::now();
    const Json answer = bayeux.connect();
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(150));
    EXPECT_TRUE(events(answer).empty());
    json_t* connected = element(answer, "/meta/connect");
    ASSERT_NE(connected, nullptr);
    EXPECT_TRUE(json_is_true(json_object_get(connected, "successful")));
    EXPECT_STREQ(json_string_value(json_object_get(json_object_get(connected, "advice"), "reconnect")), "retry");
    EXPECT_EQ(json_integer_value(json_object_get(json_object_get(connected, "advice"), "timeout")), 150);
}

TEST_F(VoicemailNotification, ForgottenClientsAreToldToHandshakeAgain) {
    Session alice(*server, "alice", "alice-pw");
    const std::string subscription = subscriptionId(alice);
    Bayeux bayeux(server->caFile(), secureUrl());
    join(bayeux, subscription);

    // A held connect returns when its client is forgotten, and so does every later one.
    auto poll = std::async(std::launch::async, [&] { return bayeux.connect(); });
    ASSERT_TRUE(test::waitUntil([&] { return holding(server->cometdSecure(), 3); }));
    server->dropCometdClients();
    for (const Json& answer : {poll.get(), bayeux.connect()}) {
        json_t* connected = element(answer, "/meta/connect");
        ASSERT_NE(connected, nullptr);
        EXPECT_TRUE(json_is_false(json_object_get(connected, "successful")));
        EXPECT_STREQ(json_string_value(json_object_get(json_object_get(connected, "advice"), "reconnect")),
                     "handshake");
    }
    // After a restart too; the subscription itself is still good.
    join(bayeux, subscription);
    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(json_is_false(json_object_get(element(bayeux.connect(), "/meta/connect"), "successful")));
    join(bayeux, subscription);
}

TEST_F(VoicemailNotification, RenewalKeepsTheIdAndExpiredSubscriptionsCannotBeJoined) {
    Session alice(*server, "alice", "alice-pw");
    const std::string subscription = subscriptionId(alice);
    const Reply renewed = alice.post("/vmrest/mailbox?method=subscribe", "", "application/xml; charset=utf-8");
    EXPECT_EQ(renewed.body, subscription);

    Bayeux bayeux(server->caFile(), secureUrl());
    ASSERT_TRUE(bayeux.handshake());
    server->expireSubscriptions();
    const Json refused = bayeux.subscribe(subscription);
    EXPECT_TRUE(json_is_false(json_object_get(element(refused, "/meta/subscribe"), "successful")));
    EXPECT_NE(alice.post("/vmrest/mailbox?method=subscribe", "", "application/xml").body, subscription);
}

TEST_F(VoicemailNotification, TellsWhetherTheChannelRunsOverTls) {
    Session alice(*server, "alice", "alice-pw");
    EXPECT_EQ(first(alice.get("/vmrest/sslconnectioncheck").body, "/SslConnectionCheck/Response"), "true");
    server->setSslNotifications(false);
    EXPECT_EQ(first(alice.get("/vmrest/sslconnectioncheck").body, "/SslConnectionCheck/Response"), "false");
}

TEST_F(VoicemailNotification, RefusesWhatIsNotBayeux) {
    Bayeux bayeux(server->caFile(), secureUrl());
    Client client(server->caFile());
    struct Case {
        const char* name;
        const char* method;
        std::string suffix;
        std::string body;
        std::string type;
        long status;
    };
    const Case cases[] = {
        {"not POST", "GET", "/connect", "", "", 405},
        {"not JSON typed", "POST", "/handshake", "[{}]", "Content-Type: text/plain", 400},
        {"not an array", "POST", "/handshake", R"({"channel":"/meta/handshake"})", "Content-Type: application/json",
         400},
        {"unknown path", "POST", "/publish", "[]", "Content-Type: application/json", 404},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> headers;
        if (!test.type.empty()) headers.push_back(test.type);
        EXPECT_EQ(client.request(test.method, secureUrl() + test.suffix, test.body, headers).status, test.status);
    }
    // Bayeux-level refusals: a message posted to another channel's path, an unknown client, a publish.
    const Json misplaced = bayeux.send("/connect", R"("channel":"/meta/handshake","version":"1.0")");
    EXPECT_TRUE(json_is_false(json_object_get(element(misplaced, "/meta/handshake"), "successful")));
    const Json unknown = bayeux.send("/subscribe", R"("channel":"/meta/subscribe","clientId":"x","subscription":"/a")");
    EXPECT_STREQ(json_string_value(json_object_get(element(unknown, "/meta/subscribe"), "error")),
                 "402::Unknown client");
    ASSERT_TRUE(bayeux.handshake());
    const Json publish =
        bayeux.send("", R"("channel":"/vmrest/mailbox/x","data":{},"clientId":")" + bayeux.clientId() + "\"");
    EXPECT_EQ(bayeux.lastStatus(), 200);
    EXPECT_EQ(server->refusals().size(), std::size(cases) + 3);
}

}  // namespace
}  // namespace vmtest
