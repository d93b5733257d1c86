#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "SignInTestAccess.h"
#include "Voicemail/VoicemailManager.h"
#include "Voicemail/records/VoicemailContact.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/FrameworkControl.h"
#include "framework/UnifiedFactory.h"
#include "runtime/Error.h"
#include "services/VoicemailFeatureSet.h"
#include "services/impl/VoicemailServiceImpl.h"
#include "support/LogCapture.h"
#include "support/VoicemailSourceFixture.h"
#include "support/Wait.h"

// What a failure that a source reports after its start does, with a source signed in to a loopback server: the
// signed-in source's failure signs out and arms a retry; the failures that a sign-out's own stop causes, and those
// of any other source, do neither.
namespace adaptertest {
namespace {

using namespace ZynUnified;
using SignIn = VoicemailSignInTestAccess;

// What a source's fetch meets once its session is logging out ("voicemail in terminate"): a retry is allowed.
const zyn::ErrorPtr kCutOff = std::make_shared<zyn::Error>("vmrest.ErrorDomain", 15, "voicemail in terminate");

class SourceFailures : public test::VoicemailSourceTest {
protected:
    void SetUp() override {
        VoicemailSourceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startSource());
        adapter = SignIn::adapterSignedInTo(factory, kHost, source);
    }
    void TearDown() override {
        adapter->resetTimers();
        settle();
        VoicemailSourceTest::TearDown();
        factory->shutDown();
    }

    void settle() {
        for (int round = 0; round < 2; ++round) {
            factory->getServicesDispatcher()->drain();
            factory->getBackgroundDispatcher()->drain();
        }
    }
    // Every failure report that signs out, as the source observer's tasks would run them.
    void reportFailures(const zyn::VoicemailSourcePtr& reporting) {
        adapter->voicemailSourceFinishFetchingVoicemailsDidFail(reporting, kCutOff);
        adapter->voicemailSourceStartNotificationDidFail(reporting, kCutOff);
        adapter->voicemailSourceDidBecomeInvalid(reporting, kCutOff);
    }

    test::LogCapture log;
    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
    std::shared_ptr<VoicemailAdapter> adapter;
};

TEST_F(SourceFailures, OnlyTheSignedInSourcesOwnFailuresSignOutAndRetry) {
    // A source of another sign-in.
    reportFailures(makeSource());
    settle();
    EXPECT_EQ(log.count("Unregistering client"), 0);
    EXPECT_EQ(SignIn::attempts(*adapter), 0);

    // The signed-in source fails: the sign-out follows on the background dispatcher, and a retry is armed.
    adapter->voicemailSourceFinishFetchingVoicemailsDidFail(source, kCutOff);
    EXPECT_EQ(log.count("Unregistering client"), 1);
    EXPECT_EQ(SignIn::attempts(*adapter), 1);
    ASSERT_TRUE(recorder->waitFor("didStop")) << recorder->dump();
    // The stop report, as its task on the services dispatcher brings it; it ends the sign-out's wait.
    adapter->voicemailSourceDidStop(source);
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("m_registerStatus will now become Unregistered"); }));
    settle();

    // What the stopped source reports as failed afterwards is that stop's doing.
    adapter->resetTimers();
    reportFailures(source);
    settle();
    EXPECT_EQ(log.count("Unregistering client"), 1);
    EXPECT_EQ(SignIn::attempts(*adapter), 0);
    EXPECT_FALSE(adapter->isReconnectionPending());
}

// A source of an earlier sign-in whose task ran on after the next sign-in took over: its reports leave the signed-in
// client as it is.
TEST_F(SourceFailures, TheStartAndStopReportsOfAnotherSourceChangeNothing) {
    SignIn::setRegisterResult(*adapter, VoicemailErrorEnum::NoError);
    const auto other = makeSource();
    const auto serverFailure = std::make_shared<zyn::Error>("vmrest.ErrorDomain", 4, "HTTP Server error 500");
    adapter->voicemailSourceStartDidFail(other, serverFailure);
    adapter->voicemailSourceDidStop(other);
    adapter->voicemailSourceStopDidFail(other, serverFailure);
    settle();
    EXPECT_EQ(adapter->getRegisterStatus(), VoicemailAdapter::Registered);
    EXPECT_EQ(adapter->getRegisterResult(), VoicemailErrorEnum::NoError);
    EXPECT_EQ(zyn::VoicemailManager::getInstance()->getVoicemailSources(), zyn::VoicemailSourceSet{source});
    EXPECT_EQ(log.count("Reconnecting user"), 0);
    EXPECT_EQ(SignIn::attempts(*adapter), 0);
}

// A data reset that stops the source and takes it out of the manager while the source's start report is handled,
// its stop report handled before the start report ends, leaves the client signed out: taken for signed in with a
// source that the manager no longer holds, no stop would sign out and no later sign-in would be made.
TEST_F(SourceFailures, AResetDuringTheStartReportLeavesTheClientSignedOut) {
    const auto service = std::make_shared<VoicemailServiceImpl>(factory);
    factory->getServiceMap()->addItem<VoicemailService>(VoicemailFeatureSet::kFeatureSetId, service);
    bool reset = false;
    // The report tells the service of the user it signed in as, on the reporting thread.
    service->getVoicemailServiceNotifiers()->getUserInfoNotifier()->connect([&] {
        if (std::exchange(reset, true)) return;
        adapter->resetData();
        adapter->voicemailSourceDidStop(source);
    });
    SignIn::setRegisterStatus(*adapter, VoicemailAdapter::Unregistered);

    adapter->voicemailSourceDidStart(source, std::make_shared<zyn::VoicemailContact>("Alice Archer", "alice@x", "1"));
    EXPECT_TRUE(reset);
    EXPECT_TRUE(zyn::VoicemailManager::getInstance()->getVoicemailSources().empty());
    EXPECT_EQ(adapter->getRegisterStatus(), VoicemailAdapter::Unregistered);
}

}  // namespace
}  // namespace adaptertest
