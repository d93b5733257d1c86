#include <chrono>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "runtime/ClockControl.h"
#include "systemmonitor/SystemMonitorControl.h"

// The sign-in follows the machine and the client: the background, sleep and network changes sign out, and coming
// back signs in again.
namespace e2e {
namespace {

using namespace ZynUnified;
using namespace std::chrono_literals;
using ZynSystemMonitor::SystemMonitorControl;
using App = ZynSystemMonitor::AppStateEventTypeEnum::AppEventType;
using Power = ZynSystemMonitor::PowerEventTypeEnum::PowerEventType;

constexpr int kSignedIn = VoicemailErrorEnum::NoError;
constexpr int kSignedOut = VoicemailErrorEnum::NotRegistered;

class SystemEvents : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        server().addMessage("alice", voiceMessage("m1", "A call"));
    }

    void network(const std::string& name, int visibility = 0) {
        edge->getNetworkSensingNotifier()->notify({name, visibility});
        settle();
    }

    void app(App type) {
        SystemMonitorControl::raiseAppEvent(type);
        settle();
    }

    void power(Power type) {
        SystemMonitorControl::raisePowerEvent(type);
        settle();
    }

    // Moves the clock on and lets what fell due run.
    void pass(std::chrono::milliseconds duration) {
        zyn::ClockControl::advance(duration);
        settle();
    }

    // The register results announced since the sign-in, in order.
    std::vector<int> sinceSignIn() const {
        auto results = recorder->registerResults();
        if (!results.empty()) results.erase(results.begin());
        return results;
    }

    [[nodiscard]] bool waitForSinceSignIn(const std::vector<int>& expected) const {
        return test::waitUntil([&] { return sinceSignIn() == expected; });
    }
};

TEST_F(SystemEvents, ABriefStayInTheBackgroundKeepsTheSignIn) {
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));
    const int signIns = requestCount("/vmrest/version");

    app(App::EnteringBackground);
    pass(5s);
    app(App::LeavingBackground);
    // The disconnect timer would have fired by now; coming back cancelled it, and the sign-in it posted found the
    // client still signed in. The status notice and unknown values change nothing either.
    pass(20s);
    power(Power::StatusChanged);
    power(static_cast<Power>(9));
    app(static_cast<App>(9));
    EXPECT_EQ(sinceSignIn(), std::vector<int>{}) << recorder->dump();
    EXPECT_EQ(requestCount("/vmrest/version"), signIns);
    EXPECT_EQ(voicemailIds(), std::set<std::string>{"m1"});
}

TEST_F(SystemEvents, ALongStayInTheBackgroundSignsOutAndComingBackSignsIn) {
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));
    app(App::EnteringBackground);
    ASSERT_TRUE(test::advanceUntil([&] { return sinceSignIn() == std::vector<int>{kSignedOut}; })) << recorder->dump();
    // While in the background nothing signs in, not even a retry of the network's.
    pass(60s);
    network("VisibilityChanged", 1);
    pass(5s);
    EXPECT_EQ(sinceSignIn(), std::vector<int>{kSignedOut}) << recorder->dump();

    server().addMessage("alice", voiceMessage("m2", "Another call"));
    app(App::LeavingBackground);
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut, kSignedIn})) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1", "m2"})) << recorder->dump();
}

TEST_F(SystemEvents, SuspendSignsOutUntilResume) {
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));
    power(Power::PowerSuspend);
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut})) << recorder->dump();

    // A network change while suspended arms no connection test.
    network("VisibilityChanged", 1);
    pass(5s);
    EXPECT_EQ(sinceSignIn(), std::vector<int>{kSignedOut}) << recorder->dump();

    power(Power::PowerResume);
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut, kSignedIn})) << recorder->dump();

    // Shutting down signs out, and so does waking in the background.
    power(Power::PowerDown);
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut, kSignedIn, kSignedOut})) << recorder->dump();
    power(Power::PowerResume);
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut, kSignedIn, kSignedOut, kSignedIn})) << recorder->dump();
    app(App::WakeupInBackground);
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut, kSignedIn, kSignedOut, kSignedIn, kSignedOut})) << recorder->dump();
}

TEST_F(SystemEvents, ANetworkChangeSignsOutAndTestsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));

    // A new visibility signs out, and the connection test half a second later signs in again; the same
    // visibility once more is no change.
    network("VisibilityChanged", 1);
    ASSERT_TRUE(test::advanceUntil([&] {
        return sinceSignIn() == std::vector<int>{kSignedOut, kSignedIn};
    })) << recorder->dump();
    network("VisibilityChanged", 1);
    pass(5s);
    EXPECT_EQ(sinceSignIn(), (std::vector<int>{kSignedOut, kSignedIn})) << recorder->dump();

    // The route to the server leaves from the address it had at the sign-in: the interface change is dropped.
    network("IpInterfaceChanged");
    pass(5s);
    EXPECT_EQ(sinceSignIn(), (std::vector<int>{kSignedOut, kSignedIn})) << recorder->dump();

    // Losing every interface signs out and forgets the address, so the next interface change counts.
    network("AllIpInterfaceDown");
    ASSERT_TRUE(waitForSinceSignIn({kSignedOut, kSignedIn, kSignedOut})) << recorder->dump();
    pass(5s);
    EXPECT_EQ(sinceSignIn(), (std::vector<int>{kSignedOut, kSignedIn, kSignedOut})) << recorder->dump();
    network("IpInterfaceChanged");
    EXPECT_TRUE(test::advanceUntil([&] {
        return sinceSignIn() == std::vector<int>{kSignedOut, kSignedIn, kSignedOut, kSignedIn};
    })) << recorder->dump();
}

}  // namespace
}  // namespace e2e
