#include <gtest/gtest.h>

#include <sstream>

#include "VMREST/VMRESTIds.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionStorage.h"
#include "coreutils/DataDirectoryControl.h"
#include "coreutils/TimeUtils.h"
#include "devserver/VoicemailServer.h"
#include "runtime/FipsControl.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VoicemailSession.h"

// How the session judges answers and re-codes errors, and what its requests carry, without a server.
namespace {

using zyn::ErrorPtr;
using zyn::http::HttpClientResult;

class SessionErrorMapTest : public ::testing::Test {
protected:
    SessionErrorMapTest() { QorCoreUtils::FileUtils::setLocalAppDataDirectory(directory.path()); }
    ~SessionErrorMapTest() override { QorCoreUtils::FileUtils::setLocalAppDataDirectory(""); }

    // A session whose session file holds valid cookies for its host.
    std::shared_ptr<zyn::VMRESTSession> sessionWithCachedCookies() {
        {
            zyn::VMRESTSessionStorage storage(file());
            storage.setHost("vm.test", true);
            storage.setIntervel(1788, zyn::VMRESTSessionStorage::StorageType::Cookies, true);
            storage.updateCookies({zyn::common::Cookie("JSESSIONID=cached; Path=/")}, true);
        }
        auto session = std::make_shared<zyn::VMRESTSession>("vm.test", credentials);
        session->setSessionStoragePath(file());
        return session;
    }
    bool fileHoldsCookies() const {
        std::vector<zyn::common::Cookie> cookies;
        return zyn::VMRESTSessionStorage(file()).getValidCookies(cookies);
    }
    std::string file() const { return directory / "alice.xml"; }

    static zyn::http::Response response(std::int32_t status, std::string body = {}) {
        zyn::http::Response answer;
        answer.setStatus(status);
        answer.setBody(std::move(body));
        return answer;
    }

    test::TempDir directory;
    std::shared_ptr<test::TestCredentials> credentials = std::make_shared<test::TestCredentials>("alice", "pw");
};

struct StatusCase {
    std::int32_t status;
    const char* body;
    bool sso;
    std::int32_t httpCode;
    const char* description;  // empty: the error's default
    std::int32_t vmrestCode;
    // What the credentials are told: -1 nothing, 0 unverified, 1 verified.
    int verification;
    bool authenticateError;
    bool clearsCaches;
};

TEST_F(SessionErrorMapTest, JudgesEveryStatusAsTheTableSays) {
    const StatusCase cases[] = {
        {200, "", false, 0, nullptr, 0, 1, false, false},
        {204, "", false, 0, nullptr, 0, 1, false, false},
        {500, "", false, 9, "HTTP Server error 500", 4, -1, false, false},
        {599, "", false, 9, "HTTP Server error 599", 4, -1, false, false},
        {400, "", false, 8, "HTTP connection got response code: 400.", 6, -1, false, false},
        {401, "", false, 1, "Authentication failed. Invalid username or password.", 1, 0, true, true},
        {401, "", true, 19, "Authentication failed. Invalid username or password.", 38, 0, true, true},
        {403, "DisabledByOvixPolicy", false, 21, "HTTP service not enabled by Ovix Policy.", 40, -1, false, false},
        {403, "DisabledByOvixPolicy\n", false, 2,
         "Authentication failed. 403 Authorization Forbidden. Password must change.", 3, 0, false, false},
        {404, "", false, 7, "HTTP connection got response code: 404.", 5, -1, false, false},
        {407, "", false, 10, "HTTP Client credential error 407", 7, -1, false, true},
        {408, "", false, 3, "HTTP connection got response code: 408.", 11, -1, false, false},
        {418, "", false, 10, "HTTP Client error 418", 7, -1, false, false},
        {302, "", false, 11, "HTTP Redirection error 302", 8, -1, false, false},
        {0, "", false, 4, "", 15, -1, false, true},
        {199, "", false, 4, "", 15, -1, false, true},
        {600, "", false, 4, "", 15, -1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " body \"" << c.body << "\" sso " << c.sso);
        credentials = std::make_shared<test::TestCredentials>("alice", "pw");
        credentials->sso = c.sso;
        const auto session = sessionWithCachedCookies();

        ErrorPtr error;
        const bool succeeded = session->handleResponse(HttpClientResult::Success, response(c.status, c.body), error);
        EXPECT_EQ(credentials->authenticateError.load(), c.authenticateError);
        EXPECT_EQ(credentials->verificationsSoFar(),
                  c.verification < 0 ? std::vector<bool>{} : std::vector<bool>{c.verification == 1});
        EXPECT_EQ(fileHoldsCookies(), !c.clearsCaches);
        if (!c.description) {
            EXPECT_TRUE(succeeded);
            EXPECT_EQ(error, nullptr);
            continue;
        }
        EXPECT_FALSE(succeeded);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getDomain(), "http.ErrorDomain");
        EXPECT_EQ(error->getCode(), c.httpCode);
        if (*c.description) {
            EXPECT_EQ(error->getDescription(), c.description);
        }

        const std::string description = error->getDescription();
        session->makeErrorFromResponse(std::make_shared<zyn::Data>(std::string(c.body)), error);
        EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
        EXPECT_EQ(error->getCode(), c.vmrestCode);
        EXPECT_EQ(error->getDescription(), description);
    }
}

TEST_F(SessionErrorMapTest, LeavesCredentialsAloneOnA401WhileTheOAuth2TokenIsValid) {
    const std::int64_t now = QorCoreUtils::TimeUtils::getCurrentTimeInSeconds();
    for (const std::int64_t expiry : {now + 60, now - 60}) {
        SCOPED_TRACE(expiry - now);
        credentials = std::make_shared<test::TestCredentials>("alice", "pw");
        credentials->oauth2 = true;
        credentials->expiry = static_cast<std::int32_t>(expiry);
        const auto session = sessionWithCachedCookies();
        ErrorPtr error;
        EXPECT_FALSE(session->handleResponse(HttpClientResult::Success, response(401), error));
        const bool stillValid = expiry > now;
        EXPECT_EQ(credentials->verificationsSoFar(), stillValid ? std::vector<bool>{} : std::vector<bool>{false});
        EXPECT_EQ(credentials->authenticateError.load(), !stillValid);
        EXPECT_EQ(error->getCode(), 1);
        EXPECT_FALSE(fileHoldsCookies());
    }
}

TEST_F(SessionErrorMapTest, DescribesAndRecodesTransportFailures) {
    struct Case {
        HttpClientResult result;
        std::string description;
        std::int32_t vmrestCode;
    };
    const auto named = [](const char* prefix, HttpClientResult result) {
        std::ostringstream text;
        text << prefix << static_cast<int>(result) << ") : " << result;
        return text.str();
    };
    const Case cases[] = {
        {HttpClientResult::CertificateInvalid, "Http operation error(6) : Validation of the HTTPS certificate failed",
         35},
        {HttpClientResult::CertificateUntrusted,
         "Http operation error(7) : The connection failed due to an invalid / untrusted  certificate", 36},
        {HttpClientResult::Aborted, "Http operation error(8) : The connection is aborted", 37},
        {HttpClientResult::TlsFailure, "HTTPS operation error(19) : TLS connection failure", 39},
        {HttpClientResult::HostNotFound, named("Http operation error(", HttpClientResult::HostNotFound), 9},
        {HttpClientResult::ConnectionFailed, named("Http operation error(", HttpClientResult::ConnectionFailed), 10},
        {HttpClientResult::Cancelled, named("Http operation error(", HttpClientResult::Cancelled), 10},
        {HttpClientResult::ResponseTooLarge, named("Http operation error(", HttpClientResult::ResponseTooLarge), 10},
    };
    const auto session = sessionWithCachedCookies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // A transport failure replaces what the error held, and leaves the session file alone.
        ErrorPtr error = std::make_shared<zyn::Error>("http.ErrorDomain", 9, "earlier");
        EXPECT_FALSE(session->handleResponse(c.result, response(200), error));
        EXPECT_EQ(error->getDomain(), "httpClient.ErrorDomain");
        EXPECT_EQ(error->getCode(), static_cast<int>(c.result));
        EXPECT_EQ(error->getDescription(), c.description);
        session->makeErrorFromResponse({}, error);
        EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
        EXPECT_EQ(error->getCode(), c.vmrestCode);
        EXPECT_EQ(error->getDescription(), c.description);
    }
    EXPECT_TRUE(fileHoldsCookies());
}

TEST_F(SessionErrorMapTest, KeepsAnEarlierErrorWhenTheStatusFails) {
    const auto session = sessionWithCachedCookies();
    ErrorPtr error = std::make_shared<zyn::Error>("dbhandler.ErrorDomain", 3, "earlier");
    const ErrorPtr earlier = error;
    EXPECT_FALSE(session->handleResponse(HttpClientResult::Success, response(500), error));
    EXPECT_EQ(error, earlier);
    // Nor does re-coding touch another domain.
    session->makeErrorFromResponse({}, error);
    EXPECT_EQ(error, earlier);
}

TEST_F(SessionErrorMapTest, PrefersTheServersErrorDetails) {
    struct Case {
        std::string code;
        std::string message;
        std::string detailCode;
        std::int32_t vmrestCode;  // 0: the details are ignored
    };
    const Case cases[] = {
        {"MESSAGE_ERROR", "m", "", 23},
        {"AUDIO_TRANSCODE_FAILURE", "m", "", 22},
        {"UNSUPPORTED_AUDIO_FORMAT", "m", "", 21},
        {"PASSWORD_EXPIRED", "m", "", 26},
        {"GENERAL", "m", "PASSWORD_MUST_CHANGE", 25},
        {"PASSWORD_MUST_CHANGE", "m", "SOMETHING_ELSE", 24},
        {"password_expired", "m", "", 24},
        {"PASSWORD_EXPIRED", "", "", 0},
    };
    const auto session = sessionWithCachedCookies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + "/" + c.detailCode);
        ErrorPtr error = std::make_shared<zyn::Error>("http.ErrorDomain", 8, "HTTP connection got response code: 400.");
        const auto details = devserver::VoicemailServer::errorDetails(c.code, c.message, c.detailCode);
        session->makeErrorFromResponse(std::make_shared<zyn::Data>(details), error);
        EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
        if (c.vmrestCode == 0) {
            EXPECT_EQ(error->getCode(), 6);
            EXPECT_EQ(error->getDescription(), "HTTP connection got response code: 400.");
        } else {
            EXPECT_EQ(error->getCode(), c.vmrestCode);
            EXPECT_EQ(error->getDescription(), c.code + " : " + c.message);
        }
    }
    ErrorPtr none;
    session->makeErrorFromResponse(std::make_shared<zyn::Data>(devserver::VoicemailServer::errorDetails("X", "m")),
                                   none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(SessionErrorMapTest, AcceptsVmrestFromVersion8Point5) {
    const std::pair<const char*, bool> cases[] = {
        {"8.5.0", true},    {"8.5", false},      {"9.0.0", true}, {"8.10.1", true},
        {"8.4.99", false},  {"7.9.9", false},    {"12.0", false}, {"ab.5.0", false},
        {"10.0.0.1", true}, {"10.4.9999", true}, {"", false},     {"12.5.1.10000-1", true},
    };
    for (const auto& [version, accepted] : cases) {
        EXPECT_EQ(zyn::VMRESTSession::verifyVersion(version), accepted) << version;
    }
}

TEST_F(SessionErrorMapTest, ConvertsUserNamesToLatin1WhereTheyFit) {
    std::string out;
    EXPECT_TRUE(zyn::VMRESTSession::UTF8ToISO88591("J\xC3\xBCrgen", out));
    EXPECT_EQ(out, "J\xFCrgen");
    // The euro sign has no place in ISO-8859-1, and a text that is not UTF-8 cannot be read: both stay as given.
    EXPECT_FALSE(zyn::VMRESTSession::UTF8ToISO88591("5\xE2\x82\xAC", out));
    EXPECT_EQ(zyn::VMRESTSession::UTF8ToISO88591OrCopy("5\xE2\x82\xAC"), "5\xE2\x82\xAC");
    EXPECT_EQ(zyn::VMRESTSession::UTF8ToISO88591OrCopy("J\xFCrgen"), "J\xFCrgen");
    EXPECT_EQ(zyn::VMRESTSession::UTF8ToISO88591OrCopy("plain"), "plain");

    zyn::SecureString converted;
    ASSERT_TRUE(zyn::VMRESTSession::UTF8ToISO88591Secure(zyn::SecureString("p\xC3\xA4ss"), converted));
    zyn::SecureBuffer plain;
    converted.get(plain);
    EXPECT_EQ(plain.view(), "p\xE4ss");
}

TEST_F(SessionErrorMapTest, EscapesOnlyWhatWouldChangeTheShapeOfAUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"3f2a-77:9", "3f2a-77:9"},        {"a/b", "a%2Fb"},   {"a?b#c&d=e", "a%3Fb%23c%26d=e"}, {"50%", "50%25"},
        {"a b\t\n\x7F", "a%20b%09%0A%7F"}, {"../x", "..%2Fx"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [id, escaped] : cases) EXPECT_EQ(zyn::escapeVMRESTId(id), escaped) << id;
    for (const char* id : {"", ".", ".."}) {
        ErrorPtr error;
        EXPECT_FALSE(zyn::checkVMRESTId(id, error)) << id;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 16);
    }
    ErrorPtr error;
    EXPECT_TRUE(zyn::checkVMRESTId("...", error));
    EXPECT_EQ(error, nullptr);
}

TEST_F(SessionErrorMapTest, SendsThePasswordOnlyWithTheVersionRequestAndTheTokenUnderSingleSignOn) {
    struct Case {
        bool sso;
        bool useCredentials;
        zyn::http::AuthenticationType type;
        const char* username;
        const char* password;
        const char* token;
    };
    const Case cases[] = {
        {false, false, zyn::http::AuthenticationType::None, "", "", ""},
        {false, true, zyn::http::AuthenticationType::Basic, "j\xFCrgen", "p\xE4ss", ""},
        {true, false, zyn::http::AuthenticationType::OAuthToken, "j\xFCrgen", "", "tok"},
        {true, true, zyn::http::AuthenticationType::OAuthToken, "j\xFCrgen", "", "tok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sso " << c.sso << " useCredentials " << c.useCredentials);
        auto provider = std::make_shared<test::TestCredentials>("j\xC3\xBCrgen", "p\xC3\xA4ss");
        provider->sso = c.sso;
        provider->setToken("tok");
        const auto session = std::make_shared<zyn::VMRESTSession>("vm.test", provider);
        const auto handle = session->createBasicHttpRequest("https://vm.test/vmrest/user", {}, false, "",
                                                            zyn::http::Method::Get, c.useCredentials, false);
        const auto& options = (*handle)->getOptions();
        EXPECT_EQ(options.authenticationType, c.type);
        ASSERT_TRUE(options.credentials);
        EXPECT_EQ(options.credentials->username, c.username);
        zyn::SecureBuffer password, token;
        options.credentials->password.get(password);
        options.credentials->oauthToken.get(token);
        EXPECT_EQ(password.view(), c.password);
        EXPECT_EQ(token.view(), c.token);
    }
}

TEST_F(SessionErrorMapTest, SetsTimeOutsAndTheTlsSettingOnEveryRequest) {
    const auto session = std::make_shared<zyn::VMRESTSession>("vm.test", credentials);
    for (const bool fips : {false, true}) {
        zyn::overrideFipsMode(fips);
        for (const bool longTimeout : {false, true}) {
            const auto handle = session->createBasicHttpRequest("https://vm.test/x", {}, longTimeout, "{}",
                                                                zyn::http::Method::Put, false, false);
            const auto& options = (*handle)->getOptions();
            EXPECT_EQ(options.tlsSetting, fips ? zyn::http::TlsSetting::Fips : zyn::http::TlsSetting::Standard);
            EXPECT_EQ(options.requestTimeoutMs, longTimeout ? 600000u : 30000u);
            EXPECT_EQ(options.secondTimeoutMs, 30000u);
            EXPECT_EQ(options.method, zyn::http::Method::Put);
            // No resolved address yet: the name is in the URL, and the library checks it.
            EXPECT_FALSE(options.verifyPeerName);
        }
    }
    zyn::overrideFipsMode(std::nullopt);
}

TEST_F(SessionErrorMapTest, SendsCookiesOnlyWhileTheSessionFileHoldsValidOnes) {
    test::LogCapture log;
    const auto withoutFile = std::make_shared<zyn::VMRESTSession>("vm.test", credentials);
    auto handle =
        withoutFile->createBasicHttpRequest("https://vm.test/x", {}, false, "", zyn::http::Method::Get, false, true);
    EXPECT_FALSE((*handle)->getOptions().useCookies);
    EXPECT_EQ(log.count("cookie not valid"), 1);

    const auto withFile = sessionWithCachedCookies();
    handle = withFile->createBasicHttpRequest("https://vm.test/x", {}, false, "", zyn::http::Method::Get, false, false);
    EXPECT_FALSE((*handle)->getOptions().useCookies);
    handle = withFile->createBasicHttpRequest("https://vm.test/x", {}, false, "", zyn::http::Method::Get, false, true);
    EXPECT_TRUE((*handle)->getOptions().useCookies);
    EXPECT_EQ(log.count("cookie not valid"), 1);
}

}  // namespace
