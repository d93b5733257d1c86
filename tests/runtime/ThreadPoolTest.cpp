/*
 * Drives threads, task names, events and the thread pool through small function objects that carry
 * each test's body onto another thread. Tests hold workers at a test::Gate, so that a state such
 * as "every thread is busy" stays put while it is checked, and poll with test::waitUntil for
 * changes that come in their own time. Because those bodies capture the test's locals by
 * reference, the order of declarations matters: a ScopeExit declared after the locals opens the
 * gate and shuts the pool down before they are destroyed.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Probes.h"
#include "runtime/Event.h"
#include "runtime/ScopeExit.h"
#include "runtime/Task.h"
#include "runtime/Thread.h"
#include "runtime/ThreadPool.h"
#include "support/Wait.h"

namespace runtime_test {

// In a named namespace, so that its default name is known.
class PlainTask : public zyn::Task {
public:
    // getName() is not overridden here, so the naming test reads the default that the base class
    // supplies.
    void execute() override {}
};

}  // namespace runtime_test

namespace {

// Runs a function, and tells when it is released.
class Probe : public zyn::Task {
public:
    Probe(std::string name, std::function<void()> body, std::function<void()> released = {})
        : name_(std::move(name)), body_(std::move(body)), released_(std::move(released)) {}
    // Runs on whichever thread drops the last shared_ptr to the task, which lets a test tell who
    // released it. The check is needed because calling an empty std::function throws.
    ~Probe() override {
        if (released_) released_();
    }

    void execute() override { body_(); }
    std::string getName() const override { return name_; }

private:
    const std::string name_;
    const std::function<void()> body_;
    const std::function<void()> released_;
};

// Thread::start() gets this by pointer, so the object has to stay alive until the thread has left
// run(). The tests declare it before the thread and join before it goes out of scope.
class FunctionRunnable : public zyn::Runnable {
public:
    explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

struct NameCase {
    const char* name;
    std::string given;
    std::string expected;
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

class ThreadName : public testing::TestWithParam<NameCase> {};

TEST_P(ThreadName, IsCutToWhatTheSystemAllowsAndKeptWholeByTheThread) {
    // Plain variables are enough here: the new thread writes them, and join() orders those writes
    // before the checks below.
    std::string seen;
    std::thread::id ranOn;
    FunctionRunnable runnable([&] {
        seen = test::currentThreadName();
        ranOn = std::this_thread::get_id();
    });
    zyn::Thread thread(GetParam().given);
    ASSERT_EQ(thread.start(&runnable), 0);
    ASSERT_EQ(thread.join(), 0);
    EXPECT_EQ(seen, GetParam().expected);
    EXPECT_EQ(thread.getName(), GetParam().given);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

// Linux allows 15 characters and a terminator. "timerHandler-of-the-client" is cut after its
// fifteenth character to "timerHandler-of", while "exactly15chars!" just fits.
INSTANTIATE_TEST_SUITE_P(Names, ThreadName,
                         testing::Values(NameCase{"Short", "VMTimer", "VMTimer"},
                                         NameCase{"Longest", "exactly15chars!", "exactly15chars!"},
                                         NameCase{"TooLong", "timerHandler-of-the-client", "timerHandler-of"}),
                         [](const auto& info) { return info.param.name; });

TEST(Thread, RunsUntilItsRunnableReturnsAndRefusesANewStackSizeMeanwhile) {
    test::Gate leave;
    FunctionRunnable runnable([&] { leave.pass(); });
    zyn::Thread thread("gated");
    ASSERT_EQ(thread.start(&runnable), 0);
    // The runnable can't get past the closed gate, so the thread is sure to be running during both
    // checks. setStackSize() answers 1 for a refusal here, and 0 once the thread has been joined.
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.setStackSize(1 << 20), 1);

    leave.open();
    EXPECT_EQ(thread.join(), 0);
    EXPECT_FALSE(thread.isRunning());
    // A second join() has nothing left to wait for and still reports success, so callers needn't
    // remember whether they have joined.
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.setStackSize(1 << 20), 0);
}

TEST(Thread, JoinsAtOnceWhenNeverStarted) {
    zyn::Thread thread("idle");
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.join(), 0);
}

class ThreadStack : public testing::TestWithParam<std::uint32_t> {};

TEST_P(ThreadStack, IsAtLeastWhatWasAskedFor) {
    std::size_t size = 0;
    FunctionRunnable runnable([&] {
        // Asks the system for the running thread's real attributes instead of trusting the number
        // given to setStackSize(). A failed ASSERT leaves only this lambda; size then stays 0 and
        // the comparison at the end fails as well.
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    });
    zyn::Thread thread("stack");
    ASSERT_EQ(thread.setStackSize(GetParam()), 0);
    ASSERT_EQ(thread.start(&runnable), 0);
    ASSERT_EQ(thread.join(), 0);
    EXPECT_GE(size, GetParam());
}

// The size that the server's retry thread asks for, and one above the system's default.
INSTANTIATE_TEST_SUITE_P(Sizes, ThreadStack, testing::Values(0x1E000u, 64u << 20));

TEST(Thread, JoinOnItselfReturnsAtOnce) {
    zyn::Thread thread("self");
    // Starts at -1, so that 0 can only come from the inner join(). Waiting for itself would never
    // end, and the early return must not use up the join that the test makes from outside.
    std::atomic<int> result = -1;
    FunctionRunnable runnable([&] { result = thread.join(); });
    ASSERT_EQ(thread.start(&runnable), 0);
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(result, 0);
}

TEST(Thread, OneDestroyedWhileRunningIsWaitedForAsAbandoned) {
    test::Gate leave;
    std::atomic<bool> returned = false;
    FunctionRunnable runnable([&] {
        leave.pass();
        returned = true;
    });
    auto thread = std::make_unique<zyn::Thread>("abandoned");
    ASSERT_EQ(thread->start(&runnable), 0);
    // Makes sure the runnable is under way, so that the Thread object is destroyed in the middle
    // of a run. The gate is still closed at that point, and a destructor that waited would hang.
    ASSERT_TRUE(test::waitUntil([&] { return leave.arrived() == 1; }));
    thread.reset();  // does not wait

    leave.open();
    // The thread no longer has an object to join, but it still uses the runnable and the flag on
    // this stack. Waiting for the abandoned threads here keeps those locals alive until it has
    // finished.
    zyn::Thread::joinAbandoned(static_cast<std::uint32_t>(test::kPatience.count() * 1000));
    EXPECT_TRUE(returned);
}

TEST(Task, IsNamedAfterItsClass) {
    const auto plain = std::make_shared<runtime_test::PlainTask>();
    EXPECT_EQ(plain->getName(), "runtime_test::PlainTask");
    // A blocking task puts "BT-" before the name of the task it wraps. The same prefix shows up as
    // the thread's name when a blocking submission runs in the pool.
    EXPECT_EQ(zyn::BlockingTask(plain, std::make_shared<zyn::Event>(true)).getName(), "BT-runtime_test::PlainTask");
}

struct EventCase {
    const char* name;
    bool autoReset;
    bool setBeforeWaiting;
    int sets;
    int waiters;
    // How many waiters the sets should let through. An auto-reset event remembers that it is set,
    // not how often: two sets before two waiters arrive let only one of them pass.
    int passed;
};

void PrintTo(const EventCase& row, std::ostream* out) {
    *out << row.name;
}

class EventWait : public testing::TestWithParam<EventCase> {};

TEST_P(EventWait, LetsOneWaiterThroughPerSetOrAllWhenManual) {
    const auto& row = GetParam();
    zyn::Event event(row.autoReset);
    const auto setAll = [&] {
        for (int set = 0; set < row.sets; ++set) EXPECT_TRUE(event.set());
    };
    if (row.setBeforeWaiting) setAll();

    std::atomic<int> passed = 0;
    std::vector<std::unique_ptr<test::Attempt>> waiters;
    for (int i = 0; i < row.waiters; ++i) {
        // A waiter counts only when wait() returns true, and its thread stays blocked for as long
        // as the event holds it back.
        waiters.push_back(std::make_unique<test::Attempt>([&] {
            if (event.wait()) ++passed;
        }));
    }
    // Sets until every waiter is through, so that their threads can be joined.
    const zyn::ScopeExit release([&] {
        EXPECT_TRUE(test::waitUntil([&] {
            // Set again on each poll, since one set() of an auto-reset event frees a single
            // waiter. The guard is declared after the waiters and so runs before they are
            // destroyed, also when an ASSERT leaves the test early.
            event.set();
            return passed == row.waiters;
        }));
    });
    if (!row.setBeforeWaiting) {
        // Every waiter must be blocked before the first set(). One that arrived later would find
        // the event already set, which is the case the other rows cover.
        for (const auto& waiter : waiters) ASSERT_TRUE(waiter->waitUntilBlocked());
        setAll();
    }
    ASSERT_TRUE(test::waitUntil([&] { return passed == row.passed; }));
    for (const auto& waiter : waiters) {
        if (!waiter->finished()) {
            // A waiter that has not finished must be truly blocked, not merely slow. Only then is
            // the count below final; otherwise it could have matched for a moment on its way up.
            EXPECT_TRUE(waiter->waitUntilBlocked());
        }
    }
    EXPECT_EQ(passed, row.passed);
    // A manual-reset event stays set until it is reset.
    EXPECT_EQ(event.wait(0), !row.autoReset);
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventWait,
                         testing::Values(EventCase{"AutoResetWokenBySet", true, false, 1, 2, 1},
                                         EventCase{"AutoResetSetTwiceBeforehand", true, true, 2, 2, 1},
                                         EventCase{"ManualResetWokenBySet", false, false, 1, 3, 3},
                                         EventCase{"ManualResetSetBeforehand", false, true, 1, 2, 2}),
                         [](const auto& info) { return info.param.name; });

// For pools whose tests are not about shrinking. The tests that want threads to retire pass an
// idle time of 1 instead.
constexpr std::uint32_t kIdleSeconds = 60;
// The pool does not wait for its running tasks when it goes, so a test whose tasks use its locals waits itself.
constexpr auto kDrainMs = static_cast<std::uint32_t>(test::kPatience.count() * 1000);

TEST(ThreadPool, GrowsWhileEveryThreadIsBusyUpToItsMaximum) {
    // The arguments are the initial number of threads, the maximum, the pool's name and the idle
    // time in seconds.
    zyn::ThreadPool pool(3, 6, "grow", kIdleSeconds);
    EXPECT_EQ(pool.getThreadCount(), 3u);
    // Idle workers carry the pool's name, so counting the system's threads by that name shows that
    // they have really started. Each test names its pool differently, which keeps the threads of
    // one out of the counts of another.
    ASSERT_TRUE(test::waitUntil([] { return test::countThreads("grow") == 3; }));

    test::Gate finish;
    std::atomic<int> started = 0;
    // The gate has to open before the shut-down, which would otherwise spend its whole time limit
    // on tasks that can't finish.
    const zyn::ScopeExit drain([&] {
        finish.open();
        pool.shutDown(kDrainMs);
    });
    const auto busy = [&] {
        return std::make_shared<Probe>("busy", [&] {
            ++started;
            finish.pass();
        });
    };
    // Tasks that run at the same time are on threads of their own.
    for (int task = 1; task <= 6; ++task) {
        // The two flags ask for a blocking submission and for priority. Waiting for each task to
        // start before the next is queued makes the growth go one step at a time.
        pool.enqueue(busy(), false, false);
        ASSERT_TRUE(test::waitUntil([&] { return started == task; }));
        // The first three tasks fit the initial threads, so the count stays at 3. The fourth finds
        // them all busy and brings it to 4, and the sixth reaches the maximum of 6.
        EXPECT_EQ(pool.getThreadCount(), static_cast<std::uint32_t>(std::max(3, task)));
    }

    pool.enqueue(busy(), false, false);
    EXPECT_EQ(pool.getThreadCount(), 6u);
    EXPECT_EQ(started, 6);
    // Letting one task through frees one worker, which then takes the seventh task from the queue.
    // The count of started tasks goes to 7 while the number of threads stays at 6.
    finish.admitOne();
    EXPECT_TRUE(test::waitUntil([&] { return started == 7; }));
    EXPECT_EQ(pool.getThreadCount(), 6u);
}

TEST(ThreadPool, ShrinksToItsInitialThreadsAfterTheIdleTime) {
    zyn::ThreadPool pool(1, 3, "shrink", 1);
    test::Gate finish;
    std::atomic<int> started = 0;
    const zyn::ScopeExit drain([&] {
        finish.open();
        pool.shutDown(kDrainMs);
    });
    for (int task = 1; task <= 3; ++task) {
        pool.enqueue(std::make_shared<Probe>("shrink-task",
                                             [&] {
                                                 ++started;
                                                 finish.pass();
                                             }),
                     false, false);
    }
    ASSERT_TRUE(test::waitUntil([&] { return started == 3; }));
    EXPECT_EQ(pool.getThreadCount(), 3u);

    // All three workers fall idle together. After about a second two of them retire, and the one
    // initial thread stays.
    finish.open();
    EXPECT_TRUE(test::waitUntil([&] { return pool.getThreadCount() == 1; }));
    // The pool's own count is checked apart from the system's list of threads, because a worker
    // may leave the count before its thread has really ended.
    EXPECT_TRUE(test::waitUntil([] { return test::countThreads("shrink") == 1; }));

    std::atomic<bool> ran = false;
    // A blocking submission, so the flag can be read right after it without polling. It shows that
    // the pool still serves tasks after it has shrunk.
    pool.enqueue(std::make_shared<Probe>("after", [&] { ran = true; }), true, false);
    EXPECT_TRUE(ran);
}

// Marks, without a lock, the end of each thread that ran a task, in a slot of its own: the thread's own end writes
// it, so only a join orders that write before the reader.
std::array<bool, 3> threadEnded{};
// Hands each thread its own index, so no two threads write the same element. The array has three
// slots, and no more than three threads of a process may touch the mark.
std::atomic<std::size_t> threadSlots = 0;
struct ThreadEndMark {
    std::size_t slot = threadSlots++;
    ~ThreadEndMark() { threadEnded[slot] = true; }
};
// Constructed in a thread only when that thread uses it, which is why the task takes its address.
// Threads that never do so claim no slot.
thread_local ThreadEndMark threadEndMark;

TEST(ThreadPool, JoinsTheThreadsThatShrankAwayBeforeItsShutDownReturns) {
    zyn::ThreadPool pool(1, 3, "ends", 1);
    test::Gate finish;
    std::atomic<int> started = 0;
    for (int task = 1; task <= 3; ++task) {
        pool.enqueue(std::make_shared<Probe>("ends-task",
                                             [&] {
                                                 [[maybe_unused]] const auto* mark = &threadEndMark;
                                                 ++started;
                                                 finish.pass();
                                             }),
                     false, false);
    }
    ASSERT_TRUE(test::waitUntil([&] { return started == 3; }));
    finish.open();
    // Waits until the two surplus threads are gone from the system's list, so the shut-down meets
    // threads that retired earlier as well as the one that remains.
    ASSERT_TRUE(test::waitUntil([] { return test::countThreads("ends") == 1; }));

    pool.shutDown(kDrainMs);
    // These are plain bools read without a lock, which is sound only if the shut-down has joined
    // all three threads, the two that retired included.
    EXPECT_EQ(threadEnded, (std::array<bool, 3>{true, true, true}));
}

TEST(ThreadPool, RunsPriorityTasksFirstAndEachQueueInOrder) {
    zyn::ThreadPool pool(1, 1, "order", kIdleSeconds);
    test::Gate start;
    std::mutex mutex;
    std::vector<std::string> order;
    const zyn::ScopeExit drain([&] {
        start.open();
        pool.shutDown(kDrainMs);
    });
    pool.enqueue(std::make_shared<Probe>("blocker", [&] { start.pass(); }), false, false);
    // The only worker must be inside the blocker before anything else is queued. Otherwise it
    // could take n1 before p1 had even been submitted, and the order would depend on timing.
    ASSERT_TRUE(test::waitUntil([&] { return start.arrived() == 1; }));

    // The name is captured by value, because the task runs after this call has returned and its
    // reference parameter is gone.
    const auto submit = [&](const std::string& name, bool priority) {
        pool.enqueue(std::make_shared<Probe>(name,
                                             [&order, &mutex, name] {
                                                 std::lock_guard lock(mutex);
                                                 order.push_back(name);
                                             }),
                     false, priority);
    };
    submit("n1", false);
    submit("p1", true);
    submit("n2", false);
    submit("n3", false);
    submit("p2", true);
    submit("n4", false);
    start.open();

    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 6;
    }));
    // The tasks went in as n1, p1, n2, n3, p2, n4. Both priority tasks overtake the normal ones,
    // and within each queue the order of submission holds.
    EXPECT_EQ(order, (std::vector<std::string>{"p1", "p2", "n1", "n2", "n3", "n4"}));
}

TEST(ThreadPool, ATaskMaySubmitAnother) {
    zyn::ThreadPool pool(1, 1, "nested", kIdleSeconds);
    std::atomic<bool> innerRan = false;
    // The inner submission comes from the pool's only worker, so enqueue() must not need a lock
    // that is held while a task runs. It also must not block: the inner task can't start until the
    // outer one has returned.
    pool.enqueue(
        std::make_shared<Probe>(
            "outer", [&] { pool.enqueue(std::make_shared<Probe>("inner", [&] { innerRan = true; }), false, false); }),
        false, false);
    EXPECT_TRUE(test::waitUntil([&] { return innerRan.load(); }));
}

TEST(ThreadPool, DestroyingItDropsTheQueuedTasksAndLetsTheRunningOneFinish) {
    auto pool = std::make_unique<zyn::ThreadPool>(1, 1, "drop", kIdleSeconds);
    test::Gate finish;
    std::atomic<bool> blockerDone = false;
    std::atomic<int> ran = 0;
    std::mutex mutex;
    std::vector<std::thread::id> releasedOn;
    const zyn::ScopeExit drain([&] {
        finish.open();
        // The pointer is null once the test has destroyed the pool itself. The wait after it
        // covers the blocker, which uses these locals and may outlive the pool.
        if (pool) pool->shutDown(kDrainMs);
        EXPECT_TRUE(test::waitUntil([&] { return blockerDone.load(); }));
    });
    pool->enqueue(std::make_shared<Probe>("drop-blocker",
                                          [&] {
                                              finish.pass();
                                              blockerDone = true;
                                          }),
                  false, false);
    ASSERT_TRUE(test::waitUntil([&] { return finish.arrived() == 1; }));

    for (int i = 0; i < 10; ++i) {
        pool->enqueue(std::make_shared<Probe>(
                          "queued", [&] { ++ran; },
                          [&] {
                              std::lock_guard lock(mutex);
                              releasedOn.push_back(std::this_thread::get_id());
                          }),
                      false, false);
    }
    pool.reset();

    // Ten entries, all with this thread's id: the queued tasks were released by the destructor's
    // caller, and before it returned. The worker was still at the gate and could not have done it.
    EXPECT_EQ(releasedOn, std::vector<std::thread::id>(10, std::this_thread::get_id()));
    EXPECT_EQ(ran, 0);
    // Still false, which shows that destroying the pool did not wait for the running task.
    EXPECT_FALSE(blockerDone);
    finish.open();
    EXPECT_TRUE(test::waitUntil([&] { return blockerDone.load(); }));
    // Its thread leaves on its own.
    EXPECT_TRUE(test::waitUntil([] { return test::countThreads("drop") == 0; }));
}

TEST(ThreadPool, ABlockingSubmissionReturnsOnceTheTaskHasRun) {
    zyn::ThreadPool pool(2, 2, "blocking", kIdleSeconds);
    std::string threadName;
    std::thread::id ranOn;
    // The task writes plain locals that are read without a lock straight after, so the submission
    // may return only once the task has run. The "BT-" in the thread's name comes from the wrapper
    // around a blocking task.
    pool.enqueue(std::make_shared<Probe>("waited",
                                         [&] {
                                             threadName = test::currentThreadName();
                                             ranOn = std::this_thread::get_id();
                                         }),
                 true, false);
    EXPECT_EQ(threadName, "BT-waited");
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(ThreadPool, ABlockingSubmissionReturnsWhenThePoolDropsTheTask) {
    zyn::ThreadPool pool(1, 1, "dropwait", kIdleSeconds);
    test::Gate finish;
    const zyn::ScopeExit drain([&] {
        finish.open();
        pool.shutDown(kDrainMs);
    });
    pool.enqueue(std::make_shared<Probe>("dropwait-block", [&] { finish.pass(); }), false, false);
    ASSERT_TRUE(test::waitUntil([&] { return finish.arrived() == 1; }));

    std::atomic<bool> ran = false;
    // The submission blocks its caller, so it gets a thread of its own. The one worker is held at
    // the gate, and the task can only stay in the queue.
    test::Attempt caller([&] { pool.enqueue(std::make_shared<Probe>("dropped", [&] { ran = true; }), true, false); });
    ASSERT_TRUE(caller.waitUntilBlocked());
    // With a limit of 0 the shut-down drops the queue without waiting for the blocker. The caller
    // must be woken even though its task will never run.
    pool.shutDown(0);
    EXPECT_TRUE(caller.waitUntilFinished());
    EXPECT_FALSE(ran);
    finish.open();
    // A later shut-down may still wait for the worker that the first one left running, and then
    // the count falls to 0. The guard calls it once more at the end, so repeated calls have to be
    // harmless.
    pool.shutDown(kDrainMs);
    EXPECT_EQ(pool.getThreadCount(), 0u);
}

// A shut-down that waits returns once the worker threads have ended, their thread-specific state freed too: the
// state that a library of the tasks keeps per thread is freed by that library's code, which may be unloaded next.
TEST(ThreadPool, AShutDownThatWaitsReturnsOnceItsThreadsHaveEnded) {
    // Static, because the key's destructor is a plain function pointer and its lambda can't
    // capture. It is set to 0 by hand, since a static keeps its value if the test runs again in
    // the same process.
    static std::atomic<int> freed;
    freed = 0;
    pthread_key_t key;
    // Freeing takes a moment, so that a shut-down that returned before the threads ended would find none freed.
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void*) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     ++freed;
                                 }),
              0);
    const zyn::ScopeExit forget([&] { pthread_key_delete(key); });
    std::mutex mutex;
    std::set<std::thread::id> keyed;
    {
        test::Gate finish;
        zyn::ThreadPool pool(2, 4, "ending", kIdleSeconds);
        const zyn::ScopeExit drain([&] {
            finish.open();
            pool.shutDown(kDrainMs);
        });
        for (int task = 0; task < 4; ++task) {
            pool.enqueue(std::make_shared<Probe>("keyed",
                                                 [&] {
                                                     // A key's destructor runs at the end of a thread
                                                     // only if the stored value is not null. Any valid
                                                     // address would do, and the destructor ignores it.
                                                     pthread_setspecific(key, &mutex);
                                                     {
                                                         const std::lock_guard lock(mutex);
                                                         keyed.insert(std::this_thread::get_id());
                                                     }
                                                     finish.pass();
                                                 }),
                         false, false);
        }
        // Four tasks held at the gate together must be on four different threads, so each thread
        // stores its own value and four destructors are due.
        ASSERT_TRUE(test::waitUntil([&] { return finish.arrived() == 4; }));
        finish.open();
        pool.shutDown(kDrainMs);
        // Checked inside the block, before the guard and the pool's destructor could give the
        // threads more time to end. Had the shut-down returned early, the 50 ms pause in each
        // destructor would leave the count below 4.
        EXPECT_EQ(freed, 4) << "a worker's thread was still ending";
    }
    EXPECT_EQ(keyed.size(), 4u);
}

struct PoolNameCase {
    const char* name;
    std::string pool;
    std::string task;
    std::string whileRunning;
    std::string whileIdle;
};

void PrintTo(const PoolNameCase& row, std::ostream* out) {
    *out << row.name;
}

class PoolThreadName : public testing::TestWithParam<PoolNameCase> {};

TEST_P(PoolThreadName, FollowsThePoolWhenIdleAndTheTaskWhileRunning) {
    const auto& row = GetParam();
    zyn::ThreadPool pool(1, 1, row.pool, kIdleSeconds);
    ASSERT_TRUE(test::waitUntil([&] { return test::countThreads(row.whileIdle.c_str()) == 1; }));

    std::string seen;
    std::atomic<bool> ran = false;
    pool.enqueue(std::make_shared<Probe>(row.task,
                                         [&] {
                                             seen = test::currentThreadName();
                                             ran = true;
                                         }),
                 false, false);
    // The flag alone is not enough, since the worker takes its idle name back only after the task
    // has returned. The atomic flag is written after the string, which makes reading the string
    // here sound.
    ASSERT_TRUE(test::waitUntil([&] { return ran && test::countThreads(row.whileIdle.c_str()) == 1; }));
    EXPECT_EQ(seen, row.whileRunning);
}

// Both names are cut to 15 characters, so "a-very-long-pool-name" shows as "a-very-long-poo". With
// an empty pool name and an empty task name the thread is called "PoolThread" in both states.
INSTANTIATE_TEST_SUITE_P(Names, PoolThreadName,
                         testing::Values(PoolNameCase{"Given", "namer", "NamedTask", "NamedTask", "namer"},
                                         PoolNameCase{"Empty", "", "", "PoolThread", "PoolThread"},
                                         PoolNameCase{"TooLong", "a-very-long-pool-name", "a-very-long-task-name",
                                                      "a-very-long-tas", "a-very-long-poo"}),
                         [](const auto& info) { return info.param.name; });

// Worker threads are detached, and the pool may still be in use when the process ends.
TEST(ThreadPool, TheProcessExitsCleanlyWhileWorkersAreBusyOrIdle) {
    // The pool is static, so exit() runs its destructor while two workers are still at the gate.
    // exit() does not unwind the stack, and the gate they use stays in place. Code 1 means that
    // the workers never got there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static zyn::ThreadPool pool(2, 4, "exit", kIdleSeconds);
            test::Gate never;
            pool.enqueue(std::make_shared<Probe>("exit-busy", [&] { never.pass(); }), false, false);
            pool.enqueue(std::make_shared<Probe>("exit-busy", [&] { never.pass(); }), false, false);
            pool.enqueue(std::make_shared<Probe>("exit-queued", [] {}), false, false);
            if (!test::waitUntil([&] { return never.arrived() == 2; })) std::exit(1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
