#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "AdapterFixture.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "SignInTestAccess.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

// The hold of the switch lock that serialises sign-ins and sign-outs: which start report releases a sign-in's hold,
// and that no caller waits for ever for a report that can no longer come.
namespace adaptertest {
namespace {

using namespace ZynUnified;
using SignIn = VoicemailSignInTestAccess;

// A voicemail task that keeps a pool worker busy, and the pool's count of live tasks above 0, until released.
class HeldTask : public zyn::VoicemailTask {
public:
    explicit HeldTask(std::shared_future<void> release) : release_(std::move(release)) {}
    void execute() override { release_.wait(); }

private:
    std::shared_future<void> release_;
};

class SwitchLock : public AdapterFixture {
protected:
    ~SwitchLock() override {
        if (waiter.joinable()) {
            // A waiter that never got the lock is let go, so that a failing test still ends.
            if (!taken) SignIn::releaseHold(*adapter);
            waiter.join();
        }
        zyn::VoicemailUtils::getInstance()->setStopping(false);
    }

    // A sign-out on another thread that waits for the lock, takes it and lets it go.
    void signOutOnAnotherThread() {
        waiter = std::thread([this] {
            SignIn::takeSignOutHold(*adapter);
            taken = true;
            SignIn::releaseHold(*adapter);
        });
    }
    void settle() {
        factory->getBackgroundDispatcher()->drain();
        factory->getServicesDispatcher()->drain();
    }

    std::thread waiter;
    std::atomic<bool> taken = false;
    test::LogCapture log;
};

TEST_F(SwitchLock, OnlyTheAwaitedSourcesStartReportReleasesTheSignInsHold) {
    const auto stale = zyn::KuvoVMRESTVoicemailSource::create();
    const auto current = zyn::KuvoVMRESTVoicemailSource::create();
    SignIn::takeSignInHold(*adapter);
    SignIn::startAwaitedSource(*adapter, current);

    EXPECT_FALSE(SignIn::releaseSignInHold(*adapter, stale));
    EXPECT_TRUE(SignIn::releaseSignInHold(*adapter, current));
    // A report that comes when nobody holds the lock releases nothing either.
    EXPECT_FALSE(SignIn::releaseSignInHold(*adapter, current));

    signOutOnAnotherThread();
    EXPECT_TRUE(test::waitUntil([&] { return taken.load(); }));
    EXPECT_FALSE(log.contains("can no longer come"));
}

TEST_F(SwitchLock, ASignInWhoseConnectThePoolDroppedHoldsTheLockNoLonger) {
    const auto pool = zyn::VoicemailUtils::getInstance();
    SignIn::takeSignInHold(*adapter);
    // A data reset stops the pool while the sign-in starts its source: the connect never runs, nothing reports.
    pool->setStopping(true);
    SignIn::startAwaitedSource(*adapter, zyn::KuvoVMRESTVoicemailSource::create());
    pool->setStopping(false);

    signOutOnAnotherThread();
    EXPECT_TRUE(test::waitUntil([&] { return taken.load(); }));
    EXPECT_TRUE(log.contains("The start report that releases m_switchLock can no longer come; releasing it"));
}

TEST_F(SwitchLock, DestroyEndsTheWaitForAStartReportThatItWouldDrop) {
    // The pool stays busy, so only Destroy tells the waiter that the report is lost.
    std::promise<void> release;
    ASSERT_TRUE(zyn::VoicemailUtils::getInstance()->enqueue(std::make_shared<HeldTask>(release.get_future().share())));
    SignIn::takeSignInHold(*adapter);
    SignIn::startAwaitedSource(*adapter, zyn::KuvoVMRESTVoicemailSource::create());

    signOutOnAnotherThread();
    SignIn::setStopping(*adapter);
    EXPECT_TRUE(test::waitUntil([&] { return taken.load(); }));
    release.set_value();
}

struct SwitchCase {
    const char* name;
    bool background;
    bool suspended;
    bool deferInBackground;
    bool pending;
    bool posted;
};

class UserSwitch : public SwitchLock, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(UserSwitch, RunsOnlyInTheForegroundAndIsKeptForItWhenAsked) {
    const auto& c = GetParam();
    SignIn::setInBackground(*adapter, c.background);
    SignIn::setSuspended(*adapter, c.suspended);
    adapter->switchUser(true, false, c.deferInBackground);
    settle();
    EXPECT_EQ(SignIn::switchUserPending(*adapter), c.pending);
    EXPECT_EQ(log.contains("SwitchUserBlocking: Trying to lock m_switchLock"), c.posted);
    EXPECT_EQ(log.contains("App is in background or suspended state - no switching user"), !c.posted);
}

INSTANTIATE_TEST_SUITE_P(, UserSwitch,
                         ::testing::Values(SwitchCase{"Foreground", false, false, true, false, true},
                                           SwitchCase{"BackgroundKept", true, false, true, true, false},
                                           SwitchCase{"BackgroundDropped", true, false, false, false, false},
                                           SwitchCase{"Suspended", false, true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitchLock, ASwitchThatCannotStartReleasesTheLock) {
    // No credentials: the sign-in stops before it makes a source.
    adapter->switchUser(true, false, false);
    settle();
    EXPECT_EQ(adapter->getRegisterResult(), VoicemailErrorEnum::EmptyCredentials);
    EXPECT_TRUE(log.contains("RegisterClientBlocking return false: m_switchLock unlocked"));
    signOutOnAnotherThread();
    EXPECT_TRUE(test::waitUntil([&] { return taken.load(); }));
}

}  // namespace
}  // namespace adaptertest
