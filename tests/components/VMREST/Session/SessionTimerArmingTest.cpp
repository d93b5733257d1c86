#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "VMREST/VMRESTSession.h"
#include "logging/LogControl.h"
#include "runtime/ClockControl.h"
#include "support/VoicemailSession.h"

// A restart of a session timer that has passed its terminating test while the sign-out disables the timers: either
// the restart arms first and the sign-out's disable ends it, or the sign-out comes first and the restart arms
// nothing. A timer armed after the disable would keep its thread, and the session's callback, for a day.
namespace {

using zyn::TimerType;

// The state letter of a thread of this process: 'S' while it waits for a lock or anything else, 'R' while it runs.
char stateOf(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

class SessionTimerArmingTest : public test::VoicemailSessionTest {
protected:
    SessionTimerArmingTest() { zyn::ClockControl::freeze(); }
    ~SessionTimerArmingTest() override {
        zyn::LogControl::setListener({});
        zyn::LogControl::setLevel(ZynLogLevel::Info);
    }
};

TEST_F(SessionTimerArmingTest, ARenewalRestartedDuringTheSignOutIsNotArmedAfterIt) {
    const auto session = signedInSession();
    ASSERT_FALSE(timers->hasTimer(TimerType::SubscriptionRenewal));

    // The restart stops where it reads the cached subscription, which it warns is not there, until the sign-out
    // has ended or waits. Only warnings are logged, so that the sign-out itself never waits for the logging lock,
    // which the stopped restart holds.
    std::atomic<pid_t> restarting = 0;
    std::atomic<pid_t> signingOut = 0;
    std::atomic<bool> stopped = false;
    std::atomic<bool> signedOut = false;
    zyn::LogControl::setLevel(ZynLogLevel::Warning);
    zyn::LogControl::setListener([&](const zyn::LogLine& line) {
        if (gettid() != restarting || line.message.find("getValidSubscriptionID time expire") == std::string::npos)
            return;
        stopped = true;
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (!signedOut && !(signingOut != 0 && stateOf(signingOut) == 'S') &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    std::thread restart([&] {
        restarting = gettid();
        session->restartSubscriptionTimer();
    });
    ASSERT_TRUE(test::waitUntil([&] { return stopped.load(); }));
    std::thread signOut([&] {
        signingOut = gettid();
        zyn::ErrorPtr error;
        session->logoutAndReturnError(error);
        signedOut = true;
    });
    restart.join();
    signOut.join();
    zyn::LogControl::setListener({});

    // A disabled timer refuses every start: one more start, once the first is past the gap, leaves it as it was.
    ASSERT_TRUE(timers->hasTimer(TimerType::SubscriptionRenewal));
    zyn::ClockControl::advance(std::chrono::seconds(21));
    timers->startTimer(TimerType::SubscriptionRenewal);
    EXPECT_TRUE(timers->isTimerGapEnough(TimerType::SubscriptionRenewal)) << "the renewal was armed after the sign-out";
}

}  // namespace
