#include <chrono>

#include "ModuleFixture.h"
#include "runtime/ClockControl.h"

// Single sign-on: the client signs in with the token that the framework gives. A refused token is not retried on
// its own; the framework's next token is. After three refused tokens the client refuses every token sign-in for a
// minute without asking the server, then signs in with the token it has by then.
namespace e2e {
namespace {

using namespace ZynUnified;

constexpr std::int32_t kFarFuture = 2000000000;

class SingleSignOn : public ModuleFixture {
protected:
    SingleSignOn() {
        credentials = tokenCredentials("stale-1");
        config["SSO_VVM_Mailstore_Server_0"] = "vm1.test";
    }

    static FrameworkControl::CredentialsValues tokenCredentials(const std::string& token) {
        FrameworkControl::CredentialsValues values;
        values.identifier = 7;
        values.username = "alice";
        values.oauthToken = zyn::SecureString(token);
        values.ssoEnabled = true;
        values.credentialsVerified = true;
        values.tokenExpiryTime = kFarFuture;
        return values;
    }

    // The framework's new token: verified, and the last refusal forgotten, as the client's sign-in gives it.
    void giveToken(const std::string& token) {
        // What the module posted about the last refusal has reached the framework before the new token does.
        settle();
        FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, tokenCredentials(token));
        FrameworkControl::setOAuthToken(*factory, kVoicemailFeatureSet, zyn::SecureString(token));
    }

    int signIns() const { return requestCount("/vmrest/version"); }
};

TEST_F(SingleSignOn, ThreeRefusedTokensLockTokenSignInsOutForAMinute) {
    server().setOAuthToken("alice", "fresh");
    server().addMessage("alice", voiceMessage("m1", "Call"));

    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::SSOAuthenticationFailed, 1)) << recorder->dump();
    EXPECT_FALSE(service->isReconnectionPending());
    EXPECT_FALSE(service->isLockoutActive());
    EXPECT_EQ(serverHealth()->getState().event->getEventCode(), 12);

    giveToken("stale-2");
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::SSOAuthenticationFailed, 2)) << recorder->dump();
    EXPECT_FALSE(service->isLockoutActive());
    giveToken("stale-3");
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::SSOAuthenticationFailed, 3)) << recorder->dump();
    settle();
    EXPECT_TRUE(service->isLockoutActive());
    EXPECT_EQ(signIns(), 3);

    // During the lock-out even a good token is refused, and the server hears nothing of it.
    giveToken("fresh");
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::SSOAuthenticationFailed, 4)) << recorder->dump();
    settle();
    EXPECT_EQ(signIns(), 3);

    zyn::ClockControl::advance(std::chrono::seconds(59));
    settle();
    EXPECT_TRUE(service->isLockoutActive());
    EXPECT_EQ(signIns(), 3);

    // At its end the client signs in with the token it holds.
    zyn::ClockControl::advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1"})) << recorder->dump();
    EXPECT_FALSE(service->isLockoutActive());
    EXPECT_EQ(signIns(), 4);
    EXPECT_EQ(recorder->registerResults(), (std::vector<int>{31, 31, 31, 31, VoicemailErrorEnum::NoError}));
}

TEST_F(SingleSignOn, ATokenThatChangesWhileSignedInLeavesTheSignInAlone) {
    server().setOAuthToken("alice", "stale-1");
    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    const int before = signIns();

    giveToken("renewed");
    settle();
    EXPECT_EQ(signIns(), before);
    EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::NoError});
}

}  // namespace
}  // namespace e2e
