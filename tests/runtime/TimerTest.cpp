/*
 * Checks when timers tick, how they start and stop, and how the clock behind them moves, first on
 * the running clock and then on a frozen one that the test advances by hand. A recording subclass
 * notes the moment, date and thread of its ticks, which the tests compare with the moments they
 * worked out. On the frozen clock a call to advance is expected to have run the due ticks when it
 * returns, so counts are checked at once, without waiting. Where a tick has to be caught while it
 * runs, a second thread advances the clock and a gate holds the tick.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Probes.h"
#include "runtime/Clock.h"
#include "runtime/ClockControl.h"
#include "runtime/ScopeExit.h"
#include "runtime/Timer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Keeps the moment of every tick and runs `body` in it. Killed before it goes, so a failed check cannot end the
// process.
class RecordingTimer : public zyn::Timer {
public:
    explicit RecordingTimer(std::string name = "", std::function<void(int)> body = {})
        : name_(std::move(name)), body_(std::move(body)) {}
    // The kill belongs here and not in a base class: a tick still running uses the members below,
    // which are gone before a base destructor starts.
    ~RecordingTimer() override { killTimer(); }

    void onTick() override {
        // Counts from 1 and before anything is recorded, so another thread may see the new count
        // while the entries of that tick are still to come.
        const int tick = ++ticks_;
        {
            // One lock covers all three lists, so index i means the same tick in each. The
            // callbacks run after it is released: a body held at a gate does not block the
            // readers.
            std::lock_guard lock(mutex_);
            moments_.push_back(zyn::Clock::steadyNow());
            dates_.push_back(zyn::Clock::now());
            threads_.push_back(std::this_thread::get_id());
        }
        if (log_) log_(name_);
        if (body_) body_(tick);
    }

    int ticks() const { return ticks_; }
    std::vector<steady_clock::time_point> moments() const {
        std::lock_guard lock(mutex_);
        return moments_;
    }
    std::vector<system_clock::time_point> dates() const {
        std::lock_guard lock(mutex_);
        return dates_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // Call this before setTimer: ticks read log_ without a lock.
    void logTo(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    const std::string name_;
    const std::function<void(int)> body_;
    std::function<void(const std::string&)> log_;
    std::atomic<int> ticks_ = 0;
    mutable std::mutex mutex_;
    std::vector<steady_clock::time_point> moments_;
    std::vector<system_clock::time_point> dates_;
    std::vector<std::thread::id> threads_;
};

// Each test runs in a process of its own, so the clock is still free here. Keep this test first in the file for a
// run of the whole program, in which the tests below freeze the clock for good.
TEST(Timer, TicksOnAThreadOfTheQueueWhileTheClockRunsFree) {
    RecordingTimer timer;
    // setTimer gives 0 when it took the period and -1 when it refused.
    ASSERT_EQ(timer.setTimer(5), 0);
    ASSERT_TRUE(test::waitUntil([&] { return timer.ticks() >= 3; }));
    timer.killTimer();
    for (const auto thread : timer.threads()) EXPECT_NE(thread, std::this_thread::get_id());
    // The queue's threads may end a little after the last timer is gone, hence a wait and not a
    // single look.
    EXPECT_TRUE(test::waitUntil([] { return test::countThreads("TimerQueue") == 0; }));
}

class FrozenClock : public testing::Test {
protected:
    void SetUp() override { zyn::ClockControl::freeze(); }
};

using ProcessClock = FrozenClock;

TEST_F(ProcessClock, MovesOnlyWhenAdvancedAndShiftsTheDateAlone) {
    const auto steady = zyn::Clock::steadyNow();
    const auto date = zyn::Clock::now();
    EXPECT_EQ(zyn::Clock::steadyNow(), steady);

    zyn::ClockControl::advance(1500ms);
    EXPECT_EQ(zyn::Clock::steadyNow() - steady, 1500ms);
    EXPECT_EQ(zyn::Clock::now() - date, 1500ms);

    // The steady clock stays at 1.5 s while the date goes back an hour: 1.5 s - 3600 s = -3598.5 s
    // from where it began.
    zyn::ClockControl::shiftDate(-1h);
    EXPECT_EQ(zyn::Clock::steadyNow() - steady, 1500ms);
    EXPECT_EQ(zyn::Clock::now() - date, 1500ms - 1h);
}

using TimerOnTheFrozenClock = FrozenClock;

TEST_F(TimerOnTheFrozenClock, TicksOncePerPeriodAtItsDueMoments) {
    RecordingTimer timer;
    const auto start = zyn::Clock::steadyNow();
    const auto startDate = zyn::Clock::now();
    ASSERT_EQ(timer.setTimer(1000), 0);

    // 999 ms is one short of the period, so a tick here would be early; the next millisecond
    // reaches the due moment exactly.
    zyn::ClockControl::advance(999ms);
    EXPECT_EQ(timer.ticks(), 0);
    zyn::ClockControl::advance(1ms);
    EXPECT_EQ(timer.ticks(), 1);
    // From 1000 to 4500 ms this passes 2000, 3000 and 4000, which makes four ticks in all. The
    // moments checked below show that during each tick the clock stands at its due moment, not
    // already at 4500.
    zyn::ClockControl::advance(3500ms);
    ASSERT_EQ(timer.ticks(), 4);

    const auto moments = timer.moments();
    const auto dates = timer.dates();
    for (int tick = 0; tick < 4; ++tick) {
        EXPECT_EQ(moments[tick] - start, milliseconds(1000 * (tick + 1)));
        EXPECT_EQ(dates[tick] - startDate, milliseconds(1000 * (tick + 1)));
    }
    // 4500 + 500 = 5000 ms, the fifth due moment: the long step before did not shift the rhythm.
    zyn::ClockControl::advance(500ms);
    EXPECT_EQ(timer.ticks(), 5);
}

TEST_F(TimerOnTheFrozenClock, RunsTheTicksOfSeveralTimersInTimeOrder) {
    // Declared before the timers and so destroyed after them: a tick that still runs while a timer
    // is being killed can write here.
    std::mutex mutex;
    std::vector<std::string> order;
    RecordingTimer fast("fast"), slow("slow");
    for (RecordingTimer* timer : {&fast, &slow}) {
        timer->logTo([&](const std::string& name) {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
    }
    ASSERT_EQ(fast.setTimer(300), 0);
    ASSERT_EQ(slow.setTimer(500), 0);

    // fast is due at 300, 600 and 900 ms, slow at 500 and 1000 ms. Merged by time that gives fast,
    // slow, fast, fast, slow.
    zyn::ClockControl::advance(1000ms);
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow", "fast", "fast", "slow"}));
}

TEST_F(TimerOnTheFrozenClock, ATimerThatDoesNotRepeatTicksOnceAndStaysSet) {
    RecordingTimer timer;
    ASSERT_EQ(timer.setTimer(500, false), 0);
    zyn::ClockControl::advance(5000ms);
    EXPECT_EQ(timer.ticks(), 1);
    // Its single tick does not unset the timer, so a new period is refused as for one that still
    // repeats.
    EXPECT_EQ(timer.setTimer(500), -1);
}

TEST_F(TimerOnTheFrozenClock, RefusesAPeriodOfZero) {
    RecordingTimer timer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(timer.setTimer(0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid period 0 ms"), std::string::npos);

    zyn::ClockControl::advance(10s);
    EXPECT_EQ(timer.ticks(), 0);
    // The refusal left the timer unset, so a valid period is still accepted.
    EXPECT_EQ(timer.setTimer(1000), 0);
}

TEST_F(TimerOnTheFrozenClock, RefusesToBeSetAgainAndKeepsItsPeriod) {
    RecordingTimer timer;
    ASSERT_EQ(timer.setTimer(1000), 0);
    EXPECT_EQ(timer.setTimer(300), -1);

    // A period of 300 ms would have ticked three times by now.
    zyn::ClockControl::advance(999ms);
    EXPECT_EQ(timer.ticks(), 0);
    zyn::ClockControl::advance(1ms);
    EXPECT_EQ(timer.ticks(), 1);
}

TEST_F(TimerOnTheFrozenClock, LosesATickThatOverlapsTheRunningOne) {
    test::Gate finishFirst;
    // Holds the first tick alone, so the one after the gate is opened runs through.
    RecordingTimer timer("", [&](int tick) {
        if (tick == 1) finishFirst.pass();
    });
    ASSERT_EQ(timer.setTimer(1000), 0);
    // Needs its own thread, because the advance does not return while its tick is held.
    test::Attempt first([] { zyn::ClockControl::advance(1000ms); });
    // Declared after `first` and the timer, so it is destroyed before them: on an early return the
    // gate opens before the timer's destructor waits for the held tick.
    const zyn::ScopeExit release([&] { finishFirst.open(); });
    ASSERT_TRUE(test::waitUntil([&] { return finishFirst.arrived() == 1; }));

    testing::internal::CaptureStderr();
    // The second tick falls due at 2000 ms while the first still runs. It is dropped with a
    // message and not made up later: after 3000 ms the count is 2, not 3.
    zyn::ClockControl::advance(1000ms);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(timer.ticks(), 1);
    EXPECT_NE(messages.find("skipped"), std::string::npos) << messages;

    finishFirst.open();
    ASSERT_TRUE(first.waitUntilFinished());
    zyn::ClockControl::advance(1000ms);
    EXPECT_EQ(timer.ticks(), 2);
}

TEST_F(TimerOnTheFrozenClock, KillWaitsForTheRunningTick) {
    test::Gate finishTick;
    std::atomic<bool> killed = false;
    std::atomic<bool> killedDuringTick = false;
    RecordingTimer timer("", [&](int) {
        finishTick.pass();
        killedDuringTick = killed.load();
    });
    ASSERT_EQ(timer.setTimer(1000), 0);
    test::Attempt tick([] { zyn::ClockControl::advance(1000ms); });
    ASSERT_TRUE(test::waitUntil([&] { return finishTick.arrived() == 1; }));

    // `killed` is set only once killTimer has returned. The tick reads it after the gate, so it
    // would find true there if the kill had not waited.
    test::Attempt killer([&] {
        timer.killTimer();
        killed = true;
    });
    const zyn::ScopeExit release([&] { finishTick.open(); });
    ASSERT_TRUE(killer.waitUntilBlocked());
    finishTick.open();
    EXPECT_TRUE(killer.waitUntilFinished());
    EXPECT_TRUE(tick.waitUntilFinished());
    EXPECT_FALSE(killedDuringTick);
}

TEST_F(TimerOnTheFrozenClock, NeverTicksAfterKill) {
    RecordingTimer timer;
    ASSERT_EQ(timer.setTimer(1000), 0);
    zyn::ClockControl::advance(1000ms);
    ASSERT_EQ(timer.ticks(), 1);

    timer.killTimer();
    zyn::ClockControl::advance(10s);
    EXPECT_EQ(timer.ticks(), 1);
    // With no timer left the queue's thread and its workers end.
    EXPECT_TRUE(test::waitUntil([] { return test::countThreads("TimerQueue") == 0; }));
}

// Ends the process when destroyed while set.
class UnkilledTimer : public zyn::Timer {
public:
    void onTick() override {}
};

TEST_F(TimerOnTheFrozenClock, DestroyingOneThatIsStillSetEndsTheProcess) {
    // The threadsafe style starts the test program anew for the child instead of just forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, and the child must also die by
    // SIGABRT; a normal exit fails the test.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the message goes to standard output
            auto* timer = new UnkilledTimer;
            timer->setTimer(1000);
            delete timer;
        },
        testing::KilledBySignal(SIGABRT), "missing killTimer\\(\\) call");
}

}  // namespace
