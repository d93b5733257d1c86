/*
 * Runs the voicemail module against the test server and withdraws permission for HTTP at two
 * moments: before the first sign-in and during a live session. Both tests wait for the policy's
 * register result, let the module settle, then compare the whole recorded history of results and
 * connection statuses, so an extra or reordered notification fails them too.
 */
#include "ModuleFixture.h"

// The remote-access edge's policy: while it forbids HTTP the voicemail service stays signed out and says why.
namespace e2e {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;

class EdgePolicy : public ModuleFixture {
protected:
    // Dereferences the factory, so the module must be loaded first.
    void forbidHttp() {
        edge->setEdgeInUse(true);
        FrameworkControl::setServiceAllowed(*factory, OvixServiceKindEnum::Http, false);
    }

    // The null checks are fatal because the lines after them dereference the pointers; they end
    // this helper, not the calling test.
    void expectDisabledByPolicy() {
        const auto health = serverHealth();
        ASSERT_NE(health, nullptr);
        const auto state = health->getState();
        EXPECT_EQ(state.connectionStatus, Status::DisabledByPolicy);
        EXPECT_EQ(state.healthStatus, ServerHealthStatusEnum::Failed);
        ASSERT_NE(state.event, nullptr);
        EXPECT_EQ(state.event->getEventCode(), 16);
    }
};

TEST_F(EdgePolicy, ForbiddenHttpKeepsTheFirstSignInFromTheServer) {
    ASSERT_NO_FATAL_FAILURE(loadModule());
    // Comes before the feature set starts, so that no sign-in can begin while HTTP is still
    // allowed.
    ASSERT_NO_FATAL_FAILURE(forbidHttp());
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());

    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::HttpDisabledByOvixPolicy)) << recorder->dump();
    settle();
    EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::HttpDisabledByOvixPolicy});
    expectDisabledByPolicy();
    // No Connecting in between: the status goes straight from Disconnected to DisabledByPolicy.
    EXPECT_EQ(connectionStatuses(), (std::vector<int>{Status::Disconnected, Status::DisabledByPolicy}));
    EXPECT_EQ(requestCount("/"), 0);
    EXPECT_TRUE(voicemailIds().empty());
}

TEST_F(EdgePolicy, ForbiddingHttpWhileSignedInSignsOut) {
    server().addMessage("alice", voiceMessage("m1", "A call"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));

    forbidHttp();
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::HttpDisabledByOvixPolicy)) << recorder->dump();
    settle();
    // The sign-out's own result is not announced while the policy forbids HTTP.
    EXPECT_EQ(recorder->registerResults(),
              (std::vector<int>{VoicemailErrorEnum::NoError, VoicemailErrorEnum::HttpDisabledByOvixPolicy}));
    expectDisabledByPolicy();
    EXPECT_EQ(connectionStatuses(), (std::vector<int>{Status::Disconnected, Status::Connecting, Status::Connected,
                                                      Status::Disconnecting, Status::DisabledByPolicy}));
}

}  // namespace
}  // namespace e2e
