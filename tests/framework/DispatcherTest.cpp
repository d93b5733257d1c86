#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "coreutils/FunctionTask.h"
#include "framework/Dispatchers.h"
#include "support/Wait.h"

namespace ZynUnified {
namespace {

zyn::TaskPtr task(std::function<void()> function) {
    return std::make_shared<QorCoreUtils::FunctionTask>(std::move(function), "test");
}

TEST(DispatcherTest, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
    ServicesDispatcher dispatcher;
    std::vector<int> order;  // only the dispatcher's thread writes it
    std::set<std::thread::id> threads;
    for (int index = 0; index < 50; ++index) {
        dispatcher.enqueue(
            [&, index] {
                order.push_back(index);
                threads.insert(std::this_thread::get_id());
            },
            "step", false, true);
    }
    ASSERT_TRUE(dispatcher.drain());
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(DispatcherTest, ABlockingEnqueueOnTheDispatchersThreadRunsAtOnce) {
    ServicesDispatcher dispatcher;
    std::vector<std::string> order;
    dispatcher.enqueueBlock(task([&] {
                                order.push_back("outer");
                                dispatcher.enqueue(task([&] { order.push_back("queued"); }));
                                dispatcher.enqueueBlock(task([&] { order.push_back("inner"); }), false, false);
                                order.push_back("after inner");
                            }),
                            false, false);
    ASSERT_TRUE(dispatcher.drain());
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after inner", "queued"}));
}

TEST(DispatcherTest, DrainWaitsForTheTasksThatTasksEnqueue) {
    Processing::TaskDispatcher dispatcher("test");
    std::atomic<int> runs = 0;
    std::function<void(int)> chain = [&](int left) {
        ++runs;
        if (left > 0) dispatcher.enqueue(task([&, left] { chain(left - 1); }));
    };
    dispatcher.enqueue(task([&] { chain(20); }));
    ASSERT_TRUE(dispatcher.drain());
    EXPECT_EQ(runs, 21);
}

TEST(DispatcherTest, ATimedDrainGivesUpWhileATaskRunsOnAndSucceedsOnceItEnds) {
    Processing::TaskDispatcher dispatcher("test");
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    dispatcher.enqueue(task([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    }));
    EXPECT_FALSE(dispatcher.drain(std::chrono::milliseconds(20)));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(dispatcher.drain(test::kPatience));
}

TEST(DispatcherTest, StopRunsWhatIsQueuedAndDropsWhatComesLater) {
    Processing::TaskDispatcher dispatcher("test");
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<int> runs = 0;
    dispatcher.enqueue(task([&] {
        std::lock_guard wait(gate);
        ++runs;
    }));
    dispatcher.enqueue(task([&] { ++runs; }));
    std::thread stopper([&] { dispatcher.stop(); });
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher.isStopped(); }));
    closed.unlock();
    stopper.join();
    EXPECT_EQ(runs, 2);

    dispatcher.enqueue(task([&] { ++runs; }));
    dispatcher.enqueueBlock(task([&] { ++runs; }), false, false);  // returns although nothing runs it
    EXPECT_EQ(runs, 2);
}

TEST(DispatcherTest, ADispatcherReplacedByAssignmentRunsWhatItHoldsAndEndsItsThread) {
    Processing::TaskDispatcher dispatcher("ReplacedDisp");
    std::atomic<int> runs = 0;
    dispatcher.enqueue(task([&] { ++runs; }));
    dispatcher = Processing::TaskDispatcher("TakenDisp");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(test::waitUntil([] { return test::countThreads("ReplacedDisp") == 0; }));
    dispatcher.enqueueBlock(task([&] { ++runs; }), false, false);
    EXPECT_EQ(runs, 2);
}

TEST(DispatcherTest, PriorityTasksGoBeforeTheQueuedOnes) {
    Processing::TaskDispatcher dispatcher("test");
    std::mutex gate;
    std::unique_lock closed(gate);
    std::vector<std::string> order;
    dispatcher.enqueue(task([&] { std::lock_guard wait(gate); }));
    dispatcher.enqueue(task([&] { order.push_back("normal"); }), false, false);
    dispatcher.enqueue(task([&] { order.push_back("priority"); }), true, false);
    closed.unlock();
    ASSERT_TRUE(dispatcher.drain());
    EXPECT_EQ(order, (std::vector<std::string>{"priority", "normal"}));
}

}  // namespace
}  // namespace ZynUnified
