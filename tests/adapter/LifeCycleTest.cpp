// The process's one adapter, made by getInstance: ctest runs each of these tests in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "AdapterTestAccess.h"
#include "Voicemail/VoicemailManager.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "coreutils/DataDirectoryControl.h"
#include "coreutils/FunctionTask.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/FrameworkControl.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "systemmonitor/SystemMonitorControl.h"

namespace adaptertest {
namespace {

using namespace ZynUnified;
using Access = VoicemailAdapterTestAccess;
using ZynSystemMonitor::SystemMonitorControl;

class LifeCycle : public ::testing::Test {
protected:
    ~LifeCycle() override {
        adapter->Destroy();
        factory->shutDown();
        SystemMonitorControl::setAppState(ZynSystemMonitor::AppStateEnum::Foreground);
        QorCoreUtils::FileUtils::setLocalAppDataDirectory("");
    }

    // Until both dispatchers have run what was queued so far.
    void settle() const {
        factory->getBackgroundDispatcher()->drain();
        factory->getServicesDispatcher()->drain();
    }
    // Whether the adapter heard an application event: before init it only says that it is not initialised.
    bool hearsAppEvents() {
        const char* heard = "App event but voicemail is not initialized";
        const int before = log.count(heard);
        SystemMonitorControl::raiseAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::LeavingBackground);
        settle();
        return log.count(heard) > before;
    }
    static bool chooseDataDirectory(const test::TempDir& directory) {
        QorCoreUtils::FileUtils::setLocalAppDataDirectory(directory.path());
        return true;
    }

    test::TempDir data;
    // Before the adapter is made: it takes its voicemail directory from there.
    const bool dataDirectoryChosen = chooseDataDirectory(data);
    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
    test::LogCapture log;
    const std::shared_ptr<VoicemailAdapter> adapter = VoicemailAdapter::getInstance(factory);
};

TEST_F(LifeCycle, TheAdapterIsMadeOnceAndHooksIntoTheDataResetOnce) {
    EXPECT_EQ(VoicemailAdapter::getInstance(factory), adapter);
    settle();
    EXPECT_EQ(log.count("Creating voicemail adapter."), 1);
    EXPECT_EQ(log.count("Callback registered"), 1);

    FrameworkControl::resetData(*factory, 0);
    EXPECT_EQ(log.count("Resetting voicemail data"), 1);

    // Destroy unhooks it, through a task that it still posts although it posts nothing else.
    adapter->Destroy();
    settle();
    EXPECT_EQ(log.count("Callback unregistered"), 1);
    FrameworkControl::resetData(*factory, 0);
    EXPECT_EQ(log.count("Resetting voicemail data"), 1);
}

TEST_F(LifeCycle, OnlyTheVoicemailFeatureSetIsDrivenAndItDependsOnTheFrameworks) {
    EXPECT_TRUE(adapter->IsFeatureSetProvisioned(1404));
    EXPECT_FALSE(adapter->IsFeatureSetProvisioned(1300));
    EXPECT_EQ(adapter->GetFeatureSetDependencies(1404), std::vector<std::uint32_t>{1300});
    EXPECT_TRUE(adapter->GetFeatureSetDependencies(1300).empty());

    adapter->StartFeatureSet(1300, nullptr);
    EXPECT_TRUE(log.contains("Starting voicemail featureset - id: [1300]"));
    EXPECT_FALSE(adapter->IsFeatureSetStarted(1404));
    EXPECT_FALSE(Access::telemetry(*adapter));

    adapter->StartFeatureSet(1404, nullptr);
    EXPECT_TRUE(adapter->IsFeatureSetStarted(1404));
    EXPECT_FALSE(adapter->IsFeatureSetStarted(1300));
    adapter->StopFeatureSet(1300, nullptr);
    EXPECT_TRUE(adapter->IsFeatureSetStarted(1404));
}

TEST_F(LifeCycle, EachStartMakesNewTelemetryAndObservesTheApplicationUntilTheStop) {
    EXPECT_FALSE(hearsAppEvents());
    adapter->StartFeatureSet(1404, nullptr);
    const auto first = Access::telemetry(*adapter);
    ASSERT_TRUE(first);
    EXPECT_TRUE(hearsAppEvents());

    adapter->StopFeatureSet(1404, nullptr);
    EXPECT_FALSE(adapter->IsFeatureSetStarted(1404));
    EXPECT_FALSE(hearsAppEvents());
    int submitted = 0;
    for (const auto& event : FrameworkControl::submittedTelemetryEvents(*factory))
        submitted += event.name == "voicemail";
    EXPECT_EQ(submitted, 1);

    adapter->StartFeatureSet(1404, nullptr);
    EXPECT_TRUE(adapter->IsFeatureSetStarted(1404));
    const auto second = Access::telemetry(*adapter);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(hearsAppEvents());
}

TEST_F(LifeCycle, TheApplicationStateAtEachStartIsKnownBeforeAnySignIn) {
    const std::vector<std::pair<ZynSystemMonitor::AppStateEnum::AppState, bool>> states = {
        {ZynSystemMonitor::AppStateEnum::Background, true},
        {ZynSystemMonitor::AppStateEnum::Foreground, false},
        {ZynSystemMonitor::AppStateEnum::WokenInBackground, true},
    };
    for (const auto& [state, background] : states) {
        SystemMonitorControl::setAppState(state);
        adapter->StartFeatureSet(1404, nullptr);
        EXPECT_EQ(Access::isInBackground(*adapter), background) << state;
        adapter->StopFeatureSet(1404, nullptr);
    }
}

TEST_F(LifeCycle, AfterDestroyNothingIsPostedTheManagerIsStoppedAndInitFails) {
    adapter->StartFeatureSet(1404, nullptr);
    adapter->Destroy();
    EXPECT_TRUE(zyn::VoicemailUtils::getInstance()->isStopping());
    EXPECT_TRUE(zyn::VoicemailManager::getInstance()->getVoicemailSources().empty());

    std::atomic<int> ran = 0;
    const auto task = [&] { return std::make_shared<QorCoreUtils::FunctionTask>([&] { ++ran; }, "counted"); };
    adapter->enqueueOnServicesDispatcher(task());
    adapter->enqueueOnTaskDispatcher(task());
    adapter->enqueueBlockOnServicesDispatcher(task());
    EXPECT_FALSE(hearsAppEvents());
    EXPECT_FALSE(adapter->init("", true));
    settle();
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace adaptertest
