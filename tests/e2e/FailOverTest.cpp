#include <algorithm>

#include "ModuleFixture.h"

// Three configured servers: a sign-in that fails on one moves on to the next at once, and only when every server
// has failed does the client wait, with a randomised back-off, before it tries the first one again.
namespace e2e {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;

class FailOver : public ModuleFixture {
protected:
    FailOver() { serverCount = 3; }

    std::vector<int> versionRequests() const {
        return {requestCount("/vmrest/version", 0), requestCount("/vmrest/version", 1),
                requestCount("/vmrest/version", 2)};
    }
};

TEST_F(FailOver, FailsOverToTheNextServerBeforeBackingOff) {
    server(0).addMessage("alice", voiceMessage("m1", "Call on the first server"));
    for (int index = 0; index < 3; ++index)
        server(index).rest().addFault("GET", "/vmrest/version", devserver::Fault::respond(503), -1);

    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(test::waitUntil([&] { return service->isReconnectionPending(); })) << recorder->dump();
    settle();
    // Each server was asked once before the client began to wait: only the back-off waits.
    // (A back-off that draws 0 s asks the server in use again at once.)
    const auto asked = versionRequests();
    EXPECT_EQ(asked[0], 1);
    EXPECT_EQ(asked[1], 1);
    EXPECT_GE(asked[2], 1);
    const auto results = recorder->registerResults();
    EXPECT_EQ(static_cast<int>(results.size()), asked[0] + asked[1] + asked[2]);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int result) {
        return result == VoicemailErrorEnum::ServerFailure;
    })) << recorder->dump();
    // The record shows the last server tried, waiting to retry.
    ASSERT_NE(serverHealth(), nullptr);
    EXPECT_EQ(serverHealth()->getState().connectionStatus, Status::WaitingToRetry);
    EXPECT_EQ(serverHealth()->getState().host, "vm3.test");

    // The first server recovers; the back-off brings the client back to it, and to it alone.
    server(0).rest().clearFaults();
    ASSERT_TRUE(test::advanceUntil([&] { return service->getRegisterResult() == VoicemailErrorEnum::NoError; }))
        << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1"})) << recorder->dump();
    EXPECT_FALSE(service->isReconnectionPending());
    const auto after = versionRequests();
    EXPECT_EQ(after[0], asked[0] + 1);
    EXPECT_EQ(after[1], asked[1]);
    EXPECT_EQ(after[2], asked[2]);
    EXPECT_TRUE(waitForConnectionStatus(Status::Connected));
    EXPECT_EQ(serverHealth()->getState().host, "vm1.test");
}

TEST_F(FailOver, SignsInOnTheNextServerWhenTheFirstFails) {
    server(1).addMessage("alice", voiceMessage("m2", "Call on the second server"));
    server(0).rest().addFault("GET", "/vmrest/version", devserver::Fault::respond(503), -1);

    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m2"})) << recorder->dump();
    EXPECT_EQ(recorder->registerResults(),
              (std::vector<int>{VoicemailErrorEnum::ServerFailure, VoicemailErrorEnum::NoError}));
    EXPECT_FALSE(service->isReconnectionPending());
    EXPECT_EQ(requestCount("/vmrest/version", 2), 0);
    EXPECT_EQ(serverHealth()->getState().host, "vm2.test");
}

}  // namespace
}  // namespace e2e
