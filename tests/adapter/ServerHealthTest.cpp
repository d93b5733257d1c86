#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "AdapterFixture.h"
#include "framework/SystemService.h"
#include "netutils/EdgeControl.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

namespace adaptertest {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;
using Health = ServerHealthStatusEnum::ServerHealthStatus;

class ServerHealthRecord : public AdapterFixture {
protected:
    ServerHealthRecord() { configure("VVM_Mailstore_Server_0", "vm1.test"); }
    ~ServerHealthRecord() override { zyn::netutils::EdgeControl::reset(); }

    std::vector<std::shared_ptr<ServerHealth>> records() {
        return factory->getService<SystemService>()->getServerHealthRecords();
    }
    ServerHealthState state() { return records().at(0)->getState(); }

    // The client reaches its servers through the edge, and the edge policy forbids HTTP or allows it.
    void onTheEdge(bool httpAllowed) {
        const auto edge = std::make_shared<zyn::edge::SettableEdgeState>();
        edge->setEdgeInUse(true);
        zyn::netutils::EdgeControl::initialize(edge);
        FrameworkControl::setServiceAllowed(*factory, OvixServiceKindEnum::Http, httpAllowed);
    }
};

TEST_F(ServerHealthRecord, TheFirstStartMakesTheRecordDisconnectedAndCommitsItOnce) {
    test::LogCapture log;
    adapter->initializeVoicemailServerHealth();
    adapter->initializeVoicemailServerHealth();

    ASSERT_EQ(records().size(), 1u);
    const auto history = records()[0]->getHistory();
    EXPECT_EQ(history.front().connectionStatus, Status::Disconnected);
    EXPECT_EQ(history.front().healthStatus, Health::Failed);
    const auto now = state();
    EXPECT_EQ(now.name, "vm1.test");
    EXPECT_EQ(now.host, "vm1.test");
    EXPECT_EQ(now.port, "443");
    EXPECT_EQ(now.protocol, "VMREST (HTTPS)");
    EXPECT_EQ(now.serverType, 7);
    EXPECT_EQ(now.ipAddressFamily, 2);
    ASSERT_TRUE(now.event);
    EXPECT_EQ(now.event->getEventCode(), 1);
    EXPECT_EQ(now.event->getFeatureSetId(), 1404u);
    const auto event = std::dynamic_pointer_cast<ServiceEventImpl>(now.event);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->isUserVisible());
    EXPECT_TRUE(event->isRecorded());
    EXPECT_EQ(log.count("Committing server health object"), 1);
}

TEST_F(ServerHealthRecord, EachUpdateSetsItsStatesAndTheEventOfItsCode) {
    adapter->initializeVoicemailServerHealth();
    struct Case {
        std::function<void()> update;
        Status status;
        Health health;
        std::int32_t eventCode;
        std::int32_t severity;
    };
    const std::vector<Case> cases = {
        {[&] { adapter->updateServerHealthAsConnecting(); }, Status::Connecting, Health::Pending, 1, 5},
        {[&] { adapter->updateServerHealthAsConnected(); }, Status::Connected, Health::Healthy, 1, 5},
        {[&] { adapter->updateServerHealthAsDisconnecting(); }, Status::Disconnecting, Health::Pending, 1, 5},
        {[&] { adapter->updateServerHealthAsDisconnected(4, VoicemailErrorEnum::NoError); }, Status::Disconnected,
         Health::Failed, 4, 3},
        {[&] { adapter->updateServerHealthAsDisconnectedWaitingToRetry(12, VoicemailErrorEnum::NoError); },
         Status::WaitingToRetry, Health::Pending, 12, 4},
        // The policy's code shows the policy even when the client is not on the edge.
        {[&] { adapter->updateServerHealthAsDisconnected(16, VoicemailErrorEnum::NoError); }, Status::DisabledByPolicy,
         Health::Failed, 16, 5},
    };
    for (const auto& [update, status, health, eventCode, severity] : cases) {
        update();
        const auto now = state();
        EXPECT_EQ(now.connectionStatus, status) << eventCode;
        EXPECT_EQ(now.healthStatus, health) << eventCode;
        ASSERT_TRUE(now.event);
        EXPECT_EQ(now.event->getEventCode(), eventCode);
        EXPECT_EQ(now.event->getSeverity(), severity) << eventCode;
    }
}

TEST_F(ServerHealthRecord, ErrorsGiveTheirEventCodes) {
    const std::vector<std::pair<int, int>> codes = {
        {-1, 1},  {0, 1},  {3, 4},  {7, 4},   {16, 4},  {19, 4},  {5, 6},   {27, 6},  {6, 7},   {14, 7},
        {26, 10}, {28, 8}, {29, 9}, {30, 11}, {31, 12}, {32, 13}, {33, 14}, {34, 15}, {39, 16}, {17, 1},
    };
    for (const auto& [error, code] : codes) {
        EXPECT_EQ(adapter->getEventCodesFromError(static_cast<VoicemailErrorEnum::VoicemailError>(error)), code)
            << error;
    }
    // A refused sign-in without any credentials is told apart from a refused password.
    EXPECT_EQ(adapter->getEventCodesFromError(VoicemailErrorEnum::AuthenticationFailed), 3);
    giveCredentials("", "");
    EXPECT_EQ(adapter->getEventCodesFromError(VoicemailErrorEnum::AuthenticationFailed), 3);
    giveCredentials("alice", "");
    EXPECT_EQ(adapter->getEventCodesFromError(VoicemailErrorEnum::AuthenticationFailed), 2);
    giveCredentials("", "secret");
    EXPECT_EQ(adapter->getEventCodesFromError(VoicemailErrorEnum::AuthenticationFailed), 2);
}

TEST_F(ServerHealthRecord, OnlyServerErrorsChangeTheRecord) {
    adapter->initializeVoicemailServerHealth();
    adapter->updateServerHealthAsConnected();
    adapter->updateServerHealthForError(std::make_shared<zyn::Error>("other.Domain", 3, "forbidden"));
    EXPECT_EQ(state().connectionStatus, Status::Connected);
    // Code 3 is HTTP 403: AccessForbidden, event code 6.
    adapter->updateServerHealthForError(std::make_shared<zyn::Error>("vmrest.ErrorDomain", 3, "forbidden"));
    EXPECT_EQ(state().connectionStatus, Status::Disconnected);
    EXPECT_EQ(state().event->getEventCode(), 6);
}

TEST_F(ServerHealthRecord, ThePolicyForbidsHttpOnlyOnTheEdge) {
    EXPECT_FALSE(adapter->checkIsHTTPDisabledByOvixPolicy());
    FrameworkControl::setServiceAllowed(*factory, OvixServiceKindEnum::Http, false);
    EXPECT_FALSE(adapter->checkIsHTTPDisabledByOvixPolicy());
    onTheEdge(true);
    EXPECT_FALSE(adapter->checkIsHTTPDisabledByOvixPolicy());
    onTheEdge(false);
    EXPECT_TRUE(adapter->checkIsHTTPDisabledByOvixPolicy());

    // While it does, a plain disconnection leaves the record showing the policy; the event is still new.
    adapter->initializeVoicemailServerHealth();
    adapter->updateServerHealthAsDisconnected(16, VoicemailErrorEnum::HttpDisabledByOvixPolicy);
    adapter->updateServerHealthAsDisconnected(4, VoicemailErrorEnum::ConnectionSetupFailed);
    EXPECT_EQ(state().connectionStatus, Status::DisabledByPolicy);
    EXPECT_EQ(state().event->getEventCode(), 4);
}

TEST_F(ServerHealthRecord, AnUpdateBeforeTheFirstStartWaitsForIt) {
    test::LogCapture log;
    std::thread early([&] { adapter->updateServerHealthAsConnecting(); });
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("Updating Server health as connecting"); }));
    adapter->initializeVoicemailServerHealth();
    early.join();
    // Without the wait the update would have found no record and been lost.
    EXPECT_EQ(state().connectionStatus, Status::Connecting);
}

TEST_F(ServerHealthRecord, DestroyEndsTheWaitOfAnUpdateThatNoStartWillAnswer) {
    std::thread early([&] { adapter->updateServerHealthAsDisconnecting(); });
    adapter->Destroy();
    early.join();
    EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace adaptertest
