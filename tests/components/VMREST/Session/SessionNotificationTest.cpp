/*
 * Starts a session's notification channel against the test server and checks it from three sides:
 * the requests the server received, the answers kept in the session file, and the callbacks
 * gathered in the recorder. Where the channel should run, the start goes on a ChannelThread,
 * because it does not return while the channel polls, and a connect held at the server is the sign
 * that the channel is up. Where the start should fail, startNotification is called directly and
 * returns by itself. Server settings and faults are set before the start that is to meet them. A
 * second sign-in gets a new timer manager before its session is made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SessionNotificationFixture.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionStorage.h"

// The session starts its notification channel over HTTPS or HTTP, and hands on the server's events.
namespace test {
namespace {

using devserver::Fault;
using zyn::ErrorPtr;
using zyn::TimerType;
using zyn::ZynVMRESTEventType;
using Capability = zyn::VMRESTSessionStorage::SSLCapability;

// The parameter is the server's answer to the probe: true for a channel over HTTPS, false for one
// over HTTP.
class SessionNotificationSecure : public SessionNotificationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionNotificationSecure, StartsWhereTheProbeSaysAndHandsOnTheServersEvents) {
    const bool secure = GetParam();
    server->setSslNotifications(secure);
    const auto session = channelSession();
    // Declared after the session, so it is destroyed first, while this reference to the session
    // still exists.
    ChannelThread thread(session);
    ASSERT_TRUE(waitForHeldConnect(secure)) << refusals();
    // The channel of the other scheme has seen nothing, so the start followed the probe's answer
    // and did not try both.
    EXPECT_TRUE(channel(!secure).requests().empty());
    EXPECT_EQ(requestsTo("/vmrest/sslconnectioncheck").size(), 1u);
    EXPECT_EQ(mailboxRequests("requestnotification"), 1u);
    const std::string id = session->getSubscriptionId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(subscribedChannels(secure), std::vector<std::string>{kMailbox + id});
    // The answers are kept for the next start.
    {
        const zyn::VMRESTSessionStorage file(sessionFile());
        // A negative answer is kept too, as NoSSL. That differs from Unknown, which stands when no
        // answer was had, and it lets the next start skip the probe.
        EXPECT_EQ(file.getSSLCapability(), secure ? Capability::SSL : Capability::NoSSL);
        std::string cached;
        EXPECT_TRUE(file.getValidSubscriptionID(cached));
        EXPECT_EQ(cached, id);
    }
    // The subscription is renewed a day before it ends.
    ASSERT_TRUE(waitUntil([&] { return timers->hasTimer(TimerType::SubscriptionRenewal); }));
    // The interval is in seconds: 82800 is 23 hours.
    EXPECT_EQ(timers->getInterval(TimerType::SubscriptionRenewal), 82800);

    const std::string message = server->addMessage("alice", devserver::voiceMessage("Hello", {"Bob", "bob@vm.test"}));
    // Each change waits for the update of the one before, so the order of the three updates below
    // is fixed.
    ASSERT_TRUE(waitUntil([&] { return recorder->updatesSoFar().size() == 1; }));
    server->markRead("alice", message);
    ASSERT_TRUE(waitUntil([&] { return recorder->updatesSoFar().size() == 2; }));
    server->deleteMessage("alice", message);
    ASSERT_TRUE(waitUntil([&] { return recorder->updatesSoFar().size() == 3; }));
    EXPECT_EQ(recorder->updatesSoFar(), (std::vector<Update>{{message, ZynVMRESTEventType::ZynVMRESTNewMessage},
                                                             {message, ZynVMRESTEventType::ZynVMRESTSavedMessage},
                                                             {message, ZynVMRESTEventType::ZynVMRESTDeletedMessage}}));
    for (const auto* reported : recorder->sessions.get()) EXPECT_EQ(reported, session.get());
    // The long poll connects again after each event, but the start is reported once, not per
    // connect.
    EXPECT_EQ(recorder->started, 1);
    EXPECT_TRUE(recorder->failures.get().empty());
    EXPECT_TRUE(server->refusals().empty()) << refusals();
}

INSTANTIATE_TEST_SUITE_P(OverHttpsAndHttp, SessionNotificationSecure, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST_F(SessionNotificationTest, StartsFromTheSessionFilesAnswersNextTime) {
    // The first start has to keep NoSSL, so that the kept answer and the server's later offer of
    // HTTPS disagree.
    server->setSslNotifications(false);
    std::string id;
    {
        const auto first = channelSession();
        ChannelThread thread(first);
        ASSERT_TRUE(waitForHeldConnect(false));
        id = first->getSubscriptionId();
    }
    // The next sign-in, with a new source and so a new timer manager; the server would now offer HTTPS.
    timers = std::make_shared<zyn::VMTimerManager>();
    recorder = std::make_shared<ChannelRecorder>();
    server->setSslNotifications(true);
    // The counts below then cover the second start alone; the first one did send a probe and a
    // subscription request.
    server->clearRequests();
    const auto second = channelSession();
    ChannelThread thread(second);
    ASSERT_TRUE(waitForHeldConnect(false)) << refusals();
    EXPECT_TRUE(requestsTo("/vmrest/sslconnectioncheck").empty());
    EXPECT_EQ(mailboxRequests("requestnotification"), 0u);
    // The same id with no request for one means that it came from the session file.
    EXPECT_EQ(second->getSubscriptionId(), id);
    EXPECT_EQ(subscribedChannels(false), std::vector<std::string>{kMailbox + id});
    EXPECT_TRUE(channel(true).requests().empty());
}

// A 404 or a page that is not the probe's answer counts as "no HTTPS", and the channel runs over
// HTTP. A 500 is different: it fails the start and keeps nothing, as the test of failed starts
// shows.
TEST_F(SessionNotificationTest, FallsBackToHttpWhenTheProbeCannotTell) {
    const struct {
        const char* name;
        Fault answer;
    } rows[] = {
        {"no such check", Fault::respond(404)},
        {"not its answer", Fault::respond(200, "<html>busy</html>", {{"Content-Type", "text/html"}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The round before kept NoSSL in this file. Without the removal the next start would skip
        // the probe and never meet its fault.
        std::filesystem::remove(sessionFile());
        server->clearRequests();
        recorder = std::make_shared<ChannelRecorder>();
        server->rest().addFault("GET", "/vmrest/sslconnectioncheck", row.answer);
        const auto session = channelSession();
        ChannelThread thread(session);
        ASSERT_TRUE(waitForHeldConnect(false)) << refusals();
        EXPECT_TRUE(channel(true).requests().empty());
        EXPECT_TRUE(recorder->startFailures.get().empty());
        // The fallback is kept like a real answer, so a later start from this file goes to HTTP
        // without asking.
        EXPECT_EQ(zyn::VMRESTSessionStorage(sessionFile()).getSSLCapability(), Capability::NoSSL);
    }
}

TEST_F(SessionNotificationTest, KeepsNoAnswerToACheckThatItDidNotMake) {
    {
        // An invalid source asks nothing, and so learns nothing of the server.
        const auto session = channelSession();
        session->setSourceInvalid(true);
        session->startNotification();
        EXPECT_TRUE(requestsTo("/vmrest/sslconnectioncheck").empty());
        // Unknown matters here: a kept NoSSL would hold the next sign-in to HTTP without a probe.
        EXPECT_EQ(zyn::VMRESTSessionStorage(sessionFile()).getSSLCapability(), Capability::Unknown);
        zyn::ErrorPtr error;
        session->logoutAndReturnError(error);
    }
    // The next sign-in asks, and its channel runs over HTTPS.
    timers = std::make_shared<zyn::VMTimerManager>();
    const auto session = channelSession();
    ChannelThread thread(session);
    ASSERT_TRUE(waitForHeldConnect(true)) << refusals();
    EXPECT_EQ(requestsTo("/vmrest/sslconnectioncheck").size(), 1u);
    EXPECT_TRUE(channel(false).requests().empty());
}

// Recovery takes two sign-ins. The first starts on the cached id, is refused and reports a failed
// start; only the second asks for a new subscription.
TEST_F(SessionNotificationTest, AsksForANewSubscriptionOnceTheChannelHasRefusedTheCachedOne) {
    std::string lapsed;
    {
        const auto first = channelSession();
        ChannelThread thread(first);
        ASSERT_TRUE(waitForHeldConnect(true));
        lapsed = first->getSubscriptionId();
    }
    // The server lets the subscription lapse; the next sign-in's channel starts on it from the session file and is
    // refused.
    server->expireSubscriptions();
    // Clearing the requests on each sign-in makes the counts below per sign-in. The session file
    // stays, since it carries the state from one to the next.
    const auto nextSignIn = [&] {
        timers = std::make_shared<zyn::VMTimerManager>();
        recorder = std::make_shared<ChannelRecorder>();
        server->clearRequests();
        return channelSession();
    };
    {
        const auto refused = nextSignIn();
        ChannelThread thread(refused);
        ASSERT_TRUE(waitUntil([&] { return recorder->startFailures.get().size() == 1; })) << refusals();
        // No request for a subscription: this start did use the cached id, so the refusal is of
        // that id.
        EXPECT_EQ(mailboxRequests("requestnotification"), 0u);
    }
    // The one after it asks for a new subscription, and its channel runs on that.
    const auto renewed = nextSignIn();
    ChannelThread thread(renewed);
    ASSERT_TRUE(waitForHeldConnect(true)) << refusals();
    EXPECT_EQ(mailboxRequests("requestnotification"), 1u);
    EXPECT_NE(renewed->getSubscriptionId(), lapsed);
}

// Within one event the last usable MsgId wins: "first" then "last" gives "last". Entries whose
// MsgId is missing or not a string are passed over and do not clear an id already found, so "kept"
// survives the 7, the object without an id and the bare 3.
TEST_F(SessionNotificationTest, HandsOnEachEventWithTheLastMessageIdItNames) {
    // The first connect's answer: events of every shape, then the connect's own success.
    const std::string events[] = {
        R"({"data":{"EventType":"SAVED_MESSAGE","MessageInfo":[{"MsgId":"first"},{"MsgId":"last"}]}})",
        R"({"data":{"EventType":"NEW_MESSAGE","MessageInfo":[{"MsgId":"kept"},{"MsgId":7},{"Other":"x"},3]}})",
        R"({"data":{"MessageInfo":[{"MsgId":"untyped"}]}})",
        R"({"data":{"EventType":"SOMETHING_ELSE","MessageInfo":[{"MsgId":"odd"}]}})",
        R"({"data":{"EventType":"UNREAD_MESSAGE","MessageInfo":[{"MsgId":"../x?y#z"}]}})",
        // Nothing to hand on in these.
        R"({"data":{"EventType":"NEW_MESSAGE","MessageInfo":[{"Other":"x"}]}})",
        R"({"data":{"EventType":"NEW_MESSAGE","MessageInfo":{"MsgId":"not-a-list"}}})",
        R"({"data":{"EventType":"NEW_MESSAGE"}})",
        R"({"data":"text"})",
        R"({"channel":"/vmrest/mailbox/x","MessageInfo":[{"MsgId":"no-data"}]})",
    };
    // Each event is followed by a comma and the connect's success closes the list, which keeps the
    // JSON valid.
    std::string answer = "[";
    for (const auto& event : events) answer += event + ",";
    answer += R"({"channel":"/meta/connect","successful":true}])";
    // The fault answers one connect only; the next one reaches the server's own long poll and is
    // held, which the wait below relies on.
    channel(true).addFault("POST", "/vmevents/cometd/connect", Fault::respond(200, answer));

    const auto session = channelSession();
    ChannelThread thread(session);
    ASSERT_TRUE(waitForHeldConnect(true));
    // Ten events give five updates. A missing or unfamiliar EventType is still handed on, as an
    // unknown event, while an event without a usable id is dropped and does not end the channel.
    EXPECT_EQ(recorder->updatesSoFar(),
              (std::vector<Update>{{"last", ZynVMRESTEventType::ZynVMRESTSavedMessage},
                                   {"kept", ZynVMRESTEventType::ZynVMRESTNewMessage},
                                   {"untyped", ZynVMRESTEventType::ZynVMRESTUnknownEvent},
                                   {"odd", ZynVMRESTEventType::ZynVMRESTUnknownEvent},
                                   {"../x?y#z", ZynVMRESTEventType::ZynVMRESTUnreadMessage}}));
    // The id goes on as the server sent it; the request that fetches the message escapes it.
    ErrorPtr error;
    // Only the request's path is of interest, so the error is not looked at.
    session->getMessage("../x?y#z", error);
    ASSERT_EQ(requestsTo("/vmrest/messages/").size(), 1u);
    // The slash, question mark and hash become %2F, %3F and %23, so the id stays one path segment
    // and starts no query or fragment.
    EXPECT_EQ(requestsTo("/vmrest/messages/")[0].path, "/vmrest/messages/..%2Fx%3Fy%23z");
}

TEST_F(SessionNotificationTest, ReportsAFailedStartAndMakesNoClient) {
    const struct {
        const char* name;
        const char* method;
        const char* path;
        Fault fault;
        // Empty: no observer hears of it.
        std::string error;
        // Shows how far the start came: Unknown when the probe itself failed, SSL when the probe
        // was answered and a later step failed. The probe's answer is kept even though the start
        // fails.
        Capability capability;
    } rows[] = {
        {"the probe fails", "GET", "/vmrest/sslconnectioncheck", Fault::respond(500), "vmrest.ErrorDomain 4",
         Capability::Unknown},
        {"the subscription request fails", "POST", "/vmrest/mailbox", Fault::respond(500), "vmrest.ErrorDomain 4",
         Capability::SSL},
        {"the subscription id is empty", "POST", "/vmrest/mailbox", Fault::respond(200, ""), "", Capability::SSL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own probe and subscription request, so nothing may be left in the
        // file from the row before.
        std::filesystem::remove(sessionFile());
        recorder = std::make_shared<ChannelRecorder>();
        server->rest().addFault(row.method, row.path, row.fault);
        const auto session = channelSession();
        // It returns by itself: there is no channel to wait in.
        session->startNotification();
        const auto failures = recorder->startFailures.get();
        // An empty subscription id ends the start quietly, with no failure reported.
        if (row.error.empty()) {
            EXPECT_TRUE(failures.empty());
        } else {
            ASSERT_EQ(failures.size(), 1u);
            // Only the start of the text is compared, so a row may give just the domain and code.
            EXPECT_EQ(text(failures[0]).substr(0, row.error.size()), row.error) << text(failures[0]);
        }
        EXPECT_EQ(channelRequests(), 0u);
        const zyn::VMRESTSessionStorage file(sessionFile());
        EXPECT_EQ(file.getSSLCapability(), row.capability);
        std::string cached;
        // The empty id is not cached as a valid one either.
        EXPECT_FALSE(file.getValidSubscriptionID(cached));
        ErrorPtr error;
        session->logoutAndReturnError(error);
    }
}

// Advice to retry with an interval of 0 ends the channel just as an answer without advice does;
// the advice tests use 5000, which leads to a retry.
TEST_F(SessionNotificationTest, ReportsAFailedLongPollAndStopsItsTimers) {
    const struct {
        const char* name;
        Fault answer;
        std::string error;
    } rows[] = {
        {"empty", Fault::respond(200, ""), "vmrest.ErrorDomain 12 Got back invalid (empty?) response from server."},
        {"not JSON", Fault::respond(200, "<html>"), "vmrest.ErrorDomain 12 Cannot connect to server for long polling"},
        {"not an array", Fault::respond(200, R"({"successful":true})"),
         "vmrest.ErrorDomain 12 Cannot connect to server for long polling"},
        {"retry at once", Fault::respond(200, R"([{"successful":false,"advice":{"reconnect":"retry","interval":0}}])"),
         "vmrest.ErrorDomain 12 Cannot connect to server for long polling"},
        {"no advice", Fault::respond(200, R"([{"successful":false}])"),
         "vmrest.ErrorDomain 12 Cannot connect to server for long polling"},
        {"server error", Fault::respond(503), "vmrest.ErrorDomain 4 HTTP Server error 503"},
        {"server error details",
         Fault::respond(500, devserver::VoicemailServer::errorDetails("MESSAGE_ERROR", "no mailbox"),
                        {{"Content-Type", "application/xml"}}),
         "vmrest.ErrorDomain 23 MESSAGE_ERROR : no mailbox"},
        {"refused by policy", Fault::respond(403, "DisabledByOvixPolicy"),
         "vmrest.ErrorDomain 40 HTTP service not enabled by Ovix Policy."},
        {"cut short", Fault::cutBody(5), "vmrest.ErrorDomain 10"},
    };
    // One session serves all rows, so this also shows that a failed channel can be started again,
    // with a new handshake each time.
    const auto session = channelSession();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearRequests();
        // The session already reports to this recorder, so its list is emptied and the recorder is
        // not replaced.
        recorder->failures.set({});
        channel(true).addFault("POST", "/vmevents/cometd/connect", row.answer);
        // The failed connect ends the channel: the start returns, with nothing retried.
        session->startNotification();
        const auto failures = recorder->failures.get();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(text(failures[0]).substr(0, row.error.size()), row.error) << text(failures[0]);
        // The first connect fails, so no subscribe follows, and there is no second connect.
        EXPECT_EQ(kinds(true), (std::vector<std::string>{"handshake", "connect"}));
    }
    // Neither the keep-alive nor the renewal fires any more.
    server->clearRequests();
    // 90000 seconds is past the 82800 after which a renewal would be due, so a timer left running
    // would send a request.
    zyn::ClockControl::advance(std::chrono::seconds(90000));
    EXPECT_TRUE(server->rest().requests().empty());
    // No row came past its first connect, so a start was never reported.
    EXPECT_EQ(recorder->started, 0);
}

}  // namespace
}  // namespace test
