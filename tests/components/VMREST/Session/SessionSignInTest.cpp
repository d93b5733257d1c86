#include <gtest/gtest.h>

#include <functional>

#include "VMREST/VMRESTSession.h"
#include "coreutils/TimeUtils.h"
#include "runtime/ClockControl.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// Signing in: resolving the server, the refusals before any request, the version check and the cached cookies.
namespace {

using zyn::ErrorPtr;

class SessionSignInTest : public test::VoicemailSessionTest {
protected:
    static std::int32_t now() { return static_cast<std::int32_t>(QorCoreUtils::TimeUtils::getCurrentTimeInSeconds()); }

    static void useEdge(std::shared_ptr<zyn::edge::EdgeCredentials> credentials) {
        auto state = std::make_shared<zyn::edge::SettableEdgeState>();
        state->setEdgeInUse(true);
        state->setEdgeCredentials(std::move(credentials));
        zyn::netutils::EdgeControl::initialize(state);
    }

    // The value of a cookie in a request's Cookie header; empty when absent.
    static std::string cookieIn(const devserver::HttpRequest& request, const std::string& name) {
        const std::string header = "; " + request.header("Cookie") + ";";
        const auto at = header.find("; " + name + "=");
        if (at == std::string::npos) return {};
        const auto start = at + name.size() + 3;
        return header.substr(start, header.find(';', start) - start);
    }
};

TEST_F(SessionSignInTest, SignsInByAddressWithTheUsersPassword) {
    const auto session = signedInSession();
    EXPECT_TRUE(session->isConnected());
    // The URL names the address; the certificate is still checked against the name.
    EXPECT_EQ(session->getHost(), "127.0.0.1");
    EXPECT_EQ(session->getIpAddressType(), 0);
    EXPECT_EQ(session->getServerVersion(), "12.5.1.10000-1");
    EXPECT_FALSE(session->isFailoverDisabled());

    const auto versions = requestsTo("/vmrest/version");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_TRUE(versions[0].tls);
    EXPECT_EQ(versions[0].method, "GET");
    EXPECT_EQ(versions[0].header("Authorization"), "Basic YWxpY2U6YWxpY2UtcHc=");
    EXPECT_FALSE(versions[0].hasHeader("Cookie"));
    EXPECT_EQ(alice->verificationsSoFar(), std::vector<bool>{true});

    // Only the version request carries the password; the others carry the cookies that it was given.
    ErrorPtr error;
    ASSERT_TRUE(session->getUserInfo(error));
    ASSERT_EQ(error, nullptr) << error->getDescription();
    const auto user = requestsTo("/vmrest/user");
    ASSERT_EQ(user.size(), 1u);
    EXPECT_FALSE(user[0].hasHeader("Authorization"));
    EXPECT_FALSE(cookieIn(user[0], "JSESSIONID").empty());
    EXPECT_FALSE(cookieIn(user[0], "REQUEST_TOKEN_KEY").empty());
}

TEST_F(SessionSignInTest, SignsInWithTheTokenUnderSingleSignOn) {
    alice->sso = true;
    alice->setToken("alice-token");
    alice->expiry = now() + 3600;
    const auto session = signedInSession();
    EXPECT_TRUE(session->isConnected());
    const auto versions = requestsTo("/vmrest/version");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].header("Authorization"), "Bearer alice-token");
}

TEST_F(SessionSignInTest, RefusesAsTheCredentialsAndTheServerDemand) {
    struct Case {
        const char* name;
        // Before the session is made.
        std::function<void()> arrange;
        bool loggedOut;
        std::int32_t code;
        std::string description;
        std::size_t versionRequests;
        std::vector<bool> verifications;
    };
    const auto nothing = [] {};
    const Case cases[] = {
        {"terminating", nothing, true, 15, "voicemail in terminate error", 0, {}},
        {"expired OAuth2 token",
         [this] {
             alice->oauth2 = true;
             alice->setToken("t");
             alice->expiry = now();
         },
         false,
         15,
         "SSO token is unverified or expired",
         0,
         {false}},
        {"unverified token",
         [this] {
             alice->sso = true;
             alice->setToken("alice-token");
             alice->expiry = now() + 3600;
             alice->verified = false;
         },
         false,
         15,
         "SSO token is unverified or expired",
         0,
         {}},
        {"expired edge token",
         [] {
             useEdge(std::make_shared<zyn::edge::EdgeCredentials>(
                 zyn::edge::EdgeCredentials{zyn::SecureString("edge"), true, now() - 1}));
         },
         false,
         15,
         "Edge SSO token is unverified or expired under Edge",
         0,
         {}},
        {"authenticate error",
         [this] { alice->authenticateError = true; },
         false,
         1,
         "credentials has authenticate error, stop connecting",
         0,
         {}},
        {"authenticate error under single sign-on",
         [this] {
             alice->sso = true;
             alice->setToken("alice-token");
             alice->expiry = now() + 3600;
             alice->authenticateError = true;
         },
         false,
         38,
         "credentials has authenticate error, stop connecting",
         0,
         {}},
        {"wrong password",
         [this] { alice->setPassword("wrong"); },
         false,
         1,
         "Authentication failed. Invalid username or password.",
         1,
         {false}},
        {"version too low",
         [this] { server->setVersion("vmrest", "8.4.0"); },
         false,
         18,
         "Min Brevan connection version required is 8.5.0. Current version is  8.4.0",
         1,
         {true}},
        {"another protocol",
         [this] { server->setVersion("VMREST", "12.5.1"); },
         false,
         15,
         "VMREST protocol not found for server",
         1,
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alice = std::make_shared<test::TestCredentials>("alice", "alice-pw");
        server->setVersion("vmrest", "12.5.1.10000-1");
        useNoEdge();
        server->clearRequests();
        c.arrange();
        const auto session = newSession();
        ErrorPtr error;
        if (c.loggedOut) session->logoutAndReturnError(error);

        EXPECT_FALSE(session->connectToHost(error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
        EXPECT_EQ(error->getCode(), c.code);
        EXPECT_EQ(error->getDescription(), c.description);
        EXPECT_FALSE(session->isConnected());
        EXPECT_EQ(requestsTo("/vmrest/version").size(), c.versionRequests);
        EXPECT_EQ(alice->verificationsSoFar(), c.verifications);
    }
}

TEST_F(SessionSignInTest, KeepsTheVersionOfAServerThatIsTooOld) {
    server->setVersion("vmrest", "8.4.0");
    const auto session = newSession();
    ErrorPtr error;
    EXPECT_FALSE(session->connectToHost(error));
    EXPECT_EQ(session->getServerVersion(), "8.4.0");
}

TEST_F(SessionSignInTest, MarksTheCredentialsAfterAWrongPassword) {
    alice->setPassword("wrong");
    const auto session = newSession();
    ErrorPtr error;
    EXPECT_FALSE(session->connectToHost(error));
    EXPECT_EQ(alice->authenticateErrorsSet.load(), 1);
    EXPECT_TRUE(alice->authenticateError.load());
    // The next sign-in is refused before it reaches the server.
    server->clearRequests();
    error.reset();
    EXPECT_FALSE(newSession()->connectToHost(error));
    EXPECT_EQ(error->getCode(), 1);
    EXPECT_TRUE(requestsTo("/vmrest/version").empty());
}

TEST_F(SessionSignInTest, AsecondSessionOnTheSameFileReusesItsCookies) {
    const auto first = signedInSession();
    const auto firstVersion = requestsTo("/vmrest/version");
    ASSERT_EQ(firstVersion.size(), 1u);
    ErrorPtr error;
    first->logoutAndReturnError(error);
    server->clearRequests();

    const auto second = signedInSession();
    EXPECT_TRUE(second->isFailoverDisabled());
    const auto versions = requestsTo("/vmrest/version");
    ASSERT_EQ(versions.size(), 1u);
    // The server recognises the session it gave out, and gives no new one.
    EXPECT_FALSE(cookieIn(versions[0], "JSESSIONID").empty());
    EXPECT_FALSE(cookieIn(versions[0], "REQUEST_TOKEN_KEY").empty());
    EXPECT_EQ(server->sessionCount("alice"), 1u);
    EXPECT_TRUE(second->getMailboxInfo(error));
    EXPECT_EQ(error, nullptr);
}

TEST_F(SessionSignInTest, SignsInAfreshWhenTheCachedCookiesHaveExpired) {
    zyn::ClockControl::freeze();
    const auto first = signedInSession();
    ErrorPtr error;
    first->logoutAndReturnError(error);
    server->clearRequests();
    zyn::ClockControl::shiftDate(std::chrono::seconds(1789));

    const auto second = signedInSession();
    EXPECT_FALSE(second->isFailoverDisabled());
    const auto versions = requestsTo("/vmrest/version");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_FALSE(versions[0].hasHeader("Cookie"));
    EXPECT_EQ(server->sessionCount("alice"), 2u);
}

TEST_F(SessionSignInTest, SignsInAfreshOverADamagedSessionFile) {
    test::writeFile(sessionFile(), "<SessionStorage><Cookies updateTime=\"1\"");
    const auto session = signedInSession();
    EXPECT_TRUE(session->isConnected());
    EXPECT_FALSE(session->isFailoverDisabled());
    const auto versions = requestsTo("/vmrest/version");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_FALSE(versions[0].hasHeader("Cookie"));
    // The new cookies are in the file for the next session.
    std::vector<zyn::common::Cookie> cookies;
    EXPECT_TRUE(zyn::VMRESTSessionStorage(sessionFile()).getValidCookies(cookies));
}

TEST_F(SessionSignInTest, SignsInByNameOnTheEdge) {
    useEdge(nullptr);
    const auto session = signedInSession();
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(session->getHost(), "vm.test");
    EXPECT_EQ(session->getServerCookie().getName(), "ZRLSERVERIP");
    EXPECT_EQ(session->getServerCookie().getValue(), "127.0.0.1");
}

TEST_F(SessionSignInTest, RefusesAServerWhoseCertificateCannotBeTrusted) {
    const std::pair<devserver::Certificates::Variant, std::int32_t> cases[] = {
        {devserver::Certificates::Variant::UnknownAuthority, 36},
        {devserver::Certificates::Variant::Expired, 35},
    };
    for (const auto& [variant, code] : cases) {
        SCOPED_TRACE(code);
        auto options = serverOptions();
        // The process trusts the authority that the server names, which issued an expired certificate, or none.
        options.certificates = devserver::Certificates::generate({kHost}, {}, variant);
        startServer(options);
        const auto session = newSession();
        ErrorPtr error;
        EXPECT_FALSE(session->connectToHost(error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), code) << error->getDescription();
    }
}

TEST_F(SessionSignInTest, LogsOutOnce) {
    const auto session = signedInSession();
    test::LogCapture log;
    ErrorPtr error;
    session->logoutAndReturnError(error);
    session->logoutAndReturnError(error);
    EXPECT_EQ(error, nullptr);
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(session->getIpAddressType(), 2);
    EXPECT_EQ(log.count("Stop notification"), 1);
    EXPECT_EQ(log.count("already in termainate"), 1);
}

}  // namespace
