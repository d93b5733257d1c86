#include <filesystem>
#include <set>
#include <string>

#include "ModuleFixture.h"
#include "framework/FeatureSet.h"

// A stop, a data reset or a destroy that comes while a sign-in is under way returns at once, and the next sign-in
// works. The user's own files stay inside the voicemail directory whatever the user is called.
namespace e2e {
namespace {

using namespace ZynUnified;

class SignInInterruption : public ModuleFixture {
protected:
    // Starts the client with the first server holding its answer to the sign-in, and waits until it does.
    void startHeldSignIn() {
        server(0).rest().addFault("GET", "/vmrest/version", devserver::Fault::stall(), 1);
        ASSERT_NO_FATAL_FAILURE(startModule());
        ASSERT_TRUE(test::waitUntil([&] { return server(0).rest().stalledCount() == 1; }));
    }
    void releaseHeldSignIn() { server(0).rest().releaseStalled(); }

    std::shared_ptr<FeatureSetAdapter> featureSet() const {
        return std::dynamic_pointer_cast<FeatureSetAdapter>(factory->getFeatureSetMap()->getItem(kVoicemailFeatureSet));
    }
};

class StopDuringSignIn : public SignInInterruption {
protected:
    StopDuringSignIn() { serverCount = 2; }
};

TEST_F(StopDuringSignIn, ReturnsAndTheNextStartSignsIn) {
    server(0).addMessage("alice", voiceMessage("m1", "Call"));
    ASSERT_NO_FATAL_FAILURE(startHeldSignIn());

    returnsPromptly("stopping the feature set during a sign-in",
                    [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
    releaseHeldSignIn();
    settle();
    // The sign-in that the stop cut off does not move on to the second server after the stop.
    EXPECT_EQ(requestCount("/vmrest/version", 1), 0);
    EXPECT_FALSE(service->isReconnectionPending());

    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1"})) << recorder->dump();
}

TEST_F(SignInInterruption, AResetReturnsAndTheNextSignInWorks) {
    server(0).addMessage("alice", voiceMessage("m1", "Call"));
    ASSERT_NO_FATAL_FAILURE(startHeldSignIn());

    returnsPromptly("resetting the user's data during a sign-in", [&] { FrameworkControl::resetData(*factory, 0); });
    releaseHeldSignIn();
    service->reconnectOnDemand(0);
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1"})) << recorder->dump();
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory()));
}

// Destroy drops the report that would end the sign-in; the stop that the framework's shutdown runs afterwards must
// not wait for it.
TEST_F(SignInInterruption, DestroyReturnsAndTheShutdownAfterItToo) {
    ASSERT_NO_FATAL_FAILURE(startHeldSignIn());
    const auto adapter = featureSet();
    ASSERT_NE(adapter, nullptr);

    returnsPromptly("destroying the feature set during a sign-in", [&] { adapter->Destroy(); });
    releaseHeldSignIn();
    ASSERT_NO_FATAL_FAILURE(shutDown());
}

class UnsafeUserName : public ModuleFixture {
protected:
    UnsafeUserName() { credentials->username = "../evil"; }
};

// The name would put the session file and the store beside the voicemail directory instead of below it: the client
// keeps no file there and does not sign in.
TEST_F(UnsafeUserName, KeepsNoFileOutsideTheVoicemailDirectoryAndStaysSignedOut) {
    server().addUser({.alias = "../evil", .password = "alice-pw", .displayName = "Eve Evil"});
    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::UnknownError)) << recorder->dump();
    settle();
    EXPECT_EQ(requestCount("/"), 0);
    EXPECT_FALSE(service->isReconnectionPending());
    ASSERT_NO_FATAL_FAILURE(shutDown());

    const std::set<std::string> expected{"Voicemail", "SecureStorage"};
    for (const auto& entry : std::filesystem::directory_iterator(dataDirectory()))
        EXPECT_EQ(expected.count(entry.path().filename().string()), 1u) << entry.path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDirectory()))
        EXPECT_NE(entry.path().extension(), ".xml") << entry.path();
}

}  // namespace
}  // namespace e2e
