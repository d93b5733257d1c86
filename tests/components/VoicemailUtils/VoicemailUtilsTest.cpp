#include "VoicemailUtils/VoicemailUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "support/LogCapture.h"
#include "support/Wait.h"

namespace {

using zyn::VoicemailUtils;

// What happened to the tasks of one kind. Tasks hold it, so it outlives them.
struct Probe {
    void open() {
        std::lock_guard lock(mutex);
        opened = true;
        changed.notify_all();
    }

    std::atomic<int> running = 0;
    std::atomic<int> mostRunning = 0;
    std::atomic<int> ran = 0;
    std::atomic<int> destroyed = 0;

    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    std::set<std::thread::id> threads;
};

// Runs until its probe is opened.
class ProbeTask : public zyn::VoicemailTask {
public:
    explicit ProbeTask(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    ~ProbeTask() override { ++probe_->destroyed; }

    void execute() override {
        const int running = ++probe_->running;
        for (int most = probe_->mostRunning;
             running > most && !probe_->mostRunning.compare_exchange_weak(most, running);) {
        }
        std::unique_lock lock(probe_->mutex);
        probe_->threads.insert(std::this_thread::get_id());
        probe_->changed.wait(lock, [&] { return probe_->opened; });
        lock.unlock();
        --probe_->running;
        ++probe_->ran;
    }
    std::string getName() const override { return "PoolProbe"; }

private:
    const std::shared_ptr<Probe> probe_;
};

std::shared_ptr<Probe> openProbe() {
    auto probe = std::make_shared<Probe>();
    probe->open();
    return probe;
}

TEST(VoicemailUtils, ShutdownWaitsUntilEveryAcceptedTaskIsDestroyed) {
    const auto pool = VoicemailUtils::getInstance();
    test::LogCapture log;
    const auto blocked = std::make_shared<Probe>();
    const auto quick = openProbe();
    ASSERT_TRUE(pool->enqueue(std::make_shared<ProbeTask>(blocked)));
    ASSERT_TRUE(pool->enqueue(std::make_shared<ProbeTask>(blocked)));
    // The wait is for destruction: a task that has run but is still held counts on.
    auto held = std::make_shared<ProbeTask>(quick);
    ASSERT_TRUE(pool->enqueue(held));
    ASSERT_TRUE(test::waitUntil([&] { return blocked->running == 2 && quick->ran == 1; }));
    EXPECT_EQ(pool->getActiveTaskCount(), 3);

    std::atomic<int> destroyedWhenWaitEnded = -1;
    std::thread shutdown([&] {
        pool->waitRemainingTasksCompletition();
        destroyedWhenWaitEnded = blocked->destroyed + quick->destroyed;
    });
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("Waiting them to finish"); }));
    EXPECT_TRUE(pool->isStopping());
    blocked->open();
    ASSERT_TRUE(test::waitUntil([&] { return pool->getActiveTaskCount() == 1; }));
    EXPECT_EQ(blocked->destroyed, 2);
    EXPECT_EQ(destroyedWhenWaitEnded, -1);
    held.reset();
    shutdown.join();

    EXPECT_EQ(destroyedWhenWaitEnded, 3);
    EXPECT_EQ(pool->getActiveTaskCount(), 0);
    EXPECT_EQ(log.count("Entering."), 1);
    EXPECT_EQ(log.count("Exiting."), 1);
    EXPECT_TRUE(pool->isStopping());
}

// The adapter's data reset clears the stopping flag when it is done, also while a shutdown waits.
TEST(VoicemailUtils, ShutdownEndsWhenTheLastTaskGoesAfterTheStoppingFlagWasCleared) {
    const auto pool = VoicemailUtils::getInstance();
    pool->setStopping(false);
    test::LogCapture log;
    const auto blocked = std::make_shared<Probe>();
    ASSERT_TRUE(pool->enqueue(std::make_shared<ProbeTask>(blocked)));
    ASSERT_TRUE(test::waitUntil([&] { return blocked->running == 1; }));

    std::atomic<bool> waited = false;
    std::thread shutdown([&] {
        pool->waitRemainingTasksCompletition();
        waited = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("Waiting them to finish"); }));
    pool->setStopping(false);
    blocked->open();
    EXPECT_TRUE(test::waitUntil([&] { return waited.load(); }));
    shutdown.join();
    EXPECT_EQ(pool->getActiveTaskCount(), 0);
}

TEST(VoicemailUtils, RefusesTasksWhileStoppingAndAcceptsThemAgainAfterwards) {
    const auto pool = VoicemailUtils::getInstance();
    const struct {
        const char* stoppedBy;
        void (*stop)(VoicemailUtils&);
    } ways[] = {
        {"the shutdown wait with nothing in flight",
         [](VoicemailUtils& utils) { utils.waitRemainingTasksCompletition(); }},
        {"the data reset's flag", [](VoicemailUtils& utils) { utils.setStopping(true); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.stoppedBy);
        way.stop(*pool);
        EXPECT_TRUE(pool->isStopping());

        const auto refused = openProbe();
        EXPECT_FALSE(pool->enqueue(std::make_shared<ProbeTask>(refused)));
        EXPECT_EQ(refused->destroyed, 1);
        EXPECT_EQ(refused->ran, 0);
        EXPECT_EQ(pool->getActiveTaskCount(), 0);

        pool->setStopping(false);
        EXPECT_FALSE(pool->isStopping());
        const auto accepted = openProbe();
        EXPECT_TRUE(pool->enqueue(std::make_shared<ProbeTask>(accepted)));
        ASSERT_TRUE(test::waitUntil([&] { return accepted->destroyed == 1 && pool->getActiveTaskCount() == 0; }));
        EXPECT_EQ(accepted->ran, 1);
    }
}

TEST(VoicemailUtils, TasksThatWereNeverAcceptedLeaveTheCountAlone) {
    const auto pool = VoicemailUtils::getInstance();
    // One task in flight, so that a wrong decrement would show.
    const auto inFlight = std::make_shared<Probe>();
    ASSERT_TRUE(pool->enqueue(std::make_shared<ProbeTask>(inFlight)));

    const auto idle = openProbe();
    { const auto neverQueued = std::make_shared<ProbeTask>(idle); }
    EXPECT_EQ(pool->getActiveTaskCount(), 1);

    pool->setStopping(true);
    EXPECT_FALSE(pool->enqueue(std::make_shared<ProbeTask>(idle)));
    EXPECT_EQ(idle->destroyed, 2);
    EXPECT_EQ(pool->getActiveTaskCount(), 1);

    pool->setStopping(false);
    inFlight->open();
    ASSERT_TRUE(test::waitUntil([&] { return pool->getActiveTaskCount() == 0; }));
    EXPECT_EQ(inFlight->destroyed, 1);
    EXPECT_EQ(idle->ran, 0);
}

TEST(VoicemailUtils, RunsEightTasksAtOnceOnNoMoreThanSixThreads) {
    const auto pool = VoicemailUtils::getInstance();
    // The pool's three first threads exist from here on.
    const int threadsBefore = test::countThreads();
    const auto probe = std::make_shared<Probe>();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool->enqueue(std::make_shared<ProbeTask>(probe)));

    // The pool makes its threads while it accepts the tasks.
    EXPECT_EQ(test::countThreads() - threadsBefore, 3);
    ASSERT_TRUE(test::waitUntil([&] { return probe->running == 6; }));
    EXPECT_EQ(pool->getActiveTaskCount(), 8);

    probe->open();
    ASSERT_TRUE(test::waitUntil([&] { return probe->destroyed == 8 && pool->getActiveTaskCount() == 0; }));
    EXPECT_EQ(probe->ran, 8);
    EXPECT_EQ(probe->mostRunning, 6);
    EXPECT_EQ(probe->threads.size(), 6u);
}

}  // namespace
