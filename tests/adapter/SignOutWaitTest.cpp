#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "SignInTestAccess.h"
#include "Voicemail/VoicemailManager.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/FrameworkControl.h"
#include "framework/UnifiedFactory.h"
#include "support/LogCapture.h"
#include "support/VoicemailSourceFixture.h"

// The sign-out's wait for the source's stop report, with a source signed in to a loopback server: the wait ends
// when the report that would end it can no longer come.
namespace adaptertest {
namespace {

using namespace ZynUnified;
using SignIn = VoicemailSignInTestAccess;

class SignOutWait : public test::VoicemailSourceTest {
protected:
    void SetUp() override {
        VoicemailSourceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startSource());
        // This adapter has no observer that would hand the stop report to the services dispatcher: the report
        // that ends the wait is always lost here, and only the sign-out's own judgement ends it.
        adapter = SignIn::adapterSignedInTo(factory, kHost, source);
    }
    void TearDown() override {
        if (signOut.joinable()) {
            if (!signedOut) SignIn::setStopping(*adapter);
            signOut.join();
        }
        zyn::VoicemailUtils::getInstance()->setStopping(false);
        VoicemailSourceTest::TearDown();
        factory->shutDown();
    }

    void signOutOnAnotherThread() {
        signOut = std::thread([this] {
            adapter->unregisterClientBlocking();
            signedOut = true;
        });
    }
    [[nodiscard]] bool waitsForTheStop() const {
        return test::waitUntil([&] { return log.contains("Wait for the stop event"); });
    }

    test::LogCapture log;
    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
    std::shared_ptr<VoicemailAdapter> adapter;
    std::thread signOut;
    std::atomic<bool> signedOut = false;
};

TEST_F(SignOutWait, EndsWhenDestroyDropsTheStopReport) {
    signOutOnAnotherThread();
    ASSERT_TRUE(waitsForTheStop());
    // The source has stopped, and its report is on its way; only Destroy would drop it.
    ASSERT_TRUE(recorder->waitFor("didStop")) << recorder->dump();
    SignIn::setStopping(*adapter);
    EXPECT_TRUE(test::waitUntil([&] { return signedOut.load(); }));
    EXPECT_EQ(adapter->getRegisterStatus(), VoicemailAdapter::Unregistered);
}

TEST_F(SignOutWait, EndsWhenThePoolDroppedTheStop) {
    // A data reset stops the pool while the sign-out stops the source: its disconnect never runs.
    const auto pool = zyn::VoicemailUtils::getInstance();
    pool->setStopping(true);
    signOutOnAnotherThread();
    ASSERT_TRUE(waitsForTheStop());
    pool->setStopping(false);
    EXPECT_TRUE(test::waitUntil([&] { return signedOut.load(); }));
    EXPECT_TRUE(log.contains("The stop report of the source can no longer come; not waiting for it"));
    EXPECT_EQ(recorder->count("didStop"), 0);
}

TEST_F(SignOutWait, WaitsForTheStopThatADataResetMakesOnItsOwnThread) {
    // The reset stops the pool, so the sign-out's disconnect is dropped; the reset then stops the source itself.
    const auto pool = zyn::VoicemailUtils::getInstance();
    pool->setStopping(true);
    signOutOnAnotherThread();
    ASSERT_TRUE(waitsForTheStop());
    source->syncDisconnect();
    ASSERT_EQ(recorder->count("didStop"), 1) << recorder->dump();
    pool->setStopping(false);
    // The report reaches the adapter as its task on the services dispatcher would bring it.
    adapter->voicemailSourceDidStop(source);
    EXPECT_TRUE(test::waitUntil([&] { return signedOut.load(); }));
    EXPECT_FALSE(log.contains("can no longer come")) << log.text();
}

}  // namespace
}  // namespace adaptertest
