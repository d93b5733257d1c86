/*
 * Drives timers and the controller's list on a clock that moves only when a test advances it, so
 * each due tick can be stated exactly. The first four tests put timers straight into the list with
 * addTimer and read the due tick from the log. The later ones call start or restart, and read the
 * tick from a callback that arrives on the timer's own thread, which is why they wait for it. The
 * list keeps each timer's seconds as a delta to the one before it, and many of the expected ticks
 * come from adding those deltas up.
 */
#include "VMTimer/VMTimer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TimerTestSupport.h"
#include "VMTimer/VMTimerController.h"
#include "runtime/ClockControl.h"

namespace {

using zyn::VMTimer;
using zyn::VMTimerController;

// Keeps the time of each callback. The callback runs on the timer's thread, so a test waits with
// calls.waitForCall before it reads the times.
class Recorder : public zyn::VMTimerCallback {
public:
    void onTimer(std::shared_ptr<VMTimer>) override { calls.note(); }

    test::CallTimes calls;
};

using VMTimerTest = test::FrozenClockTest;

// A timer that was put into the controller's list without being started reports the tick that finds it due, on the
// ticking thread, so that tick can be read as soon as advance() returns.
std::string dueReport(const std::shared_ptr<VMTimer>& timer) {
    std::ostringstream text;
    // The timer's address starts the line, which lets one log tell several timers apart. An
    // address can be used again once a timer is gone, so the tests that make timers row after row
    // begin a new log for each row.
    text << timer.get() << "::onTimer is not working";
    return text.str();
}

// Adds the rows out of order, so new timers have to go in at the front, in the middle and at the
// end, and beside one with equal seconds. Sorted, they are 0, 1, 3, 3, 5, 5, 8, which gives the
// deltas 0, 1, 2, 0, 2, 0, 3.
TEST_F(VMTimerTest, ControllerFindsEachTimerDueOnTheTickOfItsOwnSeconds) {
    const auto controller = VMTimerController::getInstance();
    ASSERT_TRUE(controller);
    const auto receiver = std::make_shared<Recorder>();
    const struct {
        int seconds;
        int dueTick;
    } rows[] = {
        // 0 seconds come due on the next tick, and take nothing from the timers behind them.
        {5, 5}, {3, 3}, {0, 1}, {3, 3}, {8, 8}, {1, 1}, {5, 5},
    };
    // Holds every timer to the end of the test, because a timer that is destroyed while in the
    // list is dropped without a report.
    std::vector<std::shared_ptr<VMTimer>> timers;
    for (const auto& row : rows) {
        timers.push_back(VMTimer::create(receiver, 0, false));
        controller->addTimer(timers.back(), row.seconds);
    }
    // Runs one tick past the longest timer, so the one of 8 seconds is also checked after its due
    // tick.
    for (int tick = 1; tick <= 9; ++tick) {
        advanceSeconds(1);
        for (std::size_t i = 0; i < timers.size(); ++i) {
            // The count covers the whole log so far. Expecting exactly 1 from the due tick onwards
            // catches a late report as well as a second one.
            EXPECT_EQ(log().count(dueReport(timers[i])), rows[i].dueTick <= tick ? 1 : 0)
                << "timer " << i << " of " << rows[i].seconds << " s at tick " << tick;
        }
    }
}

// The second timer's delta only has meaning behind the first, so taking the first out must hand
// its remaining seconds on. Stopped at once, the first leaves 3, and 3 + 2 makes tick 5. Stopped
// after two ticks it has 1 left, and 1 + 2 more ticks again ends at tick 5.
TEST_F(VMTimerTest, TakingATimerOutKeepsTheDueTickOfTheOneBehindIt) {
    const auto controller = VMTimerController::getInstance();
    const auto receiver = std::make_shared<Recorder>();
    enum class Action { StopFirst, StopSecond, DestroyFirst };
    const struct {
        const char* what;
        int afterTicks;
        Action action;
    } rows[] = {
        {"first stopped at once", 0, Action::StopFirst},
        {"first stopped after two ticks", 2, Action::StopFirst},
        {"second stopped", 1, Action::StopSecond},
        // Its element stays in the list until it comes due, and is dropped then.
        {"first destroyed while armed", 1, Action::DestroyFirst},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        restartLog();
        // Held as deltas 3 and 2.
        auto first = VMTimer::create(receiver, 0, false);
        auto second = VMTimer::create(receiver, 0, false);
        controller->addTimer(first, 3);
        controller->addTimer(second, 5);
        // Both texts are built before the action, since first.reset() leaves a null pointer whose
        // address would no longer match.
        const std::string firstDue = dueReport(first), secondDue = dueReport(second);
        advanceSeconds(row.afterTicks);
        int survivorDueTick = 5;
        std::string survivorDue = secondDue, goneDue = firstDue;
        switch (row.action) {
            case Action::StopFirst:
                first->stop();
                break;
            case Action::StopSecond:
                second->stop();
                // With the second gone, the first is the survivor and keeps its own 3 seconds. The
                // swap below makes the loop watch the first and expect no report of the second.
                survivorDueTick = 3;
                std::swap(survivorDue, goneDue);
                break;
            case Action::DestroyFirst:
                first.reset();
                break;
        }
        // Starts at the tick after those already spent and ends one past tick 5, so a repeated
        // report would show.
        for (int tick = row.afterTicks + 1; tick <= 6; ++tick) {
            advanceSeconds(1);
            EXPECT_EQ(log().count(survivorDue), tick >= survivorDueTick ? 1 : 0) << "at tick " << tick;
        }
        EXPECT_EQ(log().count(goneDue), 0);
    }
}

// The list is empty for the 100 seconds between the two timers. If that time were charged to the
// next timer armed, its 3 seconds would be used up on the first tick instead of the third.
TEST_F(VMTimerTest, ATimerArmedAfterALongIdleSpellCountsFromItsArming) {
    const auto controller = VMTimerController::getInstance();
    const auto receiver = std::make_shared<Recorder>();
    const auto early = VMTimer::create(receiver, 0, false);
    controller->addTimer(early, 1);
    advanceSeconds(1);
    ASSERT_EQ(log().count(dueReport(early)), 1);

    advanceSeconds(100);
    const auto late = VMTimer::create(receiver, 0, false);
    controller->addTimer(late, 3);
    advanceSeconds(2);
    EXPECT_EQ(log().count(dueReport(late)), 0);
    advanceSeconds(1);
    EXPECT_EQ(log().count(dueReport(late)), 1);
}

// The due check follows the date, so a jump forward makes the head overdue: its 3 seconds are
// covered at tick 1. The ten seconds are not passed on to the second timer, which still waits 2
// ticks and comes due at tick 3. A jump back delays nobody, and the ticks stay 3 and 5.
TEST_F(VMTimerTest, WhenTheDateJumpsOnlyTheHeadCatchesUp) {
    const auto controller = VMTimerController::getInstance();
    const auto receiver = std::make_shared<Recorder>();
    const struct {
        const char* what;
        std::chrono::milliseconds dateShift;
        int firstDueTick;
        int secondDueTick;
    } rows[] = {
        // The second waits for its own delta of 2 after the head.
        {"forward by ten seconds", std::chrono::seconds(10), 1, 3},
        {"back by an hour", -std::chrono::hours(1), 3, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        restartLog();
        const auto first = VMTimer::create(receiver, 0, false);
        const auto second = VMTimer::create(receiver, 0, false);
        controller->addTimer(first, 3);
        controller->addTimer(second, 5);
        // The date moves after both timers are armed, so the jump falls within the time they are
        // waiting.
        zyn::ClockControl::shiftDate(row.dateShift);
        for (int tick = 1; tick <= 5; ++tick) {
            advanceSeconds(1);
            EXPECT_EQ(log().count(dueReport(first)), tick >= row.firstDueTick ? 1 : 0) << "at tick " << tick;
            EXPECT_EQ(log().count(dueReport(second)), tick >= row.secondDueTick ? 1 : 0) << "at tick " << tick;
        }
    }
}

// The rows round to the nearest second, with an exact half going down: 1500 ms gives 1 and 1501 ms
// gives 2, while 500 ms gives 0 and 501 ms gives 1.
TEST_F(VMTimerTest, TurnsMillisecondsIntoWholeSecondsAndCallsBackOnThatTick) {
    const struct {
        int createdWithMs;
        std::vector<int> startedWithMs;
        int seconds;
    } rows[] = {
        {0, {1500}, 1},
        {0, {1501}, 2},
        {0, {500}, 0},
        {0, {501}, 1},
        {0, {400}, 0},
        // 0 ms keeps the period the timer had.
        {2600, {0}, 3},
        {0, {1501, 0}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.startedWithMs.front() << " ms");
        restartLog();
        const auto receiver = std::make_shared<Recorder>();
        const auto timer = VMTimer::create(receiver, row.createdWithMs, false);
        // The row {1501, 0} starts the same timer twice. The second start keeps the 2 seconds of
        // the first, so the line with 2 seconds is expected twice in the log.
        for (const int ms : row.startedWithMs) timer->start(ms);
        // The newline closes the number, so that 1 second does not also match a line with 10 or
        // more.
        EXPECT_EQ(log().count("::Restarting VM Timer - secs" + std::to_string(row.seconds) + "\n"),
                  static_cast<int>(row.startedWithMs.size()));
        // 0 seconds come due on the next tick.
        const int dueTick = std::max(row.seconds, 1);
        // Goes to the tick before the due one, which is no step at all when dueTick is 1, to show
        // that the call does not come early.
        advanceSeconds(dueTick - 1);
        EXPECT_EQ(receiver->calls.count(), 0);
        advanceSeconds(1);
        ASSERT_TRUE(receiver->calls.waitForCall(1));
        // The time is counted from the row's own beginning, although the clock runs on from row to
        // row.
        EXPECT_EQ(receiver->calls.atMs(), std::vector<std::int64_t>{dueTick * 1000});
    }
}

// A restart replaces the earlier due tick in both directions. Restarting 3 seconds after 2 ticks
// gives tick 5 and drops tick 3. Restarting with 1 second after 1 tick gives tick 2 and drops tick
// 5.
TEST_F(VMTimerTest, StartingAnArmedTimerAgainMovesItsDueTickAndItCallsBackOnce) {
    const struct {
        int firstMs;
        int againAfterTicks;
        int againMs;
        int dueTick;
    } rows[] = {{3000, 2, 3000, 5}, {5000, 1, 1000, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.firstMs << " ms, then " << row.againMs << " ms");
        const auto receiver = std::make_shared<Recorder>();
        const auto timer = VMTimer::create(receiver, 0, false);
        timer->start(row.firstMs);
        advanceSeconds(row.againAfterTicks);
        timer->restart(row.againMs);
        // In the first row this moves on to tick 4, past the old due tick 3, so a call left over
        // from the first start would be counted here.
        advanceSeconds(row.dueTick - row.againAfterTicks - 1);
        EXPECT_EQ(receiver->calls.count(), 0);
        advanceSeconds(1);
        ASSERT_TRUE(receiver->calls.waitForCall(1));
        // Ten more seconds take the second row past its old due tick 5 as well.
        advanceSeconds(10);
        // Once stop has returned, the count is final.
        timer->stop();
        EXPECT_EQ(receiver->calls.atMs(), std::vector<std::int64_t>{row.dueTick * 1000});
    }
}

TEST_F(VMTimerTest, NeverCallsBackOnceStoppedOrDestroyed) {
    const struct {
        const char* what;
        // Takes the pointer by reference, so that the destroying row can empty the test's own
        // pointer and not just a copy.
        void (*end)(std::shared_ptr<VMTimer>&);
    } rows[] = {
        {"stopped", [](std::shared_ptr<VMTimer>& timer) { timer->stop(); }},
        {"destroyed", [](std::shared_ptr<VMTimer>& timer) { timer.reset(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto receiver = std::make_shared<Recorder>();
        auto timer = VMTimer::create(receiver, 0, false);
        // Due at tick 2 and ended at tick 1, so the timer is still armed when it is stopped or
        // destroyed.
        timer->start(2000);
        advanceSeconds(1);
        // Returns when the timer's thread has ended: nothing can call back after this.
        row.end(timer);
        advanceSeconds(5);
        EXPECT_EQ(receiver->calls.count(), 0);
    }
}

// The timer does not keep its callback object alive. The test holds on to the timer throughout, so
// the thread ends because the object is gone and not because the timer is destroyed.
TEST_F(VMTimerTest, EndsItsThreadWithoutACallWhenTheCallbackObjectHasGone) {
    auto receiver = std::make_shared<Recorder>();
    const auto timer = VMTimer::create(receiver, 0, false);
    timer->start(1000);
    receiver.reset();
    advanceSeconds(1);
    // The thread writes this line in its own time after the tick, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return log().contains("::Running VM Timer Thread - over"); }));
}

}  // namespace
