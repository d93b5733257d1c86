/*
 * Takes one password session and one single sign-on session through reads, a send, a PIN change, a
 * password change and a refresh, then searches the captured log and the session file for each
 * secret used. The cookie values are not known in advance, so they are gathered from the requests
 * the server recorded; clearing that record midway would lose them. Positive checks before the
 * search make sure there is something to search.
 */
#include <gtest/gtest.h>

#include <set>

#include "VMREST/VMRESTSession.h"
#include "coreutils/TimeUtils.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// Neither the debug log nor the session file holds a password, a token, a PIN or a cookie value in the clear.
namespace {

using zyn::ErrorPtr;

class SessionSecretsTest : public test::VoicemailSessionTest {
protected:
    // The values of the session cookies that the server received.
    std::set<std::string> cookieValues() const {
        std::set<std::string> values;
        for (const auto& request : server->rest().requests()) {
            std::string header = request.header("Cookie");
            while (!header.empty()) {
                const auto end = header.find(';');
                const std::string pair = header.substr(0, end);
                const auto equals = pair.find('=');
                // Cuts off the space that follows a ";". For " REQUEST_TOKEN_KEY=def" the name
                // starts at 1 and the "=" is at 18, which leaves 17 characters.
                const std::string name = pair.substr(pair.find_first_not_of(' '), equals - pair.find_first_not_of(' '));
                if (equals != std::string::npos && (name == "JSESSIONID" || name == "REQUEST_TOKEN_KEY")) {
                    values.insert(pair.substr(equals + 1));
                }
                header = end == std::string::npos ? "" : header.substr(end + 1);
            }
        }
        return values;
    }
};

TEST_F(SessionSecretsTest, KeepsEverySecretOutOfTheDebugLogAndTheSessionFile) {
    // Must exist before the sign-in, so that the lines logged while signing in are searched as
    // well.
    test::LogCapture log;
    const auto session = signedInSession();
    ErrorPtr error;
    session->getUserInfo(error);
    session->searchForAllVoiceMessages(error, true, true, true);
    const auto wav = std::make_shared<zyn::Data>(devserver::makeToneWav(std::chrono::milliseconds(100)));
    session->sendVoicemail("secret subject", false, false, false, false, "", wav, false, {bobUser.smtpAddress}, {}, {},
                           error);
    ASSERT_EQ(error, nullptr) << error->getDescription();

    auto pin = std::make_shared<zyn::VoicemailConfiguration>(zyn::ConfigType::UserPin);
    pin->setString(zyn::ConfigKey::UserPin, "97531");
    EXPECT_EQ(session->updateConfiguration(pin), nullptr);
    auto password = std::make_shared<zyn::VoicemailConfiguration>(zyn::ConfigType::UserPassword);
    password->setString(zyn::ConfigKey::UserOldPassword, "alice-pw");
    password->setString(zyn::ConfigKey::UserNewPassword, "s3cret-n3w");
    EXPECT_EQ(session->updateConfiguration(password), nullptr);
    session->refreshSessionFunc();
    EXPECT_EQ(observer->refreshFailures.load(), 0);

    // A session under single sign-on, with its token.
    auto sso = std::make_shared<test::TestCredentials>("alice", "");
    sso->sso = true;
    sso->setToken("alice-token");
    // The expiry is an absolute time in seconds; an hour ahead keeps the token valid for the whole
    // test.
    sso->expiry = static_cast<std::int32_t>(QorCoreUtils::TimeUtils::getCurrentTimeInSeconds() + 3600);
    const auto tokenSession = signedInSession(sso);
    tokenSession->getMailboxInfo(error);
    EXPECT_EQ(error, nullptr);

    const auto cookies = cookieValues();
    // An empty set, log or file would let the loop below pass without proving anything, hence this
    // check and the two on the log and the file.
    ASSERT_GE(cookies.size(), 2u);
    std::vector<std::string> secrets{"alice-pw", "s3cret-n3w", "97531", "alice-token", "YWxpY2U6"};
    secrets.insert(secrets.end(), cookies.begin(), cookies.end());
    const std::string text = log.text();
    ASSERT_TRUE(log.contains("Using Credentials"));
    const std::string file = test::readFile(sessionFile());
    ASSERT_FALSE(file.empty());
    for (const auto& secret : secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the log";
        EXPECT_EQ(file.find(secret), std::string::npos) << secret << " is in the session file";
    }
    // The file must not even show the name of the cookie. The log may, so only its values are
    // searched for there.
    EXPECT_EQ(file.find("JSESSIONID"), std::string::npos);
    EXPECT_EQ(text.find("secret subject"), std::string::npos);
}

}  // namespace
