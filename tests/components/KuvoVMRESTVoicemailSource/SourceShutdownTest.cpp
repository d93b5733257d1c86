#include <gtest/gtest.h>

#include <thread>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailNotification.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "Voicemail/VoicemailManager.h"
#include "support/VoicemailSourceFixture.h"

// Shutdown waits for every task, also for those whose requests hang until they are cancelled; and the threads of a
// source end cleanly whichever thread lets go of it last.
namespace test {
namespace {

using devserver::Fault;

// Runs `hook` on the thread that reports the channel's start: the notification thread.
class ChannelStartHook : public zyn::VMRESTSessionObserver {
public:
    explicit ChannelStartHook(std::function<void()> hook) : hook_(std::move(hook)) {}
    void vmrestSessionRenewSubscription() override {}
    void vmrestSessionNotificationDidStart() override {
        if (auto hook = std::exchange(hook_, {})) hook();
    }
    void vmrestSessionNotificationStartDidFail(const zyn::ErrorPtr&) override {}
    void vmrestSessionGetSubscriptionIDFailed(const zyn::ErrorPtr&) override {}
    void vmrestSessionRenewSubscriptionFailed(const zyn::ErrorPtr&) override {}
    void vmrestSessionRefreshSessionFailed(const zyn::ErrorPtr&) override {}

private:
    std::function<void()> hook_;
};

using SourceShutdown = VoicemailSourceTest;

TEST_F(SourceShutdown, SyncStopReturnsWithNoTaskAliveOnceTheStalledRequestsAreCancelled) {
    const auto manager = std::make_shared<zyn::VoicemailManager>();
    startSource();
    manager->addVoicemailSources({source});
    server->rest().addFault("GET", "/vmrest/mailbox", Fault::stall());
    server->rest().addFault("GET", "/vmrest/user/voicename", Fault::stall());
    source->fetchMailboxInfo();
    source->fetchRecordedName();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 2; }));

    std::atomic<bool> stopped = false;
    std::thread stopping([&] {
        manager->syncStop();
        stopped = true;
    });
    // Signed out at once; the stalled tasks hold the wait.
    ASSERT_TRUE(recorder->waitFor("didStop"));
    EXPECT_FALSE(stopped);
    source->cancelAllHtppRequests();
    stopping.join();
    EXPECT_EQ(zyn::VoicemailUtils::getInstance()->getActiveTaskCount(), 0);
    EXPECT_EQ(recorder->count("fetchMailboxInfoDidFail"), 1);
    EXPECT_EQ(recorder->count("fetchRecordedNameDidFail"), 1);
    source->syncStopNotifications();
    // A joined thread may linger in the process's list for a moment.
    EXPECT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
    zyn::VoicemailUtils::getInstance()->setStopping(false);
    manager->removeVoicemailSources({source});
}

// The connect task was still on its way when the stop found nothing started; it signed in afterwards.
TEST_F(SourceShutdown, StoppingTheNotificationsEndsTheChannelOfAConnectThatSignedInAfterTheStop) {
    server->rest().addFault("GET", "/vmrest/version", Fault::stall());
    source = makeSource();
    source->start();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    source->syncDisconnect();
    server->rest().releaseStalled();
    ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump();
    ASSERT_TRUE(waitForChannel());
    waitForIdlePool();

    std::atomic<bool> returned = false;
    std::thread stopping([&] {
        source->syncStopNotifications();
        returned = true;
    });
    const bool ended = waitUntil([&] { return returned.load(); });
    // Otherwise the channel runs on until the session signs out.
    if (!ended) {
        zyn::ErrorPtr error;
        source->getSession()->logoutAndReturnError(error);
    }
    stopping.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(source->isStarted());
    EXPECT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
}

TEST_F(SourceShutdown, ASourceMayBeLetGoLastOnItsOwnNotificationThread) {
    source = makeSource();
    std::atomic<bool> released = false;
    // The session holds its observers while it calls them, so the source outlives this hook by a little; no task
    // may hold it then, so the pool takes none from now on.
    const auto hook = std::make_shared<ChannelStartHook>([&] {
        ASSERT_TRUE(waitUntil([] { return zyn::VoicemailUtils::getInstance()->getActiveTaskCount() == 0; }));
        zyn::VoicemailUtils::getInstance()->setStopping(true);
        source.reset();
        released = true;
    });
    source->getSession()->addObserver(hook);
    const std::weak_ptr<zyn::KuvoVMRESTVoicemailSource> weak = source;
    source->start();
    ASSERT_TRUE(waitUntil([&] { return released.load(); }));
    // Signed out as it went, so its thread does not poll on for nobody.
    ASSERT_TRUE(waitUntil([&] { return weak.expired() && countThreads("KuvoVMRESTVoice") == 0; }));
    zyn::VoicemailUtils::getInstance()->setStopping(false);
}

TEST_F(SourceShutdown, ANotificationObjectMayBeLetGoOnItsOwnThread) {
    const auto session = signedInSession();
    zyn::Guarded<std::shared_ptr<zyn::KuvoVMRESTVoicemailNotification>> notification;
    std::atomic<bool> released = false;
    const auto hook = std::make_shared<ChannelStartHook>([&] {
        notification.exchange({});
        released = true;
    });
    session->addObserver(hook);
    notification.set(std::make_shared<zyn::KuvoVMRESTVoicemailNotification>(session));
    ASSERT_TRUE(waitUntil([&] { return released.load(); }));
    EXPECT_EQ(countThreads("KuvoVMRESTVoice"), 1);
    zyn::ErrorPtr error;
    session->logoutAndReturnError(error);
    ASSERT_TRUE(waitUntil([&] { return countThreads("KuvoVMRESTVoice") == 0; }));
}

TEST_F(SourceShutdown, ANotificationObjectOnASessionNotSignedInEndsAtOnce) {
    const auto session = newSession();
    { const zyn::KuvoVMRESTVoicemailNotification notification(session); }
    // A joined thread may linger in the process's list for a moment.
    EXPECT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
    EXPECT_TRUE(server->cometdSecure().requests().empty());
}

}  // namespace
}  // namespace test
