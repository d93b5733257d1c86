/*
 * Takes the client through its exchange with the loopback channel server and compares the JSON it
 * posts and the callbacks it makes. Tests queue faults, each answering one request in the server's
 * place. They start the client directly where the loop ends by itself, and in a ClientLoop where
 * it must be stopped. A normal run posts handshake, connect, subscribe and connect, reports the
 * start, and then polls with further connects. Ids count up from 0 along this sequence, so a
 * message's index in a freshly cleared record is also its id.
 */
#include "connectionHTTP/NotificationClient.h"

#include <gtest/gtest.h>

#include "NotificationClientFixture.h"

namespace test {
namespace {

using devserver::Fault;

// The message ids of an event, in order.
std::vector<std::string> messageIds(const std::string& event) {
    std::vector<std::string> ids;
    json_error_t error;
    json_t* root = json_loads(event.c_str(), 0, &error);
    json_t* infos = json_object_get(json_object_get(root, "data"), "MessageInfo");
    for (std::size_t i = 0; i < json_array_size(infos); ++i) {
        const char* id = json_string_value(json_object_get(json_array_get(infos, i), "MsgId"));
        ids.emplace_back(id ? id : "<none>");
    }
    json_decref(root);
    return ids;
}

// The argument is pasted in unescaped as the inside of a JSON array, so it may hold several
// objects, such as {"MsgId":"m1"},{"MsgId":"m2"}.
std::string eventElement(const std::string& ids) {
    return R"({"channel":"/vmrest/mailbox/s","data":{"EventType":"NEW_MESSAGE","MessageInfo":[)" + ids + "]}}";
}
// One array element without brackets, so that a row can place it after events or before advice in
// the same answer.
constexpr const char* kConnected = R"({"channel":"/meta/connect","successful":true,"id":"1"})";

// Each Latin-1 byte as one UTF-16LE unit.
std::string utf16le(const std::string& latin1) {
    // Latin-1 bytes equal the first 256 code points, so a zero high byte is enough: E9 becomes E9
    // 00. The braces build a string of these two characters, whereas parentheses would mean a
    // count and a fill character.
    std::string out;
    for (const char byte : latin1) out += std::string{byte, '\0'};
    return out;
}

// The body is sent as given, so a row is free to name a charset that its bytes do not fit.
Fault answer(const std::string& body, const std::string& contentType = "application/json;charset=UTF-8") {
    return Fault::respond(200, body, {{"Content-Type", contentType}});
}

class NotificationClientSecure : public NotificationClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NotificationClientSecure, HandshakesConnectsSubscribesAndDeliversTheEventsOfTheHeldConnect) {
    const bool secure = GetParam();
    const std::string subscription = subscriptionId();
    auto client = newClient(secure, subscription);
    {
        ClientLoop loop(client);
        // By now the fifth message, the held connect, has arrived, so the snapshot taken next
        // holds the complete opening sequence.
        ASSERT_TRUE(waitForHeldConnect(secure));
        const auto messages = posted(secure);
        ASSERT_EQ(kinds(secure), (std::vector<std::string>{"handshake", "connect", "subscribe", "connect", "connect"}));
        const std::string clientId = member(messages[1].body, "clientId");
        EXPECT_EQ(clientId.size(), 24u);
        // Compared as exact text, including the space before the closing brace. A change in the
        // order of members or in spacing fails here even if the JSON means the same.
        EXPECT_EQ(messages[0].body,
                  R"([{"version":"1.0","minimumVersion":"0.9","channel":"/meta/handshake","id":"0" }])");
        // Messages 1, 3 and 4 are the connects, and each index is also the expected id. Id 0 went
        // to the handshake and id 2 to the subscribe.
        for (const int index : {1, 3, 4}) {
            EXPECT_EQ(messages[index].body, R"([{"channel":"/meta/connect","id":")" + std::to_string(index) +
                                                R"(","clientId":")" + clientId +
                                                R"(","connectionType":"long-polling"}])");
        }
        EXPECT_EQ(messages[2].body, R"([{"channel":"/meta/subscribe","id":"2","subscription":"/vmrest/mailbox/)" +
                                        subscription + R"(","clientId":")" + clientId + R"("}])");
        for (const auto& request : channelServer(secure).requests()) {
            EXPECT_EQ(request.header("Content-Type"), "application/json;charset=UTF-8");
            EXPECT_EQ(request.method, "POST");
        }
        // The first handshake goes out without cookies.
        EXPECT_EQ(messages[0].cookies, "");
        EXPECT_EQ(observer->started, 1);

        const std::string id = server->addMessage("alice", devserver::voiceMessage("Hello", {"Bob", "bob@vm.test"}));
        // The new message releases the held connect, which delivers the event, and the client then
        // posts a sixth message to poll again. Waiting for both shows that the loop went on after
        // the delivery.
        ASSERT_TRUE(waitUntil([&] { return observer->eventsSoFar().size() == 1 && postedCount(secure) == 6; }));
        EXPECT_EQ(messageIds(observer->eventsSoFar()[0]), std::vector<std::string>{id});
        EXPECT_NE(observer->eventsSoFar()[0].find(R"("EventType":"NEW_MESSAGE")"), std::string::npos);
        EXPECT_EQ(observer->started, 1);
        EXPECT_EQ(observer->failureCount(), 0u);
        client->stopNotification();
    }
    EXPECT_TRUE(server->refusals().empty());
}

// Bool() runs the test with false and then true, which name the plain and the TLS instance.
INSTANTIATE_TEST_SUITE_P(OverHttpsAndHttp, NotificationClientSecure, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST_F(NotificationClientTest, ReadsEachAnswerInTheCharsetOfItsContentType) {
    // Byte 80 is the euro sign in windows-1252, so these 2000 bytes become 6000 in UTF-8. A buffer
    // of twice the input would not hold them.
    const std::string euros(2000, '\x80');
    const struct {
        const char* name;
        std::string contentType;
        std::string body;
        std::vector<std::vector<std::string>> events;
    } rows[] = {
        {"utf8",
         "application/json;charset=UTF-8",
         "[" + eventElement(R"({"MsgId":"caf\u00e9"})") + "," + kConnected + "]",
         {{"caf\u00e9"}}},
        {"latin1",
         "application/json; charset=ISO-8859-1",
         "[" + eventElement("{\"MsgId\":\"caf\xE9\"}") + "," + kConnected + "]",
         {{"caf\u00e9"}}},
        {"no charset",
         "text/plain",
         "[" + eventElement(R"({"MsgId":"caf\u00e9"})") + "," + kConnected + "]",
         {{"caf\u00e9"}}},
        {"unknown charset",
         "application/json; charset=x-unheard-of",
         "[" + eventElement(R"({"MsgId":"plain"})") + "," + kConnected + "]",
         {{"plain"}}},
        // Three bytes of UTF-8 for each byte received: more than twice the answer.
        {"windows-1252",
         "application/json; charset=windows-1252",
         "[" + eventElement("{\"MsgId\":\"" + euros + "\"}") + "," + kConnected + "]",
         {{[] {
             std::string out;
             for (int i = 0; i < 2000; ++i) out += "\u20ac";
             return out;
         }()}}},
        {"utf16",
         "application/json; charset=UTF-16LE",
         utf16le("[" + eventElement("{\"MsgId\":\"caf\xE9\"}") + "," + kConnected + "]"),
         {{"caf\u00e9"}}},
        // Events reach the observers whole, all message ids of each in order, one array after the other.
        {"two arrays",
         "application/json",
         "[" + eventElement(R"({"MsgId":"m1"},{"MsgId":"m2"})") + "," + eventElement(R"({"MsgId":"m3"})") + "]\n[" +
             kConnected + "]",
         {{"m1", "m2"}, {"m3"}}},
        {"cr lf", "application/json", std::string("[") + kConnected + "]\r\n", {}},
        // The empty piece after a lone line feed does not parse, which takes nothing from the success before it.
        {"lone lf", "application/json", std::string("[") + kConnected + "]\n", {}},
        {"advice after success",
         "application/json",
         std::string("[") + kConnected + R"(,{"successful":false,"advice":{"reconnect":"none"}}])",
         {}},
    };
    const std::string subscription = subscriptionId();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The wait below expects exactly five messages, so those of the row before must not count.
        server->clearRequests();
        auto rowObserver = std::make_shared<RecordingClientObserver>();
        // The fault answers the first connect. The subscribe and the connects after it reach the
        // real server, which knows this client from its handshake.
        server->cometdPlain().addFault("POST", "/vmevents/cometd/connect", answer(row.body, row.contentType));
        auto client = newClient(false, subscription, rowObserver);
        {
            ClientLoop loop(client);
            // The connect succeeded: the client went on to subscribe and poll. The stop waits for the held connect
            // to reach the server, which would otherwise take it after the next row's fault.
            ASSERT_TRUE(waitUntil([&] { return rowObserver->started == 1 && postedCount(false) == 5; }));
            client->stopNotification();
        }
        // The loop's thread has been joined, so no further event can arrive while the list is
        // compared.
        std::vector<std::vector<std::string>> events;
        for (const auto& event : rowObserver->eventsSoFar()) events.push_back(messageIds(event));
        EXPECT_EQ(events, row.events);
    }
}

TEST_F(NotificationClientTest, MalformedEmptyOrHostileAnswersEndTheLoopWithAnError) {
    // Which text appears depends on how far the reading got: noAnswer for a body of fewer than two
    // bytes, noPolling for a longer one that yields neither a success nor usable advice.
    const std::string noAnswer = "http.ErrorDomain 6 Got back invalid (empty?) response from server.";
    const std::string noPolling = "http.ErrorDomain 6 Cannot connect to server for long polling";
    // Success counts only as the JSON value true, and advice only with a known reconnect text and
    // a number other than 0 as interval. The row with events alone still delivers its event before
    // the loop fails, hence its 1. The last row appends a single byte to a complete UTF-16 answer,
    // which spoils the whole of it.
    const struct {
        const char* name;
        std::string body;
        std::string contentType;
        std::string error;
        int events;
    } rows[] = {
        {"empty", "", "application/json", noAnswer, 0},
        {"one byte", "[", "application/json", noAnswer, 0},
        {"unterminated", "[{", "application/json", noPolling, 0},
        {"not an array", R"({"successful":true})", "application/json", noPolling, 0},
        {"no objects", R"([1,"x",null,[],{"successful":null}])", "application/json", noPolling, 0},
        {"success as text", R"([{"successful":"true"}])", "application/json", noPolling, 0},
        {"events only", "[" + eventElement(R"({"MsgId":"m1"})") + "]", "application/json", noPolling, 1},
        {"no advice", R"([{"successful":false}])", "application/json", noPolling, 0},
        {"advice not an object", R"([{"successful":false,"advice":"retry"}])", "application/json", noPolling, 0},
        {"reconnect not a text", R"([{"successful":false,"advice":{"reconnect":7,"interval":1000}}])",
         "application/json", noPolling, 0},
        {"unknown advice", R"([{"successful":false,"advice":{"reconnect":"none","interval":1000}}])",
         "application/json", noPolling, 0},
        {"interval 0", R"([{"successful":false,"advice":{"reconnect":"retry","interval":0}}])", "application/json",
         noPolling, 0},
        {"interval not a number", R"([{"successful":false,"advice":{"reconnect":"retry","interval":"soon"}}])",
         "application/json", noPolling, 0},
        {"nested past the parser's depth", std::string(100000, '['), "application/json", noPolling, 0},
        {"invalid utf-8", "[{\"successful\":true,\"x\":\"\xFF\"}]", "application/json;charset=UTF-8", noPolling, 0},
        {"half a utf-16 unit", utf16le(std::string("[") + kConnected + "]") + "[", "application/json; charset=UTF-16LE",
         noPolling, 0},
    };
    const std::string subscription = subscriptionId();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearRequests();
        auto rowObserver = std::make_shared<RecordingClientObserver>();
        server->cometdPlain().addFault("POST", "/vmevents/cometd/connect", answer(row.body, row.contentType));
        // The loop ends on this thread: the failure is final.
        newClient(false, subscription, rowObserver)->startNotification();
        // Two messages and no more: the refused connect was followed by neither a subscribe nor
        // another attempt.
        EXPECT_EQ(kinds(false), (std::vector<std::string>{"handshake", "connect"}));
        ASSERT_EQ(rowObserver->failureCount(), 1u);
        EXPECT_EQ(text(rowObserver->lastFailure()), row.error);
        // What was too short to read stays as the last body; an answer that was read leaves none.
        EXPECT_EQ(rowObserver->failureBodies.get()[0], row.body.size() < 2 ? row.body : "<none>");
        EXPECT_EQ(rowObserver->eventsSoFar().size(), static_cast<std::size_t>(row.events));
        EXPECT_EQ(rowObserver->started, 0);
    }
    // No retry was armed: time passing sends nothing more.
    server->clearRequests();
    // The intervals in the rows are at most 1000 ms, so three seconds would bring out a retry that
    // had been armed.
    zyn::ClockControl::advance(std::chrono::seconds(3));
    EXPECT_EQ(postedCount(false), 0u);
    EXPECT_EQ(countThreads("timerHandler"), 0);
}

TEST_F(NotificationClientTest, RecordsTheErrorOfEachRefusingStatus) {
    // The two rows with 403 differ by one line feed. The policy text counts as a whole body, so
    // with anything after it the answer is an ordinary 403 and gives code 2 instead of 21.
    const struct {
        int status;
        std::string body;
        std::string error;
    } rows[] = {
        {302, "", "http.ErrorDomain 11 HTTP Redirection error 302"},
        {400, "", "http.ErrorDomain 8 HTTP connection got response code: 400 ."},
        {401, "", "http.ErrorDomain 1 Authentication failed. Invalid username or password ."},
        {403, "DisabledByOvixPolicy", "http.ErrorDomain 21 HTTP service not enabled by Ovix Policy."},
        {403, "DisabledByOvixPolicy\n",
         "http.ErrorDomain 2 Authentication failed. 403 Authorization Forbidden .Password must change. "},
        {404, "", "http.ErrorDomain 7 HTTP connection got response code: 404 ."},
        {408, "", "http.ErrorDomain 3 HTTP connection got response code: 408 ."},
        {418, "", "http.ErrorDomain 10 HTTP Client error 418"},
        {503, "", "http.ErrorDomain 9 HTTP Server error 503"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        auto rowObserver = std::make_shared<RecordingClientObserver>();
        server->cometdPlain().addFault("POST", "/vmevents/cometd/handshake", Fault::respond(row.status, row.body));
        // The handshake is refused before a subscription is needed, so any channel name will do.
        // The loop ends on this thread, and the failure can be read at once.
        newClient(false, "s", rowObserver)->startNotification();
        ASSERT_EQ(rowObserver->startFailureCount(), 1u);
        EXPECT_EQ(text(rowObserver->lastStartFailure()), row.error);
    }

    // A failed connect hands over the body of the error page.
    server->cometdPlain().addFault("POST", "/vmevents/cometd/connect", Fault::respond(500, "<html>down</html>"));
    // Here the handshake gets its normal answer, so the error of the connect comes as a
    // notification failure, the callback that also carries a body.
    auto rowObserver = std::make_shared<RecordingClientObserver>();
    newClient(false, "s", rowObserver)->startNotification();
    ASSERT_EQ(rowObserver->failureCount(), 1u);
    EXPECT_EQ(text(rowObserver->lastFailure()), "http.ErrorDomain 9 HTTP Server error 500");
    EXPECT_EQ(rowObserver->failureBodies.get()[0], "<html>down</html>");
}

TEST_F(NotificationClientTest, RetriesAsAdvisedOnTheAdvancedClockOnARetryThread) {
    const std::string success = std::string("[") + kConnected + "]";
    // The quiet time stays one second below the advised interval: 4 for 5000 ms, 1 for 2000 ms.
    // The list in then shows where the client resumes: a retry repeats the connect and subscribes
    // only if that had not happened yet, while handshake advice starts again from the top.
    const struct {
        const char* name;
        bool subscribedFirst;  // the advice answers the connect after the subscribe
        std::string advice;
        int quietSeconds;  // the retry waits at least this long
        std::vector<std::string> then;
    } rows[] = {
        {"retry before subscribing",
         false,
         R"({"reconnect":"retry","interval":5000})",
         4,
         {"connect", "subscribe", "connect", "connect"}},
        {"retry while subscribed", true, R"({"reconnect":"retry","interval":5000})", 4, {"connect", "connect"}},
        {"handshake",
         true,
         R"({"reconnect":"handshake","interval":2000})",
         1,
         {"handshake", "connect", "subscribe", "connect", "connect"}},
        // Not at once, however hostile the interval: the retry timer counts whole seconds.
        {"negative interval",
         false,
         R"({"reconnect":"retry","interval":-5})",
         0,
         {"connect", "subscribe", "connect", "connect"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string subscription = subscriptionId();
        server->clearRequests();
        auto rowObserver = std::make_shared<RecordingClientObserver>();
        auto& channel = server->cometdPlain();
        // Faults are used in the order they were added, so the success must be queued first for
        // the advice to meet the connect after the subscribe.
        if (row.subscribedFirst) channel.addFault("POST", "/vmevents/cometd/connect", answer(success));
        channel.addFault("POST", "/vmevents/cometd/connect",
                         answer(R"([{"channel":"/meta/connect","successful":false,"advice":)" + row.advice + "}]"));
        auto client = newClient(false, subscription, rowObserver);
        // The loop ends where it armed the retry, and tells nobody.
        client->startNotification();
        // This is 2 when the advice answered the first connect and 4 when it came after the
        // subscribe.
        const std::size_t before = postedCount(false);
        EXPECT_EQ(rowObserver->failureCount() + rowObserver->startFailureCount(), 0u);
        EXPECT_EQ(countThreads("timerHandler"), 0);
        // Part of the interval passes first. A retry that ignored the advice and fired early would
        // show up as an extra message.
        zyn::ClockControl::advance(std::chrono::seconds(row.quietSeconds));
        EXPECT_EQ(postedCount(false), before);

        ASSERT_TRUE(advanceUntil([&] { return rowObserver->started == 1; }));
        // The start is reported before the last connect is posted, so the count needs a wait of
        // its own.
        ASSERT_TRUE(waitUntil([&] { return postedCount(false) == before + row.then.size(); }));
        const auto all = kinds(false);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.then);
        // startNotification returned long ago, so the loop now runs on the timer's thread and
        // calls the observer from there.
        EXPECT_EQ(rowObserver->startThreads.get(), std::vector<std::string>{"timerHandler"});
        // The ids count on across the retry; a new handshake brings a new client id.
        const auto messages = posted(false);
        // In the handshake row before is 4, and the second handshake carries id "4": a new
        // handshake does not reset the count.
        EXPECT_EQ(member(messages[before].body, "id"), std::to_string(before));
        if (row.then.front() == "handshake") {
            // A handshake carries no client id, so the connects that follow the two handshakes are
            // compared.
            EXPECT_NE(member(messages[before + 1].body, "clientId"), member(messages[1].body, "clientId"));
        }
        client->stopNotification();
        // No ClientLoop joins the retry thread. Waiting for its end makes the failure count final
        // and keeps this row's client out of the next row.
        ASSERT_TRUE(waitUntil([] { return countThreads("timerHandler") == 0; }));
        EXPECT_EQ(rowObserver->failureCount(), 1u);  // the cancelled poll
    }
}

TEST_F(NotificationClientTest, SubscribesAgainOnTheNewChannelOnceTheHeldConnectReturns) {
    auto client = newClient(false, subscriptionId());
    ClientLoop loop(client);
    ASSERT_TRUE(waitForHeldConnect(false));
    const std::string renewed = subscriptionId();
    // Set while the loop is blocked in its held connect, channel first, so that the loop cannot
    // see the flag together with the old channel.
    client->setSubscriptionChannel(renewed);
    client->setResubscribe(true);
    // Raising the flag does not break off the held connect. This event makes it return, and the
    // loop then finds the flag.
    server->announce("alice", "m1", "NEW_MESSAGE");
    // The server answers the first connect after a subscribe at once, and holds the one after it.
    ASSERT_TRUE(waitUntil([&] { return observer->renewed == 1 && postedCount(false) == 8; }));
    const auto messages = posted(false);
    EXPECT_EQ(kinds(false), (std::vector<std::string>{"handshake", "connect", "subscribe", "connect", "connect",
                                                      "subscribe", "connect", "connect"}));
    // The setter takes the bare id, and the client puts the mailbox path in front of it.
    EXPECT_EQ(member(messages[5].body, "subscription"), kMailbox + renewed);
    EXPECT_EQ(member(messages[5].body, "id"), "5");
    EXPECT_EQ(observer->eventsSoFar().size(), 1u);
    // A renewed subscription has a callback of its own and does not count as another start.
    EXPECT_EQ(observer->started, 1);
    client->stopNotification();
}

TEST_F(NotificationClientTest, WritesTheServersTextsIntoMessagesAsJsonStringText) {
    // A quote, a backslash, a slash, a control byte and a two-byte UTF-8 letter: the client must
    // decode these from the handshake's answer and encode them again in what it sends.
    const std::string clientId = "a\"b\\c/\x01\xC3\xA9";
    const std::string subscription = "x\"y\\z\n";
    auto& channel = server->cometdPlain();
    channel.addFault(
        "POST", "/vmevents/cometd/handshake",
        answer(R"([{"channel":"/meta/handshake","successful":true,"id":"0","clientId":"a\"b\\c\/\u0001é"}])"));
    // The server did not issue this client id, so the connect and the subscribe also need prepared
    // answers to get this far.
    channel.addFault("POST", "/vmevents/cometd/connect", answer(std::string("[") + kConnected + "]"));
    channel.addFault("POST", "/vmevents/cometd/subscribe", answer(R"([{"successful":true}])"));
    auto client = newClient(false, "old");
    // Replaces the channel given to the constructor before the start, so the first subscribe
    // already uses it.
    client->setSubscriptionChannel(subscription);
    // The server knows no such client, so the next connect ends the loop.
    client->startNotification();
    const auto messages = posted(false);
    ASSERT_EQ(kinds(false), (std::vector<std::string>{"handshake", "connect", "subscribe", "connect"}));
    // Starts at 1 because the handshake has no client id yet. member() parses the body, so this
    // checks that the id survives the round trip, whichever escapes were chosen.
    for (std::size_t index = 1; index < messages.size(); ++index) {
        EXPECT_EQ(member(messages[index].body, "clientId"), clientId) << messages[index].body;
    }
    EXPECT_EQ(member(messages[2].body, "subscription"), kMailbox + subscription);
    EXPECT_EQ(messages[2].body, R"([{"channel":"/meta/subscribe","id":"2","subscription":"/vmrest/mailbox/x\"y\\z\n",)"
                                R"("clientId":"a\"b\\c/\u0001é"}])");
}

TEST_F(NotificationClientTest, TwoClientsAtOnceEachReadTheirOwnAnswers) {
    auto bobObserver = std::make_shared<RecordingClientObserver>();
    auto alice = newClient(true, subscriptionId("alice", "alice-pw"));
    auto bob = newClient(false, subscriptionId("bob", "bob-pw"), bobObserver);
    {
        ClientLoop aliceLoop(alice);
        ClientLoop bobLoop(bob);
        // Both must be subscribed before a message is added.
        ASSERT_TRUE(waitUntil([&] { return observer->started == 1 && bobObserver->started == 1; }));
        const std::string forAlice = server->addMessage("alice", devserver::voiceMessage("A", {"X", "x@vm.test"}));
        const std::string forBob = server->addMessage("bob", devserver::voiceMessage("B", {"X", "x@vm.test"}));
        // The sum would also be 2 if one observer had received both events. In that case at(0) on
        // the other throws and the test fails.
        ASSERT_TRUE(waitUntil([&] { return observer->eventsSoFar().size() + bobObserver->eventsSoFar().size() == 2; }));
        EXPECT_EQ(messageIds(observer->eventsSoFar().at(0)), std::vector<std::string>{forAlice});
        EXPECT_EQ(messageIds(bobObserver->eventsSoFar().at(0)), std::vector<std::string>{forBob});
        alice->stopNotification();
        bob->stopNotification();
    }
}

TEST_F(NotificationClientTest, ChecksTheCertificateAgainstThePeerNameOnlyWhenAsked) {
    const struct {
        const char* peerName;
        bool verify;
        std::string startFailure;
    } rows[] = {
        {kHost, true, "<none>"},
        {"elsewhere.test", false, "<none>"},
        {"elsewhere.test", true,
         "httpClient.ErrorDomain 6  Http operation error(CertificateInvalid (6)) :CertificateInvalid (6)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.peerName) + (row.verify ? " verified" : ""));
        auto rowObserver = std::make_shared<RecordingClientObserver>();
        // By address, as the session connects when sign-in resolved the server's name.
        auto client = std::make_shared<zyn::NotificationClient>(channelUrl(true, "127.0.0.1"), "/vmrest/mailbox/s",
                                                                row.peerName, serverCookie, true, row.verify);
        client->addObserver(rowObserver);
        // Ends the loop at the first connect, so startNotification returns here even when the
        // certificate is accepted.
        server->cometdSecure().addFault("POST", "/vmevents/cometd/connect", answer(R"([{"successful":false}])"));
        client->startNotification();
        EXPECT_EQ(text(rowObserver->lastStartFailure()), row.startFailure);
        // An accepted certificate leads to that refused connect and one failure. A rejected one
        // fails the handshake, so no connect follows and this count stays 0.
        EXPECT_EQ(rowObserver->failureCount(), row.startFailure == "<none>" ? 1u : 0u);
    }
}

}  // namespace
}  // namespace test
