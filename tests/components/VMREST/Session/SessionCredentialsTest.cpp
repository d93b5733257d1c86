#include <gtest/gtest.h>

#include <string>

#include "VMREST/VMRESTSession.h"
#include "runtime/Guarded.h"
#include "support/VoicemailSession.h"

// A session is one user's: it signs in with the user name and password that it was made with, also when the client
// has switched to another user meanwhile.
namespace {

// Credentials whose user the client changes while a session made for the first one is still to sign in.
class SwitchedCredentials : public test::TestCredentials {
public:
    using TestCredentials::TestCredentials;
    std::string getUsername() override {
        const auto switched = username_.get();
        return switched.empty() ? TestCredentials::getUsername() : switched;
    }
    void switchTo(const std::string& username, const std::string& password) {
        username_.set(username);
        setPassword(password);
    }

private:
    zyn::Guarded<std::string> username_;
};

class SessionCredentialsTest : public test::VoicemailSessionTest {};

TEST_F(SessionCredentialsTest, SignsInAsTheUserItWasMadeForWhenTheClientSwitchesUsersMeanwhile) {
    const auto credentials = std::make_shared<SwitchedCredentials>("alice", "alice-pw");
    const auto session = newSession(credentials);
    credentials->switchTo("bob", "bob-pw");

    zyn::ErrorPtr error;
    EXPECT_TRUE(session->connectToHost(error));
    EXPECT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();
    const auto versions = requestsTo("/vmrest/version");
    ASSERT_EQ(versions.size(), 1u);
    // "alice:alice-pw", never bob's name with alice's password, which the server refuses and which would mark the
    // client's credentials as wrong.
    EXPECT_EQ(versions[0].header("Authorization"), "Basic YWxpY2U6YWxpY2UtcHc=");
    EXPECT_FALSE(credentials->authenticateError);
    EXPECT_EQ(credentials->authenticateErrorsSet, 0);
}

TEST_F(SessionCredentialsTest, KeepsItsUserWhenItsPasswordChangesAfterTheClientSwitchedUsers) {
    const auto credentials = std::make_shared<SwitchedCredentials>("alice", "alice-pw");
    const auto session = newSession(credentials);
    zyn::ErrorPtr error;
    ASSERT_TRUE(session->connectToHost(error)) << refusals();
    credentials->switchTo("bob", "bob-pw");

    auto settings = std::make_shared<zyn::VoicemailConfiguration>(zyn::ConfigType::UserPassword);
    settings->setString(zyn::ConfigKey::UserOldPassword, "alice-pw");
    settings->setString(zyn::ConfigKey::UserNewPassword, "alice-new");
    ASSERT_EQ(session->updateConfiguration(settings), nullptr) << refusals();
    server->clearRequests();
    ASSERT_TRUE(session->checkVersion(error)) << refusals();
    // "alice:alice-new": the new password is alice's, and so is the name sent with it.
    EXPECT_EQ(requestsTo("/vmrest/version").at(0).header("Authorization"), "Basic YWxpY2U6YWxpY2UtbmV3");
    EXPECT_EQ(credentials->authenticateErrorsSet, 0);
}

}  // namespace
