#include <atomic>
#include <chrono>
#include <memory>

#include "VoicemailFixture.h"

namespace vmtest {
namespace {

using VoicemailSignIn = VoicemailServerTest;

TEST_F(VoicemailSignIn, BasicCredentialsGiveASessionThatLaterRequestsUse) {
    Session alice(*server, "alice", "alice-pw");
    ASSERT_EQ(alice.signIn.status, 200);
    EXPECT_EQ(first(alice.signIn.body, "/VersionInformation/name"), "vmrest");
    EXPECT_EQ(first(alice.signIn.body, "/VersionInformation/version"), "12.5.1.10000-1");
    EXPECT_FALSE(alice.client.cookie("JSESSIONID").empty());
    EXPECT_FALSE(alice.client.cookie("REQUEST_TOKEN_KEY").empty());
    EXPECT_FALSE(alice.client.cookie("ZRLSERVERIP").empty());
    EXPECT_EQ(server->sessionCount("alice"), 1u);

    const Reply user = alice.get("/vmrest/user");
    ASSERT_EQ(user.status, 200);
    EXPECT_EQ(first(user.body, "/User/DisplayName"), "Alice Archer");
    EXPECT_EQ(first(user.body, "/User/SmtpAddress"), "alice@vm.test");
    EXPECT_EQ(first(user.body, "/User/DtmfAccessId"), users.alice.extension);
    EXPECT_EQ(first(user.body, "/User/ObjectId"), users.alice.objectId);
    EXPECT_TRUE(server->refusals().empty()) << refusalReasons();
}

TEST_F(VoicemailSignIn, RefusesWrongCredentialsWithAChallenge) {
    struct Case {
        const char* name;
        std::string authorization;  // the whole header line
    };
    const Case cases[] = {
        {"wrong password", "Authorization: Basic YWxpY2U6d3Jvbmc="},        // alice:wrong
        {"unknown user", "Authorization: Basic bWFsbG9yeTphbGljZS1wdw=="},  // mallory:alice-pw
        {"not base64", "Authorization: Basic ***"},
        {"unknown token", "Authorization: Bearer not-a-token"},
        {"other scheme", "Authorization: Digest username=alice"},
        {"no credentials", ""},
    };
    Client client(server->caFile());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> headers;
        if (!test.authorization.empty()) headers.push_back(test.authorization);
        const Reply reply = client.request("GET", server->restUrl() + "/vmrest/version", {}, headers);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.all("WWW-Authenticate"), std::vector<std::string>{"Basic realm=\"vmrest\""});
        EXPECT_TRUE(reply.all("Set-Cookie").empty());
    }
    EXPECT_EQ(server->refusals().size(), std::size(cases));
    EXPECT_EQ(server->sessionCount("alice"), 0u);
}

TEST_F(VoicemailSignIn, AcceptsABearerTokenAndCredentialsInLatin1) {
    Client token(server->caFile());
    EXPECT_EQ(
        token.request("GET", server->restUrl() + "/vmrest/version", {}, {"Authorization: Bearer alice-token"}).status,
        200);

    server->addUser({.alias = "d\xc3\xb6ra", .password = "p\xc3\xa4ss"});  // "döra", "päss" in UTF-8
    Client latin1(server->caFile());
    latin1.basic("D\xf6ra", "p\xe4ss");
    EXPECT_EQ(latin1.request("GET", server->restUrl() + "/vmrest/version").status, 200) << refusalReasons();
    Client utf8(server->caFile());
    utf8.basic("d\xf6ra", "p\xc3\xa4ss");
    EXPECT_EQ(utf8.request("GET", server->restUrl() + "/vmrest/version").status, 401);
}

TEST_F(VoicemailSignIn, ChecksBothSessionCookiesOnEveryRequest) {
    Session alice(*server, "alice", "alice-pw");
    const std::string session = alice.client.cookie("JSESSIONID");
    const std::string token = alice.client.cookie("REQUEST_TOKEN_KEY");
    Client bare(server->caFile());
    const std::string url = alice.url("/vmrest/mailbox");
    struct Case {
        const char* name;
        std::string cookies;
        long status;
    };
    const Case cases[] = {
        {"both", "Cookie: JSESSIONID=" + session + "; REQUEST_TOKEN_KEY=" + token, 200},
        {"none", "", 401},
        {"no request token", "Cookie: JSESSIONID=" + session, 401},
        {"another request token", "Cookie: JSESSIONID=" + session + "; REQUEST_TOKEN_KEY=x", 401},
        {"unknown session", "Cookie: JSESSIONID=nope; REQUEST_TOKEN_KEY=" + token, 401},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> headers;
        if (!test.cookies.empty()) headers.push_back(test.cookies);
        EXPECT_EQ(bare.request("GET", url, {}, headers).status, test.status);
    }
}

TEST_F(VoicemailSignIn, ExpiredSessionsAreRefusedUntilTheUserSignsInAgain) {
    Session alice(*server, "alice", "alice-pw");
    Session bob(*server, "bob", "bob-pw");
    const std::string first = alice.client.cookie("JSESSIONID");

    // A version check with a live session and credentials keeps the session: no new cookie value.
    alice.client.basic("alice", "alice-pw");
    ASSERT_EQ(alice.get("/vmrest/version").status, 200);
    alice.client.basic({}, {});
    EXPECT_EQ(alice.client.cookie("JSESSIONID"), first);

    server->expireSessions("alice");
    EXPECT_EQ(alice.get("/vmrest/user").status, 401);
    EXPECT_EQ(bob.get("/vmrest/user").status, 200);
    alice.client.basic("alice", "alice-pw");
    ASSERT_EQ(alice.get("/vmrest/version").status, 200);
    alice.client.basic({}, {});
    EXPECT_NE(alice.client.cookie("JSESSIONID"), first);
    EXPECT_EQ(alice.get("/vmrest/user").status, 200);

    server->expireSessions();
    EXPECT_EQ(bob.get("/vmrest/user").status, 401);
    ASSERT_FALSE(server->refusals().empty());
    EXPECT_EQ(server->refusals().back().reason, "Unauthorized: JSESSIONID names no session (expired or never given)");
}

TEST_F(VoicemailSignIn, SessionsAndSubscriptionsExpireOnTheClockThatTheTestGives) {
    // A clock that moves only when the test says, as the client's does in a test.
    const auto passed = std::make_shared<std::atomic<std::int64_t>>(0);
    auto withClock = options();
    withClock.lifetimeClock = [origin = std::chrono::steady_clock::now(), passed] {
        return origin + std::chrono::seconds(passed->load());
    };
    withClock.sessionLifetime = std::chrono::seconds(100);
    withClock.subscriptionLifetime = std::chrono::seconds(300);
    server->stop();
    start(withClock);

    Session alice(*server, "alice", "alice-pw");
    const auto subscribe = [&] {
        return alice.post("/vmrest/mailbox?method=subscribe", "", "application/xml; charset=utf-8").body;
    };
    const std::string subscription = subscribe();
    // Each request keeps the idle session for its lifetime again, and each renewal the subscription.
    *passed = 99;
    EXPECT_EQ(alice.get("/vmrest/user").status, 200);
    *passed = 198;
    EXPECT_EQ(subscribe(), subscription);
    *passed = 298;
    EXPECT_EQ(alice.get("/vmrest/user").status, 401);
    ASSERT_FALSE(server->refusals().empty());
    EXPECT_EQ(server->refusals().back().reason, "Unauthorized: the session has expired");
    alice.client.basic("alice", "alice-pw");
    ASSERT_EQ(alice.get("/vmrest/version").status, 200);
    alice.client.basic({}, {});
    *passed = 498;
    EXPECT_NE(subscribe(), subscription);
}

TEST_F(VoicemailSignIn, ReportsTheVersionThatATestSets) {
    server->setVersion("vmrest", "8.4.9");
    Session alice(*server, "alice", "alice-pw");
    EXPECT_EQ(first(alice.signIn.body, "/VersionInformation/version"), "8.4.9");
}

TEST_F(VoicemailSignIn, RestartKeepsPortsMailboxesAndSessions) {
    Session alice(*server, "alice", "alice-pw");
    const std::string id = server->addMessage("alice", devserver::voiceMessage("Before", addressOf(users.bob)));
    const devserver::Ports before = server->ports();

    ASSERT_TRUE(server->restart());
    EXPECT_EQ(server->ports().rest, before.rest);
    EXPECT_EQ(server->ports().cometdSecure, before.cometdSecure);
    EXPECT_EQ(server->ports().cometdPlain, before.cometdPlain);
    const Reply inbox = alice.get("/vmrest/mailbox/folders/inbox/messages");
    ASSERT_EQ(inbox.status, 200);
    EXPECT_EQ(xpath(inbox.body, "/Messages/Message/MsgId"), std::vector<std::string>{id});
}

}  // namespace
}  // namespace vmtest
