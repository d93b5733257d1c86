/*
 * Drives the timer manager on a clock that moves only when a test advances it, so intervals of
 * minutes pass at once and call times can be compared to the millisecond. A test sets a timer,
 * starts it, advances the clock and then waits, because the timer's own thread queues the firing
 * and a worker of the voicemail pool runs the callback, and neither need be done when the advance
 * returns. The log serves as second evidence; its messages name types by number: 1 KeepAlive, 2
 * SubscriptionRenewal, 4 DeletedPolling, 8 SentPolling, 16 BroadcastPolling. The later tests cover
 * a stopping or fully occupied pool, a restart that races an old firing, and process exit.
 */
#include "VMTimer/VMTimerManager.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "TimerTestSupport.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "runtime/ClockControl.h"

namespace {

using zyn::TimerMask;
using zyn::TimerType;
using zyn::VMTimerManager;
using namespace std::chrono_literals;

// The base class constructor runs before manager_ is initialised, so the manager is made when the
// clock already stands still.
class VMTimerManagerTest : public test::FrozenClockTest {
protected:
    // A callback that notes when it ran, and the name of the thread it ran on.
    std::function<void()> noting(const std::shared_ptr<test::CallTimes>& calls) {
        // Both recorders are captured as shared pointers by value, so a callback that runs after
        // the test body or the fixture has gone still writes to live objects.
        return [calls, names = threadNames_] {
            // Linux limits a thread name to 15 characters and a null. The name expected below,
            // VMTimerStruct::, has exactly 15.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // Recorded before the call is noted, so a test that has waited for the call also finds
            // the name.
            names->with([&](std::vector<std::string>& all) { all.emplace_back(name); });
            calls->note();
        };
    }

    std::vector<std::string> threadNames() const { return threadNames_->get(); }

    // Held by shared pointer so that a test can drop it early and watch through a weak pointer
    // whether anything else keeps it alive.
    std::shared_ptr<VMTimerManager> manager_ = std::make_shared<VMTimerManager>();

private:
    const std::shared_ptr<zyn::Guarded<std::vector<std::string>>> threadNames_ =
        std::make_shared<zyn::Guarded<std::vector<std::string>>>();
};

// Occupies every thread of the voicemail pool until it is let go, so that whatever is queued meanwhile waits.
class PoolBlocker {
public:
    // Queues one task per worker; each keeps its worker until release().
    PoolBlocker() {
        for (int i = 0; i < kPoolThreads; ++i)
            zyn::VoicemailUtils::getInstance()->enqueue(std::make_shared<Task>(state_));
    }
    // Lets the workers go even when a failed ASSERT leaves the test early; otherwise they would
    // stay blocked for the tests that follow. A second release changes nothing.
    ~PoolBlocker() { release(); }

    // Has to succeed before a test queues the work it wants held back: while one worker is still
    // free, that work could run at once.
    [[nodiscard]] bool waitUntilAllBusy() const {
        return test::waitUntil([&] {
            std::lock_guard lock(state_->mutex);
            return state_->busy == kPoolThreads;
        });
    }
    void release() {
        // The flag changes under the mutex, so a task cannot test it, miss the notification and
        // then sleep on.
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    static constexpr int kPoolThreads = 6;  // the voicemail pool's most
    // Owned jointly by the blocker and its tasks. The destructor does not wait for the workers, so
    // a task may still be using the mutex after the blocker has gone.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int busy = 0;
        bool released = false;
    };
    class Task : public zyn::VoicemailTask {
    public:
        explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void execute() override {
            std::unique_lock lock(state_->mutex);
            ++state_->busy;
            // Waiting gives up the mutex, which lets the other tasks count themselves in. The
            // predicate covers spurious wake-ups and a task that begins only after the release,
            // which then passes straight through.
            state_->changed.wait(lock, [&] { return state_->released; });
        }

    private:
        const std::shared_ptr<State> state_;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(VMTimerManagerTest, RunsTheCallbackOnAPoolWorkerEachTimeTheTimerIsStartedAndItsIntervalHasPassed) {
    const auto calls = std::make_shared<test::CallTimes>();
    // The last argument is the repeat flag: false means one firing for each start.
    manager_->setTimer(TimerType::DeletedPolling, 60, noting(calls), false);
    manager_->startTimer(TimerType::DeletedPolling);
    advanceSeconds(59);
    EXPECT_EQ(calls->count(), 0);
    advanceSeconds(1);
    ASSERT_TRUE(calls->waitForCall(1));
    // The count rises inside the callback, while this line is logged after it. Waiting for it
    // keeps the next start from overlapping what the worker still has to do.
    ASSERT_TRUE(test::waitUntil([&] { return log().contains("::won't repeat func, 4"); }));
    // The worker shows the task's name while it runs.
    EXPECT_EQ(threadNames(), std::vector<std::string>{"VMTimerStruct::"});

    // Stopped, it stays enabled and starts again from the full interval.
    manager_->startTimer(TimerType::DeletedPolling);
    // The clock reads 60 s at this start, 90 s at the stop and 150 s at the next start, so the
    // second call is due at 210 s. Were the 30 s before the stop credited, it would come at 180 s.
    advanceSeconds(30);
    manager_->stopTimer(TimerType::DeletedPolling);
    advanceSeconds(60);
    manager_->startTimer(TimerType::DeletedPolling);
    advanceSeconds(60);
    ASSERT_TRUE(calls->waitForCall(2));
    EXPECT_EQ(calls->atMs(), (std::vector<std::int64_t>{60'000, 210'000}));
}

TEST_F(VMTimerManagerTest, SetTimerOnATypeWithACallbackChangesOnlyTheInterval) {
    const auto first = std::make_shared<test::CallTimes>(), second = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::DeletedPolling, 60, noting(first), false);
    // Offers another callback and the opposite repeat flag; both must be ignored because the entry
    // already has a callback.
    manager_->setTimer(TimerType::DeletedPolling, 90, noting(second), true);
    EXPECT_EQ(manager_->getInterval(TimerType::DeletedPolling), 90);
    EXPECT_TRUE(log().contains("::already set timer:4\n"));
    EXPECT_TRUE(log().contains("update interval:90\n"));

    manager_->startTimer(TimerType::DeletedPolling);
    advanceSeconds(90);
    ASSERT_TRUE(first->waitForCall(1));
    // Shows that the timer still does not repeat, although the second call asked for it.
    ASSERT_TRUE(test::waitUntil([&] { return log().contains("::won't repeat func, 4"); }));
    EXPECT_EQ(first->atMs(), std::vector<std::int64_t>{90'000});
    EXPECT_EQ(second->count(), 0);
}

TEST_F(VMTimerManagerTest, SetTimerGivesAnIntervalOnlyEntryItsCallbackAndRepeatFlag) {
    const auto calls = std::make_shared<test::CallTimes>();
    // Creates an entry that has an interval but no callback yet. That is why the setTimer below
    // can still supply the callback, unlike in the test before.
    manager_->setTimerInterval(TimerType::KeepAlive, 600);
    EXPECT_TRUE(manager_->hasTimer(TimerType::KeepAlive));
    manager_->setTimer(TimerType::KeepAlive, 1620, noting(calls), false);
    EXPECT_TRUE(log().contains("::momdify timer:1, interval:1620\n"));
    EXPECT_EQ(manager_->getInterval(TimerType::KeepAlive), 1620);

    manager_->startTimer(TimerType::KeepAlive);
    advanceSeconds(1620);
    ASSERT_TRUE(calls->waitForCall(1));
    // Confirms that the repeat flag of false was taken over together with the callback.
    ASSERT_TRUE(test::waitUntil([&] { return log().contains("::won't repeat func, 1"); }));
    EXPECT_EQ(calls->atMs(), std::vector<std::int64_t>{1'620'000});
}

TEST_F(VMTimerManagerTest, ANewIntervalHoldsFromTheNextStart) {
    const auto calls = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::DeletedPolling, 600, noting(calls), false);
    manager_->startTimer(TimerType::DeletedPolling);
    // Changes the interval while the round of 600 s is running. That round keeps its length and
    // ends at 600 s; only the next start uses the 900 s and ends at 1500 s.
    manager_->setTimerInterval(TimerType::DeletedPolling, 900);
    EXPECT_TRUE(log().contains("::momdify timer interval:4, interval:900\n"));
    advanceSeconds(600);
    ASSERT_TRUE(calls->waitForCall(1));
    ASSERT_TRUE(test::waitUntil([&] { return log().contains("::won't repeat func, 4"); }));

    manager_->startTimer(TimerType::DeletedPolling);
    // One second short of the new interval, to show that the old 600 s no longer apply.
    advanceSeconds(899);
    EXPECT_EQ(calls->count(), 1);
    advanceSeconds(1);
    ASSERT_TRUE(calls->waitForCall(2));
    EXPECT_EQ(calls->atMs(), (std::vector<std::int64_t>{600'000, 1'500'000}));
}

TEST_F(VMTimerManagerTest, RepeatsTheCallbackEveryIntervalUntilStopped) {
    const auto calls = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::SentPolling, 60, noting(calls), true);
    manager_->startTimer(TimerType::SentPolling);
    for (int round = 1; round <= 3; ++round) {
        advanceSeconds(60);
        ASSERT_TRUE(calls->waitForCall(round));
        // The worker arms the next round after the callback, from the time it does so, and only then traces its exit.
        ASSERT_TRUE(test::waitUntil([&] { return log().count("::execute callback func --exit, 8\n") == round; }));
    }
    manager_->stopTimer(TimerType::SentPolling);
    // Two more intervals pass; a timer still armed would have added a call at 240 s.
    advanceSeconds(120);
    EXPECT_EQ(calls->atMs(), (std::vector<std::int64_t>{60'000, 120'000, 180'000}));
}

TEST_F(VMTimerManagerTest, ADisabledTimerStaysDisabled) {
    const auto calls = std::make_shared<test::CallTimes>();
    // Never started before it is disabled, whereas the next timer is disabled halfway through its
    // interval, so both states are covered.
    manager_->setTimer(TimerType::KeepAlive, 60, noting(calls), false);
    manager_->setTimer(TimerType::SubscriptionRenewal, 60, noting(calls), false);
    manager_->startTimer(TimerType::SubscriptionRenewal);
    advanceSeconds(30);
    manager_->disableTimer(TimerType::KeepAlive);
    // Stops the armed one; its thread has ended when this returns.
    manager_->disableTimers(TimerMask::Session);

    // The new interval is accepted on a disabled entry, as getInterval shows below, but it does
    // not enable the timer again.
    manager_->setTimer(TimerType::KeepAlive, 120, noting(calls), true);
    manager_->startTimer(TimerType::KeepAlive);
    manager_->startTimers(TimerMask::Session);
    // Both start requests, the single one and the one by mask, reach the timer and log their
    // intent; the missing start line below shows that each stopped there.
    EXPECT_EQ(log().count("::will startTimer, 1\n"), 2);
    EXPECT_FALSE(log().contains("::start timer, 1,"));
    // The one start of type 2 is the one made before it was disabled; the start by mask added
    // none.
    EXPECT_EQ(log().count("::start timer, 2,"), 1);
    EXPECT_TRUE(manager_->hasTimer(TimerType::KeepAlive));
    EXPECT_EQ(manager_->getInterval(TimerType::KeepAlive), 120);
    // True because the timer never really started, so there is no start to measure a gap from.
    EXPECT_TRUE(manager_->isTimerGapEnough(TimerType::KeepAlive));
    // Longer than the old interval of 60 s and the new one of 120 s, so a timer armed with either
    // would have fired.
    advanceSeconds(300);
    EXPECT_EQ(calls->count(), 0);
}

TEST_F(VMTimerManagerTest, NamesAMissingTypeOnlyWhenItIsAskedForByItself) {
    const auto calls = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::DeletedPolling, 60, noting(calls), false);
    manager_->setTimer(TimerType::SentPolling, 60, noting(calls), false);
    // The Polling mask also takes in BroadcastPolling, which was never set. A mask passes over
    // missing types in silence.
    manager_->startTimers(TimerMask::Polling);
    EXPECT_EQ(log().count("::start timer, 4, interval:60\n"), 1);
    EXPECT_EQ(log().count("::start timer, 8, interval:60\n"), 1);
    EXPECT_FALSE(log().contains("cannot find timer"));

    // A missing type gets a harmless answer besides the message: interval 0 and a gap that is long
    // enough. hasTimer and the call by mask say nothing.
    const struct {
        const char* operation;
        std::function<void(VMTimerManager&)> call;
        const char* message;  // empty: none
    } rows[] = {
        {"startTimer", [](VMTimerManager& m) { m.startTimer(TimerType::BroadcastPolling); }, "::cannot find timer16\n"},
        {"stopTimer", [](VMTimerManager& m) { m.stopTimer(TimerType::BroadcastPolling); }, "::cannot find timer16\n"},
        {"getInterval", [](VMTimerManager& m) { EXPECT_EQ(m.getInterval(TimerType::BroadcastPolling), 0); },
         "::cannot find timer: 16\n"},
        {"isTimerGapEnough", [](VMTimerManager& m) { EXPECT_TRUE(m.isTimerGapEnough(TimerType::BroadcastPolling)); },
         "::cannot find timer: 16\n"},
        {"hasTimer", [](VMTimerManager& m) { EXPECT_FALSE(m.hasTimer(TimerType::BroadcastPolling)); }, ""},
        {"disableTimer", [](VMTimerManager& m) { m.disableTimer(TimerType::BroadcastPolling); },
         "::cannot find timer16\n"},
        {"disableTimers", [](VMTimerManager& m) { m.disableTimers(TimerMask::Polling); }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        // Starts the log afresh, so the counts of one row do not include messages from the rows
        // before.
        restartLog();
        row.call(*manager_);
        // Counts the fragment that both spellings of the message share, so a silent row must log
        // neither and the others exactly one; the exact text is checked next.
        EXPECT_EQ(log().count("cannot find timer"), *row.message ? 1 : 0);
        if (*row.message) {
            EXPECT_EQ(log().count(row.message), 1);
        }
    }
}

TEST_F(VMTimerManagerTest, TheGapIsEnoughOnceMoreThanTwentyWholeSecondsHavePassedSinceTheStart) {
    const auto calls = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::KeepAlive, 1620, noting(calls), false);
    EXPECT_TRUE(manager_->isTimerGapEnough(TimerType::KeepAlive)) << "never started";
    manager_->startTimer(TimerType::KeepAlive);
    // Only time that passes counts: the date set back or forward after a start changes nothing.
    const struct {
        const char* name;
        // Added to the clock on top of the earlier rows: 15 s and 5.9 s make 20.9 s, which is 20
        // whole seconds and not yet more than twenty; another 0.1 s makes 21 and is enough.
        std::chrono::milliseconds passing;
        // A shift adds to those before it, so the row that shifts by nothing still runs with the
        // date an hour back.
        std::chrono::milliseconds dateShift;
        bool enough;
    } rows[] = {
        {"at the start", 0ms, 0ms, false},
        {"15 s on", 15s, 0ms, false},
        {"20.9 s on", 5'900ms, 0ms, false},
        {"21 s on", 100ms, 0ms, true},
        {"started again", 0ms, 0ms, false},
        {"the date set back an hour", 0ms, -1h, false},
        {"21 s on, the date still an hour back", 21s, 0ms, true},
        {"started again", 0ms, 0ms, false},
        {"the date set forward a day", 0ms, 24h, false},
        {"21 s on", 21s, 0ms, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name doubles as the instruction to start again, which sets the measured gap
        // back to zero.
        if (std::string_view(row.name) == "started again") manager_->startTimer(TimerType::KeepAlive);
        zyn::ClockControl::shiftDate(row.dateShift);
        // All rows together pass 63 s, far below the interval of 1620 s, so the one call awaited
        // below cannot come from the interval running out.
        zyn::ClockControl::advance(row.passing);
        EXPECT_EQ(manager_->isTimerGapEnough(TimerType::KeepAlive), row.enough);
    }
    // The date set forward a day reads as a suspension to the tick, so the armed keep-alive caught up at once, and
    // only that once: it fires on its own threads, so wait for it.
    ASSERT_TRUE(calls->waitForCall(1));
    EXPECT_EQ(calls->count(), 1);
}

TEST_F(VMTimerManagerTest, ClampsAnIntervalThatMillisecondsIn32BitsCannotHold) {
    const auto calls = std::make_shared<test::CallTimes>();
    // Creates the entry with its callback, so the calls in the loop change only the interval.
    manager_->setTimer(TimerType::SubscriptionRenewal, 0, noting(calls), false);
    // 2147483 s is the last value that fits: 2147483000 ms lies below 2147483647. One second more
    // gives 2147484000 ms, which would wrap to -2147483296 in 32 bits. The larger values are held
    // at 2147483 s as well.
    for (const int seconds : {2'147'483, 2'147'484, 3'000'000, INT_MAX}) {
        SCOPED_TRACE(seconds);
        restartLog();
        manager_->setTimer(TimerType::SubscriptionRenewal, seconds, noting(calls), false);
        manager_->startTimer(TimerType::SubscriptionRenewal);
        EXPECT_EQ(log().count("::Restarting VM Timer - secs2147483\n"), 1);
    }
    // A wrapped, negative interval would be due at once, so two seconds are enough to expose it.
    advanceSeconds(2);
    manager_->stopTimer(TimerType::SubscriptionRenewal);
    EXPECT_EQ(calls->count(), 0);
}

TEST_F(VMTimerManagerTest, QueuesNoFiringWhileThePoolIsStopping) {
    const auto calls = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::DeletedPolling, 60, noting(calls), true);
    manager_->startTimer(TimerType::DeletedPolling);
    zyn::VoicemailUtils::getInstance()->setStopping(true);
    // The timer still fires, as the log line shows, but the pool refuses the task.
    advanceSeconds(60);
    // The refused task goes at once, on the timer's thread.
    ASSERT_TRUE(test::waitUntil([&] { return log().contains("~VoicemailTask"); }));
    EXPECT_EQ(log().count("::Firing timer, 4\n"), 1);
    EXPECT_FALSE(log().contains("::execute callback func"));
    EXPECT_EQ(zyn::VoicemailUtils::getInstance()->getActiveTaskCount(), 0);
    EXPECT_EQ(calls->count(), 0);
}

TEST_F(VMTimerManagerTest, AfterTheManagerIsGoneNoCallbackRunsAndAQueuedFiringOnlyTraces) {
    const auto calls = std::make_shared<test::CallTimes>();
    PoolBlocker blocker;
    // Without this wait a free worker could run the first firing at once, and nothing would be
    // left in the queue when the manager goes.
    ASSERT_TRUE(blocker.waitUntilAllBusy());
    manager_->setTimer(TimerType::DeletedPolling, 60, noting(calls), true);
    manager_->setTimer(TimerType::SentPolling, 120, noting(calls), true);
    manager_->startTimers(TimerMask::Polling);
    advanceSeconds(60);
    // The firing of type 4 waits in the queue behind the blocked workers.
    ASSERT_TRUE(test::waitUntil([&] { return zyn::VoicemailUtils::getInstance()->getActiveTaskCount() == 7; }));

    std::weak_ptr<VMTimerManager> gone = manager_;
    manager_.reset();
    // Expired at once, so the queued task holds its timer entry but not the manager.
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(log().contains("~VMTimerManager::"));
    // Type 8 is due only at 120 s and has no firing in the queue, so nothing but the manager held
    // its entry.
    EXPECT_TRUE(log().contains("~VMTimerStruct, type:8\n"));
    // The queued task still holds its entry.
    EXPECT_FALSE(log().contains("~VMTimerStruct, type:4\n"));
    // Goes past the 120 s of type 8 and the next rounds of type 4; neither may fire without the
    // manager.
    advanceSeconds(180);

    blocker.release();
    // The entry goes when the queued task lets go of it, so after this line that firing has
    // nothing more to log.
    ASSERT_TRUE(test::waitUntil([&] { return log().contains("~VMTimerStruct, type:4\n"); }));
    EXPECT_EQ(log().count("::execute callback func --enter, 4\n"), 1);
    EXPECT_EQ(log().count("::execute callback func --exit, 4\n"), 1);
    // Matches the line for a timer that won't repeat too, so the late firing took no decision
    // about another round at all.
    EXPECT_FALSE(log().contains("repeat func"));
    EXPECT_EQ(calls->count(), 0);
}

// How often `fragment` occurs in `text` after the n-th `mark`.
int countAfter(const std::string& text, const std::string& mark, int n, const std::string& fragment) {
    // Moves to the start of the n-th mark: the first search begins at 0, each later one just
    // behind the previous hit. With fewer than n marks the position stays npos, the search for the
    // fragment finds nothing and the result is 0.
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) at = text.find(mark, i == 0 ? 0 : at + 1);
    int found = 0;
    for (at = text.find(fragment, at); at != std::string::npos; at = text.find(fragment, at + 1)) ++found;
    return found;
}

TEST_F(VMTimerManagerTest, StartingAgainAsTheOldTimerFiresLeavesOnlyTheNewOneToQueueItsFiring) {
    const auto calls = std::make_shared<test::CallTimes>();
    manager_->setTimer(TimerType::DeletedPolling, 60, noting(calls), false);
    manager_->startTimer(TimerType::DeletedPolling);
    advanceSeconds(60);
    // The old timer's thread is waking. Its firing may still be queued before the new start takes over; after that
    // it is dropped or ignored as no longer current. The start returns once that thread has ended.
    manager_->startTimer(TimerType::DeletedPolling);
    advanceSeconds(60);
    // Each of the two starts logs the restart line, so its second occurrence marks the moment the
    // new timer took over.
    const std::string restart = "::start timer, 4, interval:60\n", queued = "New VoicemailTask";
    // Allows for both outcomes of the race. If the old firing was queued in time there are two
    // tasks, otherwise one; either way the new timer must have queued its own and each queued task
    // must have finished.
    ASSERT_TRUE(test::waitUntil([&] {
        return countAfter(log().text(), restart, 2, queued) >= 1 &&
               log().count("::execute callback func --exit, 4\n") == log().count(queued);
    }));
    manager_->stopTimer(TimerType::DeletedPolling);

    // Exactly one after the second start: the old timer can no longer add a firing of its own.
    EXPECT_EQ(countAfter(log().text(), restart, 2, queued), 1);
    // One or two, depending on the race, but no queued task ran without its callback or called it
    // twice.
    EXPECT_EQ(calls->count(), log().count(queued));
    // The new timer starts at 60 s and runs its full 60 s, whatever became of the old firing.
    EXPECT_EQ(calls->atMs().back(), 120'000);
}

// Destroyed at exit after the pool and the timer controller have shut down, like a source that the host never
// stopped.
std::shared_ptr<VMTimerManager> leftAtExit;

TEST_F(VMTimerManagerTest, TheProcessEndsCleanlyWithTimersArmedAndAFiringUnderWay) {
    const auto calls = std::make_shared<test::CallTimes>();
    // Kept in the namespace-scope pointer, so it survives the fixture, whose own manager_ goes at
    // the end of the test.
    leftAtExit = std::make_shared<VMTimerManager>();
    leftAtExit->setTimer(TimerType::DeletedPolling, 60, noting(calls), true);
    leftAtExit->setTimer(TimerType::SentPolling, 120, noting(calls), true);
    leftAtExit->startTimers(TimerMask::Polling);
    advanceSeconds(60);
    // By now the timer of 60 s has fired and the one of 120 s is still waiting, so the process
    // ends with one of each.
    ASSERT_TRUE(calls->waitForCall(1));
    // The worker is arming the next round as the process ends; the exit status tells the rest.
}

}  // namespace
