#include <gtest/gtest.h>

#include <thread>

#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionStorage.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// What every exchange goes through: cancellation, the cookies of the answers and the session file's caches.
namespace {

using zyn::ErrorPtr;

class SessionPipelineTest : public test::VoicemailSessionTest {
protected:
    std::vector<std::string> cachedCookieNames() const {
        std::vector<zyn::common::Cookie> cookies;
        zyn::VMRESTSessionStorage(sessionFile()).getValidCookies(cookies);
        std::vector<std::string> names;
        for (const auto& cookie : cookies) names.push_back(cookie.getName());
        return names;
    }
};

TEST_F(SessionPipelineTest, CancelsTheRequestsInFlight) {
    const auto session = signedInSession();
    server->rest().addFault("GET", "/vmrest/user", devserver::Fault::stall());
    ErrorPtr error;
    std::thread worker([&] { session->getUserInfo(error); });
    ASSERT_TRUE(test::waitUntil([&] { return server->rest().stalledCount() == 1; }));
    session->cancelAllRequests();
    worker.join();
    server->rest().releaseStalled();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
    EXPECT_EQ(error->getCode(), 10);
    EXPECT_TRUE(error->getDescription().starts_with("Http operation error(9) : ")) << error->getDescription();
    // Nothing is left to cancel, and the session goes on working.
    session->cancelAllRequests();
    error.reset();
    EXPECT_TRUE(session->getMailboxInfo(error));
    EXPECT_EQ(error, nullptr);
}

TEST_F(SessionPipelineTest, CancelsWhatItCreatesWhileThePoolStops) {
    const auto session = signedInSession();
    const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(100));
    const std::vector<std::pair<std::string, std::function<void(ErrorPtr&)>>> requests{
        {"a plain request", [&](ErrorPtr& error) { session->getMailboxInfo(error); }},
        {"an upload",
         [&](ErrorPtr& error) {
             session->sendVoicemail("Hello", false, false, false, false, "", std::make_shared<zyn::Data>(wav), false,
                                    {bobUser.smtpAddress}, {}, {}, error);
         }},
    };
    const auto pool = zyn::VoicemailUtils::getInstance();
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        server->clearRequests();
        pool->setStopping(true);
        ErrorPtr error;
        request(error);
        pool->setStopping(false);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 10);
        EXPECT_TRUE(server->rest().requests().empty());
    }
}

TEST_F(SessionPipelineTest, KeepsTheCookiesOfAnAnswerThatSetsARequestToken) {
    test::LogCapture log;
    const auto session = signedInSession();
    EXPECT_EQ(log.count("cookie size:3 name:JSESSIONID,REQUEST_TOKEN_KEY,ZRLSERVERIP"), 1);
    EXPECT_EQ(log.count("will refresh session"), 1);
    EXPECT_EQ(cachedCookieNames(), (std::vector<std::string>{"JSESSIONID", "REQUEST_TOKEN_KEY", "ZRLSERVERIP"}));

    // An answer without cookies changes nothing and arms nothing.
    ErrorPtr error;
    session->getMailboxInfo(error);
    EXPECT_EQ(log.count("cookie size:0\n"), 1);
    EXPECT_EQ(log.count("will refresh session"), 1);
}

TEST_F(SessionPipelineTest, SignsInAgainOnceWhenTheServerHasForgottenItsSession) {
    const auto session = signedInSession();
    // As after a restart of the server: the session cookie names nothing any more.
    server->expireSessions();
    server->clearRequests();
    ErrorPtr error;
    EXPECT_FALSE(session->getMailboxInfo(error));
    // The operation fails, but not as refused credentials, and the credentials stay as they were.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 7) << error->getDescription();
    EXPECT_FALSE(alice->authenticateError.load());
    EXPECT_EQ(alice->verificationsSoFar(), (std::vector<bool>{true, true}));
    // One version request, with the credentials and without the forgotten cookies, made a new session.
    const auto signIns = requestsTo("/vmrest/version");
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_TRUE(signIns[0].hasHeader("Authorization"));
    EXPECT_FALSE(signIns[0].hasHeader("Cookie"));
    error.reset();
    EXPECT_TRUE(session->getMailboxInfo(error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(server->refusals().size(), 1u) << refusals();
}

}  // namespace
