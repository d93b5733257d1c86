#include "ModuleFixture.h"
#include "runtime/ClockControl.h"

// What the client learns from RegisterResult when a sign-in cannot succeed, and that it is not retried on its own.
namespace e2e {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;

struct EmptyCredentialsCase {
    const char* name;
    const char* username;
    const char* password;
};

class EmptyCredentials : public ModuleFixture, public ::testing::WithParamInterface<EmptyCredentialsCase> {};

TEST_P(EmptyCredentials, StaySignedOutWithResult32WithoutAskingTheServer) {
    credentials->username = GetParam().username;
    credentials->password = zyn::SecureString(GetParam().password);
    ASSERT_NO_FATAL_FAILURE(startModule());

    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::EmptyCredentials)) << recorder->dump();
    settle();
    EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::EmptyCredentials});
    EXPECT_EQ(service->getRegisterResult(), VoicemailErrorEnum::EmptyCredentials);
    EXPECT_EQ(requestCount("/"), 0);
    // Server health is left as the start made it.
    EXPECT_EQ(connectionStatuses(), std::vector<int>{Status::Disconnected});
    EXPECT_FALSE(service->isReconnectionPending());
}

INSTANTIATE_TEST_SUITE_P(, EmptyCredentials,
                         ::testing::Values(EmptyCredentialsCase{"NoUserName", "", "alice-pw"},
                                           EmptyCredentialsCase{"NoPassword", "alice", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

class RefusedSignIn : public ModuleFixture {};

TEST_F(RefusedSignIn, RefusedPasswordGivesResult4AndIsNeverRetried) {
    credentials->password = zyn::SecureString("not-alice-pw");
    ASSERT_NO_FATAL_FAILURE(startModule());

    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::AuthenticationFailed)) << recorder->dump();
    EXPECT_FALSE(service->isReconnectionPending());
    const auto health = serverHealth();
    ASSERT_NE(health, nullptr);
    const auto state = health->getState();
    EXPECT_EQ(state.connectionStatus, Status::Disconnected);
    EXPECT_EQ(state.healthStatus, ServerHealthStatusEnum::Failed);
    ASSERT_NE(state.event, nullptr);
    // A refused password of a named user.
    EXPECT_EQ(state.event->getEventCode(), 2);
    const int signIns = requestCount("/vmrest/version");
    EXPECT_GE(signIns, 1);

    // Neither the client's request to reconnect nor any timer, however long the client waits, signs in again.
    service->reconnectOnDemand(0);
    zyn::ClockControl::advance(std::chrono::seconds(700));
    settle();
    EXPECT_EQ(healthStates(Status::Connecting), 1);
    EXPECT_EQ(connectionStatuses(), (std::vector<int>{Status::Disconnected, Status::Connecting, Status::Disconnected}));
    EXPECT_EQ(requestCount("/vmrest/version"), signIns);
    EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::AuthenticationFailed});
    EXPECT_FALSE(service->isReconnectionPending());
}

}  // namespace
}  // namespace e2e
