#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "coreutils/StringConversions.h"
#include "framework/Config.h"
#include "framework/FrameworkControl.h"
#include "framework/FrameworkInterfaces.h"
#include "framework/ServiceFactory.h"
#include "framework/SystemService.h"
#include "framework/Telemetry.h"
#include "netutils/EdgeControl.h"

namespace ZynUnified {
namespace {

class FrameworkServicesTest : public testing::Test {
protected:
    ~FrameworkServicesTest() override {
        factory->shutDown();
        zyn::netutils::EdgeControl::reset();
    }

    // Runs what the framework has posted to the services dispatcher.
    void settle() { ASSERT_TRUE(factory->getServicesDispatcher()->drain()); }

    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
};

TEST_F(FrameworkServicesTest, TheConfigurationAnswersSetValuesAndDefaultsOnlyWhenAskedTo) {
    FrameworkControl::setConfigValue(*factory, "VVM_Use_Broadcast", "true");
    FrameworkControl::setConfigDefault(*factory, "VVM_Reconnection_Time_Slot", "20");
    const auto config = factory->getFeatureSet<ConfigFeatureSet>();
    ASSERT_NE(config, nullptr);

    std::wstring value = L"stale";
    EXPECT_TRUE(config->getConfigValue(L"VVM_Use_Broadcast", value, false));
    EXPECT_EQ(value, L"true");
    EXPECT_FALSE(config->getConfigValue(L"VVM_Reconnection_Time_Slot", value, false));
    EXPECT_EQ(value, L"");
    EXPECT_TRUE(config->getConfigValue(L"VVM_Reconnection_Time_Slot", value, true));
    EXPECT_EQ(value, L"20");
    FrameworkControl::removeConfigValue(*factory, "VVM_Use_Broadcast");
    EXPECT_FALSE(config->getConfigValue(L"VVM_Use_Broadcast", value, false));
}

TEST_F(FrameworkServicesTest, AWatchedValueFiresItsNotifierOnTheServicesDispatcherForEverySet) {
    const auto value = factory->getService<ConfigService>()->getConfigValue("VoicemailPrimaryServer");
    ASSERT_EQ(value, factory->getService<ConfigService>()->getConfigValue("VoicemailPrimaryServer"));
    std::vector<std::string> seen;
    value->getConfigValueNotifiers()->getValueNotifier()->connect([&] {
        EXPECT_TRUE(factory->getServicesDispatcher()->isDispatcherThread());
        seen.push_back(value->getValue());
    });
    FrameworkControl::setConfigValue(*factory, "VoicemailPrimaryServer", "a.example");
    settle();
    FrameworkControl::setConfigValue(*factory, "VoicemailPrimaryServer", "a.example");
    settle();
    FrameworkControl::removeConfigValue(*factory, "VoicemailPrimaryServer");
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"a.example", "a.example", ""}));
}

TEST_F(FrameworkServicesTest, CredentialsFireTheNotifierOfEachSetValueAndTakeTheFeatureSetsReports) {
    const auto system = factory->getService<SystemService>();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getCredentials(1404), nullptr);
    FrameworkControl::setCredentials(*factory, 1404, {.identifier = 9, .username = "ann"});
    const auto credentials = system->getCredentials(1404);
    ASSERT_NE(credentials, nullptr);

    std::vector<std::string> fired;
    const auto notifiers = credentials->getCredentialsNotifiers();
    notifiers->getUsernameNotifier()->connect([&] { fired.push_back("user " + credentials->getUsername()); });
    notifiers->getPasswordNotifier()->connect([&] { fired.push_back("password"); });
    notifiers->getOAuthTokenNotifier()->connect([&] { fired.push_back("token"); });
    FrameworkControl::setUsername(*factory, 1404, "ann");
    FrameworkControl::setSSOEnabled(*factory, 1404, true);
    FrameworkControl::setOAuthToken(*factory, 1404, zyn::SecureString(std::string("t")));
    settle();
    EXPECT_EQ(fired, (std::vector<std::string>{"user ann", "token"}));
    EXPECT_TRUE(credentials->getSSOEnabled());

    system->setCredentialsVerified(9, true);
    system->setAuthenticateError(8, true);  // no credentials have that identifier
    EXPECT_TRUE(credentials->getCredentialsVerified());
    EXPECT_FALSE(credentials->getAuthenticateError());
}

TEST_F(FrameworkServicesTest, TheEdgeQueryFollowsTheEdgeStateAndThePolicyTellsItsCallbacks) {
    const auto system = factory->getService<SystemService>();
    EXPECT_FALSE(system->isEdgeConnected());
    const auto edge = std::make_shared<zyn::edge::SettableEdgeState>();
    zyn::netutils::EdgeControl::initialize(edge);
    edge->setEdgeInUse(true);
    EXPECT_TRUE(system->isEdgeConnected());

    struct Callback : OvixPolicyCallback {
        void OnOvixPolicyChanged() override { ++changes; }
        int changes = 0;
    };
    const auto callback = std::make_shared<Callback>();
    const auto policy = system->getOvixPolicyHandler();
    EXPECT_TRUE(policy->isServiceAllowed(OvixServiceKindEnum::Http));
    policy->addCallback(callback);
    FrameworkControl::setServiceAllowed(*factory, OvixServiceKindEnum::Http, false);
    EXPECT_FALSE(policy->isServiceAllowed(OvixServiceKindEnum::Http));
    policy->removeCallback(callback);
    FrameworkControl::setServiceAllowed(*factory, OvixServiceKindEnum::Http, true);
    EXPECT_EQ(callback->changes, 1);
    EXPECT_EQ(callback->getInterfaceName(), "OvixPolicyCallback");
}

TEST_F(FrameworkServicesTest, ResetDataReachesTheRegisteredCallbacks) {
    struct Callback : ProviderResetDataCallback {
        void OnResetData(std::int32_t reason) override { reasons.push_back(reason); }
        std::vector<std::int32_t> reasons;
    };
    const auto callback = std::make_shared<Callback>();
    const auto handler = factory->getService<SystemService>()->getProviderResetDataHandler();
    handler->addCallback(callback);
    FrameworkControl::resetData(*factory, 3);
    handler->removeCallback(callback);
    FrameworkControl::resetData(*factory, 4);
    EXPECT_EQ(callback->reasons, std::vector<std::int32_t>{3});
}

TEST_F(FrameworkServicesTest, AServerHealthRecordIsShownOnceCommittedAndKeepsItsHistory) {
    const auto health =
        std::make_shared<ServerHealth>(factory, "vm.example", 0, "vm.example", 443, "VMREST (HTTPS)", 7,
                                       ServerConnectionStatusEnum::Disconnected, ServerHealthStatusEnum::Failed);
    const auto system = factory->getService<SystemService>();
    EXPECT_TRUE(system->getServerHealthRecords().empty());
    const auto event = std::make_shared<ServiceEventImpl>(factory, 1, 1404, 5, true, true);
    health->updateInfo("vm.example", 2, event, "vm.example", "443", "VMREST (HTTPS)", 7);
    EXPECT_FALSE(health->isCommitted());
    health->commit();
    health->commit();
    health->updateState(ServerConnectionStatusEnum::Connecting, ServerHealthStatusEnum::Pending);
    ASSERT_EQ(system->getServerHealthRecords(), std::vector<std::shared_ptr<ServerHealth>>{health});

    const auto history = health->getHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].connectionStatus, ServerConnectionStatusEnum::Disconnected);
    EXPECT_EQ(history[0].port, "443");
    EXPECT_EQ(history[1].ipAddressFamily, 2);
    EXPECT_EQ(history[2].connectionStatus, ServerConnectionStatusEnum::Connecting);
    EXPECT_EQ(history[2].event, event);
    EXPECT_EQ(event->getEventCode(), 1);
    EXPECT_EQ(event->getSeverity(), 5);
}

TEST_F(FrameworkServicesTest, TelemetryKeepsEventsLocallyWithTheDefaultsOfItsCallbacks) {
    struct Callback : TelemetryCallback {
        void OnTelemetryEventCreated(const std::string& name, const std::string&,
                                     std::shared_ptr<TelemetryEventCreatedContext> context) override {
            created.push_back(name);
            context->getEventNode()->setIntegerValue("received", 0);
            context->getEventNode()->setStringValue("sent", "false");
        }
        bool OnTelemetryEvent(const std::string&, const std::string&) override { return true; }
        std::vector<std::string> created;
    };
    const auto callback = std::make_shared<Callback>();
    const auto telemetry = factory->getService<TelemetryService>();
    ASSERT_NE(telemetry, nullptr);
    telemetry->registerCallback(callback, "voicemail");

    telemetry->setIntegerData("voicemail", "", "inbox_count", 4);
    telemetry->setStringData("other", "", "key", "value");
    const auto current = FrameworkControl::currentTelemetryEvent(*factory, "voicemail");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->integers, (std::map<std::string, std::int32_t>{{"inbox_count", 4}, {"received", 0}}));

    telemetry->markDataSubmittable("voicemail", "");
    telemetry->markDataSubmittable("voicemail", "");  // nothing current: nothing more is submitted
    telemetry->setIntegerData("voicemail", "", "received", 2);
    EXPECT_EQ(callback->created, (std::vector<std::string>{"voicemail", "voicemail"}));
    const auto submitted = FrameworkControl::submittedTelemetryEvents(*factory);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].strings, (std::map<std::string, std::string>{{"sent", "false"}}));
    EXPECT_EQ(FrameworkControl::currentTelemetryEvent(*factory, "voicemail")->integers.at("received"), 2);
}

TEST_F(FrameworkServicesTest, WritesFromTwoThreadsIntoAnEventThatIsNotThereYetBothLandInTheCurrentOne) {
    // Gives the defaults of "voicemail_operation"; the first call waits inside until it is let go.
    struct Callback : TelemetryCallback {
        void OnTelemetryEventCreated(const std::string&, const std::string&,
                                     std::shared_ptr<TelemetryEventCreatedContext> context) override {
            std::unique_lock lock(mutex);
            if (calls++ == 0) {
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            for (const char* key : {"sent", "replied"}) context->getEventNode()->setStringValue(key, "false");
        }
        bool OnTelemetryEvent(const std::string&, const std::string&) override { return true; }
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool released = false;
    };
    const auto callback = std::make_shared<Callback>();
    const auto telemetry = factory->getService<TelemetryService>();
    telemetry->registerCallback(callback, "voicemail_operation");

    std::thread sender([&] { telemetry->setStringData("voicemail_operation", "", "sent", "true"); });
    {
        std::unique_lock lock(callback->mutex);
        callback->changed.wait(lock, [&] { return callback->calls > 0; });
    }
    telemetry->setStringData("voicemail_operation", "", "replied", "true");
    {
        std::lock_guard lock(callback->mutex);
        callback->released = true;
    }
    callback->changed.notify_all();
    sender.join();
    const auto current = FrameworkControl::currentTelemetryEvent(*factory, "voicemail_operation");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->strings, (std::map<std::string, std::string>{{"replied", "true"}, {"sent", "true"}}));
}

TEST_F(FrameworkServicesTest, EveryFrameworkObjectAnswersTheNameOfItsInterface) {
    struct SSOCallback : SSOAuthorizationCallback {};
    struct ResetCallback : ProviderResetDataCallback {
        void OnResetData(std::int32_t) override {}
    };
    FrameworkControl::setCredentials(*factory, 1404, {});
    const auto system = factory->getService<SystemService>();
    const auto value = factory->getService<ConfigService>()->getConfigValue("VoicemailPrimaryServer");
    const auto credentials = system->getCredentials(1404);
    const auto observer = [](const auto& notifiers) {
        return std::dynamic_pointer_cast<UnifiedBusinessObjectObserver>(notifiers);
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {system->getInterfaceName(), "SystemService"},
        {factory->getService<ConfigService>()->getInterfaceName(), "ConfigService"},
        {factory->getService<TelemetryService>()->getInterfaceName(), "TelemetryService"},
        {observer(system->getUnifiedServiceNotifiers())->getInterfaceName(), "UnifiedServiceObserver"},
        {value->getInterfaceName(), "ConfigValue"},
        {observer(value->getConfigValueNotifiers())->getInterfaceName(), "ConfigValueObserver"},
        {credentials->getInterfaceName(), "Credentials"},
        {observer(credentials->getCredentialsNotifiers())->getInterfaceName(), "CredentialsObserver"},
        {system->getOvixPolicyHandler()->getInterfaceName(), "OvixPolicyHandler"},
        {ServiceEventImpl(factory, 1, 1404, 5, true, true).getInterfaceName(), "ServiceEvent"},
        {ServerAddressImpl(factory).getInterfaceName(), "ServerAddress"},
        {ServerHealthInformationImpl(factory).getInterfaceName(), "ServerHealthInformation"},
        {ServiceEventHandlerBaseImpl(factory).getInterfaceName(), "ServiceEventHandler"},
        {SSOCallback().getInterfaceName(), "SSOAuthorizationCallback"},
        {ResetCallback().getInterfaceName(), "ProviderResetDataCallback"},
    };
    for (const auto& [answered, expected] : cases) EXPECT_EQ(answered, expected);
}

TEST_F(FrameworkServicesTest, TheServiceFactoryFindsServicesAndWaitsForTheServicesDispatcher) {
    ServiceFactoryImpl services(factory);
    const auto system = factory->getService<SystemService>();
    EXPECT_EQ(services.getService(TypeMap<UnifiedService>::typeName<SystemService>()), system);
    factory->getServiceMap()->addItem<SystemService>(77, system);
    EXPECT_EQ(services.getService(77), system);
    EXPECT_EQ(services.getService("no such type"), nullptr);

    std::vector<int> ran;  // written on the dispatcher only, read after each wait
    const auto dispatcher = factory->getServicesDispatcher();
    dispatcher->enqueue([&] { ran.push_back(1); }, "first", false, false);
    services.pumpNextDispatcherTask();
    EXPECT_EQ(ran, std::vector<int>{1});
    dispatcher->enqueue([&] { ran.push_back(2); }, "second", false, false);
    EXPECT_TRUE(services.waitForDispatcherTask(30'000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    services.reset();
    EXPECT_TRUE(dispatcher->isStopped());
    EXPECT_TRUE(services.waitForDispatcherTask(30'000));  // a stopped dispatcher frees the caller at once
}

TEST_F(FrameworkServicesTest, AHostCanLeaveTheFrameworkWithoutAService) {
    FrameworkControl::setLoader(*factory, TypeMap<UnifiedService>::typeName<SystemService>(), {});
    EXPECT_EQ(factory->getService<SystemService>(), nullptr);
    EXPECT_NE(factory->getService<ConfigService>(), nullptr);
}

}  // namespace
}  // namespace ZynUnified
