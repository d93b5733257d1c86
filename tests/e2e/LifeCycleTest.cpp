#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "framework/FeatureSet.h"

// The feature set's life as the framework drives it: start, stop and start again, and the reset of the user's data.
namespace e2e {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;

class LifeCycle : public ModuleFixture {};

TEST_F(LifeCycle, StartsStopsAndStartsAgainWithANewSignIn) {
    server().addMessage("alice", voiceMessage("m1", "First call"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));

    returnsPromptly("stopping the feature set", [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
    EXPECT_FALSE(factory->isFeatureSetStarted(kVoicemailFeatureSet));
    EXPECT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();
    EXPECT_EQ(connectionStatuses(), (std::vector<int>{Status::Disconnected, Status::Connecting, Status::Connected,
                                                      Status::Disconnecting, Status::Disconnected}));
    ASSERT_NE(serverHealth(), nullptr);
    EXPECT_EQ(serverHealth()->getState().healthStatus, ServerHealthStatusEnum::Failed);

    // While stopped the mailbox changes; the client starts the feature set again and signs in anew.
    server().addMessage("alice", voiceMessage("m2", "Second call"));
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1", "m2"})) << recorder->dump();
    EXPECT_TRUE(waitForCounts({.unread = 2, .total = 2, .deleted = 0})) << counts() << recorder->dump();
    EXPECT_EQ(recorder->registerResults(),
              (std::vector<int>{VoicemailErrorEnum::NoError, VoicemailErrorEnum::NotRegistered,
                                VoicemailErrorEnum::NoError}));
    EXPECT_TRUE(waitForConnectionStatus(Status::Connected));
    EXPECT_EQ(healthStates(Status::Connecting), 2);
}

TEST_F(LifeCycle, ResetRemovesTheVoicemailDirectoryAndTheNextSignInStartsClean) {
    server().addMessage("alice", voiceMessage("m1", "Unheard call"));
    server().addMessage("alice", voiceMessage("m2", "Heard call", true));
    server().addMessage("alice", voiceMessage("m3", "Deleted call", true, devserver::Folder::Deleted));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2", "m3"}));
    ASSERT_TRUE(waitForCounts({.unread = 1, .total = 3, .deleted = 1})) << counts() << recorder->dump();
    ASSERT_TRUE(std::filesystem::is_directory(userDirectory()));

    // The reset's stop reports may still wait on the services dispatcher when the client signs in again.
    std::promise<void> gate;
    factory->getServicesDispatcher()->enqueue([opened = gate.get_future().share()] { opened.wait(); }, "test gate",
                                              false, false);
    returnsPromptly("resetting the user's data", [&] { FrameworkControl::resetData(*factory, 0); });
    EXPECT_FALSE(std::filesystem::exists(voicemailDirectory()));
    for (const auto& entry : std::filesystem::directory_iterator(dataDirectory()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Voicemail")) << entry.path();

    // The client signs in again; the new sign-in fills a new cache and shows the server's mailbox once.
    server().addMessage("alice", voiceMessage("m4", "New call"));
    service->reconnectOnDemand(0);
    EXPECT_TRUE(factory->getBackgroundDispatcher()->drain(test::kPatience));
    gate.set_value();
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();
    ASSERT_TRUE(waitForVoicemails({"m1", "m2", "m3", "m4"})) << recorder->dump();
    EXPECT_TRUE(waitForCounts({.unread = 2, .total = 4, .deleted = 1})) << counts() << recorder->dump();
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory()));

    // The voicemails shown belong to the live sign-in: hearing one reaches the server.
    const auto first = voicemail("m1");
    ASSERT_NE(first, nullptr);
    first->setRead(true);
    EXPECT_TRUE(test::waitUntil([&] {
        const auto message = serverMessage("m1");
        return message && message->read;
    })) << recorder->dump();
    EXPECT_TRUE(waitForCounts({.unread = 1, .total = 4, .deleted = 1})) << counts() << recorder->dump();

    // The sign-out that follows waits for the new source's own stop, which the server-health record shows as
    // soon as the stop returns; the reset's stop report must not stand in for it.
    returnsPromptly("stopping the feature set", [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
    ASSERT_NE(serverHealth(), nullptr);
    EXPECT_EQ(serverHealth()->getState().connectionStatus, Status::Disconnected);
    EXPECT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();
}

// A server that stops answering must not hold the client's stop, destroy or reset: each ends the requests under way,
// also one that a task begins after the first cancel, instead of waiting for their time-outs.
struct StalledCase {
    const char* name;
    std::vector<std::string> steps;  // "stop", "destroy", "reset", in order
};

class StalledServer : public ModuleFixture, public ::testing::WithParamInterface<StalledCase> {
protected:
    // Far below the server's request time-out of 30 s, and generous for a loaded machine.
    static constexpr std::chrono::seconds kPrompt{5};

    void run(const std::string& step) {
        const auto begin = std::chrono::steady_clock::now();
        returnsPromptly(step, [&] {
            if (step == "stop") {
                EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet));
            } else if (step == "reset") {
                FrameworkControl::resetData(*factory, 0);
            } else if (step == "destroy") {
                const auto adapter = std::dynamic_pointer_cast<FeatureSetAdapter>(
                    factory->getFeatureSetMap()->getItem(kVoicemailFeatureSet));
                ASSERT_NE(adapter, nullptr);
                adapter->Destroy();
            }
        });
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kPrompt) << step;
    }
};

TEST_P(StalledServer, StopDestroyAndResetReturnPromptlyWhileTheServerHoldsTheFirstLoad) {
    // The first load fetches each new message on its own; the server holds every such fetch. A cancelled fetch is
    // followed at once by the next one.
    for (const char* id : {"m1", "m2", "m3"}) server().addMessage("alice", voiceMessage(id, id));
    server().rest().addFault("GET", "/vmrest/messages/", devserver::Fault::stall(), -1);
    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; }));

    for (const auto& step : GetParam().steps) {
        ASSERT_NO_FATAL_FAILURE(run(step));
        // The sign-out still takes effect for the client.
        if (step == "stop") {
            EXPECT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();
        }
    }
    server().rest().clearFaults();
    server().rest().releaseStalled();
}

INSTANTIATE_TEST_SUITE_P(, StalledServer,
                         ::testing::Values(StalledCase{"StopThenDestroy", {"stop", "destroy"}},
                                           StalledCase{"Destroy", {"destroy"}},
                                           StalledCase{"StopThenReset", {"stop", "reset"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
