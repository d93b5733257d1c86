/*
 * Checks the mutex, its scoped guard, the condition and the two read-write locks by watching other
 * threads sleep and return. The usual path is to take a lock, start a test::Attempt whose call
 * needs it, wait until that thread is blocked, release, and wait until the call has returned. A
 * test::Gate parks threads while they hold a lock, so that the others can be looked at meanwhile.
 * An Attempt joins its thread when destroyed, so the locks and gates it uses are declared before
 * it, and whatever it waits for has to be released before it goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "Probes.h"
#include "runtime/Condition.h"
#include "runtime/Mutex.h"
#include "runtime/ReadWriteLock.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono;

// The same thread may lock again without blocking. Two locks need two unlocks, so after the first
// unlock the count is 1 and other threads still have to wait.
TEST(Mutex, IsReleasedOnlyByAsManyUnlocksAsLocks) {
    zyn::Mutex mutex;
    ASSERT_EQ(mutex.lock(), 0);
    ASSERT_EQ(mutex.lock(), 0);
    ASSERT_EQ(mutex.unlock(), 0);

    // The probe needs a thread of its own: a further lock from this thread would only raise the
    // count and prove nothing.
    test::Attempt other([&] {
        mutex.lock();
        mutex.unlock();
    });
    ASSERT_TRUE(other.waitUntilBlocked());
    ASSERT_EQ(mutex.unlock(), 0);
    EXPECT_TRUE(other.waitUntilFinished());
}

TEST(ScopedLock, UnlocksOnceWhenReleasedEarly) {
    zyn::Mutex mutex;
    mutex.lock();  // an outer hold that must survive the guard
    {
        // The guard takes the count from 1 to 2 and its first unlock takes it back to 1. The
        // second unlock reports success without releasing, and so must the destructor, or the
        // outer hold would be lost.
        zyn::ScopedLock guard(&mutex);
        EXPECT_EQ(guard.unlock(), 0);
        EXPECT_EQ(guard.unlock(), 0);
    }
    test::Attempt other([&] { zyn::ScopedLock lock(&mutex); });
    // Blocked here means that the outer hold is still in place after the guard has gone.
    ASSERT_TRUE(other.waitUntilBlocked());
    mutex.unlock();
    EXPECT_TRUE(other.waitUntilFinished());
}

TEST(ScopedLock, HoldsAgainAfterRelockingAndReleasesOnceAtTheEnd) {
    zyn::Mutex mutex;
    {
        zyn::ScopedLock guard(&mutex);
        guard.unlock();
        // Finishes only if the early unlock really freed the mutex, which the guard's scope alone
        // would not show.
        test::Attempt between([&] { zyn::ScopedLock lock(&mutex); });
        ASSERT_TRUE(between.waitUntilFinished());
        EXPECT_EQ(guard.lock(), 0);
        // Locking a guard that already holds must not add a level. If it did, the single unlock
        // below would leave the count at 1 and the held probe would stay blocked.
        EXPECT_EQ(guard.lock(), 0);
        test::Attempt held([&] { zyn::ScopedLock lock(&mutex); });
        ASSERT_TRUE(held.waitUntilBlocked());
        guard.unlock();
        EXPECT_TRUE(held.waitUntilFinished());
        // Leaves the guard holding, so that its destructor has exactly one release to do. The
        // probe after the block shows that it did it.
        guard.lock();
    }
    test::Attempt after([&] { zyn::ScopedLock lock(&mutex); });
    EXPECT_TRUE(after.waitUntilFinished());
}

// Waits on `condition` in a thread of its own and keeps the result.
class Waiter {
public:
    // Without a timeout the thread stays in its wait until it is woken, and destroying the Waiter
    // joins that thread. A test that gives no timeout therefore has to signal or broadcast.
    Waiter(zyn::Condition& condition, zyn::Mutex& mutex, std::optional<unsigned> timeoutMs = std::nullopt)
        : mutex_(mutex), attempt_([&condition, timeoutMs, this] {
              zyn::ScopedLock lock(&mutex_);
              entered_ = true;
              result_ = timeoutMs ? condition.wait(mutex_, *timeoutMs) : condition.wait(mutex_);
          }) {}

    // A waiter gives up the mutex only inside its wait, once it is registered there: whoever takes the mutex
    // after that and signals reaches it.
    [[nodiscard]] bool waitUntilWaiting() {
        return test::waitUntil([this] {
            zyn::ScopedLock lock(&mutex_);
            return entered_;
        });
    }
    bool finished() const { return attempt_.finished(); }
    // Waits for the thread to end before reading, so the value is what the wait returned. A thread
    // that does not end in time is reported as a test failure.
    int result() const {
        EXPECT_TRUE(attempt_.waitUntilFinished());
        return result_;
    }

private:
    zyn::Mutex& mutex_;
    bool entered_ = false;  // guarded by mutex_
    std::atomic<int> result_ = -1;
    // Declared last on purpose. Members are built in this order, so the thread starts once
    // entered_ and result_ exist, and they are destroyed in reverse, so it is joined before they
    // go.
    test::Attempt attempt_;
};

TEST(Condition, SignalWithNoWaiterIsLost) {
    zyn::Condition condition;
    zyn::Mutex mutex;
    EXPECT_EQ(condition.signal(), 0);
    EXPECT_EQ(condition.broadcast(), 0);
    // The waiter comes after both calls and must run into its 50 ms limit. Had either call been
    // remembered, it would return kWoken. The limit also lets the test end, as nobody signals
    // again.
    EXPECT_EQ(Waiter(condition, mutex, 50).result(), zyn::Condition::kTimedOut);
}

TEST(Condition, SignalWakesOneWaiterAtATime) {
    zyn::Condition condition;
    zyn::Mutex mutex;
    Waiter first(condition, mutex);
    Waiter second(condition, mutex);
    // Both have to be registered before the first signal. Otherwise that signal could find one
    // waiter or none, and the later counts would mean nothing.
    ASSERT_TRUE(first.waitUntilWaiting());
    ASSERT_TRUE(second.waitUntilWaiting());

    condition.signal();
    ASSERT_TRUE(test::waitUntil([&] { return first.finished() || second.finished(); }));
    // One return has been seen, so the other thread must still be waiting. The second signal is
    // what brings it back.
    EXPECT_FALSE(first.finished() && second.finished());
    condition.signal();
    EXPECT_EQ(first.result(), zyn::Condition::kWoken);
    EXPECT_EQ(second.result(), zyn::Condition::kWoken);
}

TEST(Condition, BroadcastWakesTheWaitersOfThatMomentOnly) {
    zyn::Condition condition;
    zyn::Mutex mutex;
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(std::make_unique<Waiter>(condition, mutex));
    for (const auto& waiter : waiters) ASSERT_TRUE(waiter->waitUntilWaiting());

    std::unique_ptr<Waiter> late;
    {
        // The mutex is held across the broadcast and the start of the late waiter. The late thread
        // needs the mutex before it can wait, so it registers after the broadcast for certain.
        zyn::ScopedLock lock(&mutex);
        condition.broadcast();
        late = std::make_unique<Waiter>(condition, mutex, 100);
    }
    for (const auto& waiter : waiters) EXPECT_EQ(waiter->result(), zyn::Condition::kWoken);
    // A broadcast that stayed in force for later arrivals would give kWoken here.
    EXPECT_EQ(late->result(), zyn::Condition::kTimedOut);
}

TEST(Condition, SignalGoesToTheThreadWaitingAlreadyNotToOneThatComesLater) {
    zyn::Condition condition;
    zyn::Mutex mutex;
    Waiter early(condition, mutex);
    ASSERT_TRUE(early.waitUntilWaiting());

    std::unique_ptr<Waiter> late;
    {
        // Holding the mutex over both steps fixes their order: the signal is sent while only the
        // early waiter is registered.
        zyn::ScopedLock lock(&mutex);
        condition.signal();
        late = std::make_unique<Waiter>(condition, mutex, 100);
        // The late waiter may register before the early one has taken the mutex back.
    }
    EXPECT_EQ(early.result(), zyn::Condition::kWoken);
    // Both results matter: if the late waiter took the signal, it would return kWoken and leave
    // the early one asleep.
    EXPECT_EQ(late->result(), zyn::Condition::kTimedOut);
}

struct WaitCase {
    const char* name;
    bool signalled;
    int result;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const WaitCase& row, std::ostream* out) {
    *out << row.name;
}

class ConditionWait : public testing::TestWithParam<WaitCase> {};

TEST_P(ConditionWait, ReturnsWithTheMutexHeldAgain) {
    zyn::Condition condition;
    zyn::Mutex mutex;
    constexpr unsigned kTimeoutMs = 100;

    // Taken before the signaller starts. That thread can get the mutex only when the wait below
    // gives it up, so its signal cannot come before this thread is registered.
    mutex.lock();
    std::optional<test::Attempt> signaller;
    if (GetParam().signalled) {
        signaller.emplace([&] {
            zyn::ScopedLock lock(&mutex);
            condition.signal();
        });
    }
    const auto start = steady_clock::now();
    // The minute is only a ceiling for the signalled case: a lost signal then ends in a wrong
    // result instead of a hang.
    EXPECT_EQ(condition.wait(mutex, GetParam().signalled ? 60'000 : kTimeoutMs), GetParam().result);
    if (!GetParam().signalled) {
        // Only the lower bound is checked, as a busy machine may bring the thread back later than
        // 100 ms.
        EXPECT_GE(steady_clock::now() - start, milliseconds(kTimeoutMs));
    }

    // This thread has not locked again since the wait, so a blocked probe shows that the wait
    // itself took the mutex back, on either path.
    test::Attempt other([&] { zyn::ScopedLock lock(&mutex); });
    ASSERT_TRUE(other.waitUntilBlocked());
    mutex.unlock();
    EXPECT_TRUE(other.waitUntilFinished());
}

// The names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Paths, ConditionWait,
                         testing::Values(WaitCase{"Signalled", true, zyn::Condition::kWoken},
                                         WaitCase{"TimedOut", false, zyn::Condition::kTimedOut}),
                         [](const auto& info) { return info.param.name; });

TEST(ReadWriteLock, ReadersShareIt) {
    zyn::ReadWriteLock lock;
    ASSERT_EQ(lock.readLock(), 0);
    // Runs while this thread still holds its own read, so it can finish only if the two holds
    // coexist.
    test::Attempt other([&] { zyn::ReadLock read(&lock); });
    EXPECT_TRUE(other.waitUntilFinished());
    EXPECT_EQ(lock.unlock(), 0);
}

// Points to the method that takes the hold, so that one test body covers both reading and writing.
struct HoldCase {
    const char* name;
    int (zyn::ReadWriteLock::*take)();
};

void PrintTo(const HoldCase& row, std::ostream* out) {
    *out << row.name;
}

class ReadWriteLockUnderAWriter : public testing::TestWithParam<HoldCase> {};

TEST_P(ReadWriteLockUnderAWriter, WaitsUntilTheWriterLeaves) {
    zyn::ReadWriteLock lock;
    ASSERT_EQ(lock.writeLock(), 0);
    test::Attempt other([&] {
        (lock.*GetParam().take)();
        lock.unlock();
    });
    ASSERT_TRUE(other.waitUntilBlocked());
    ASSERT_EQ(lock.unlock(), 0);
    EXPECT_TRUE(other.waitUntilFinished());
}

INSTANTIATE_TEST_SUITE_P(Holds, ReadWriteLockUnderAWriter,
                         testing::Values(HoldCase{"Reader", &zyn::ReadWriteLock::readLock},
                                         HoldCase{"Writer", &zyn::ReadWriteLock::writeLock}),
                         [](const auto& info) { return info.param.name; });

TEST(ReadWriteLock, AReaderArrivingWhileAWriterWaitsComesAfterThatWriter) {
    zyn::ReadWriteLock lock;
    // Keeps the writer inside the lock, so that the reader can be observed while the writer holds
    // it.
    test::Gate writerInside;
    ASSERT_EQ(lock.readLock(), 0);
    test::Attempt writer([&] {
        zyn::WriteLock write(&lock);
        writerInside.pass();
    });
    ASSERT_TRUE(writer.waitUntilBlocked());
    test::Attempt reader([&] { zyn::ReadLock read(&lock); });
    // The lock is held only for reading at this point, so it is the waiting writer that stops this
    // reader.
    ASSERT_TRUE(reader.waitUntilBlocked());

    lock.unlock();
    ASSERT_TRUE(test::waitUntil([&] { return writerInside.arrived() == 1; }));
    // A reader let in ahead of the writer would have finished and could no longer be seen as
    // blocked.
    EXPECT_TRUE(reader.waitUntilBlocked());
    writerInside.open();
    EXPECT_TRUE(reader.waitUntilFinished());
}

TEST(ReadWriteLock, LetsWaitingWritersInOneAtATime) {
    zyn::ReadWriteLock lock;
    test::Gate inside;
    ASSERT_EQ(lock.readLock(), 0);
    const auto write = [&] {
        zyn::WriteLock hold(&lock);
        // The arrival count goes up only with the lock held, so it tells how many writers have got
        // in so far.
        inside.pass();
    };
    test::Attempt first(write);
    test::Attempt second(write);
    ASSERT_TRUE(first.waitUntilBlocked());
    ASSERT_TRUE(second.waitUntilBlocked());

    lock.unlock();
    ASSERT_TRUE(test::waitUntil([&] { return inside.arrived() == 1; }));
    // Both asleep: one inside, so the other waits for the lock and has not come in.
    ASSERT_TRUE(test::waitUntil([&] { return first.blocked() && second.blocked(); }));
    EXPECT_EQ(inside.arrived(), 1);
    // One permit lets the writer inside go on and drop the lock. Only then can the other arrive,
    // which brings the count to 2, and it needs a permit of its own to leave.
    inside.admitOne();
    ASSERT_TRUE(test::waitUntil([&] { return inside.arrived() == 2; }));
    EXPECT_TRUE(test::waitUntil([&] { return first.finished() || second.finished(); }));
    inside.admitOne();
    EXPECT_TRUE(first.waitUntilFinished());
    EXPECT_TRUE(second.waitUntilFinished());
}

class ReadWriteLockHold : public testing::TestWithParam<HoldCase> {};

TEST_P(ReadWriteLockHold, IsReleasedByAnotherThread) {
    zyn::ReadWriteLock lock;
    ASSERT_EQ((lock.*GetParam().take)(), 0);
    {
        // The inner block joins this thread, so the release is complete before the writer below
        // tries the lock.
        test::Attempt releaser([&] { EXPECT_EQ(lock.unlock(), 0); });
    }
    // The probe writes because a reader would also get in beside a read hold that was left over.
    test::Attempt writer([&] { zyn::WriteLock write(&lock); });
    EXPECT_TRUE(writer.waitUntilFinished());
}

INSTANTIATE_TEST_SUITE_P(Holds, ReadWriteLockHold,
                         testing::Values(HoldCase{"Read", &zyn::ReadWriteLock::readLock},
                                         HoldCase{"Write", &zyn::ReadWriteLock::writeLock}),
                         [](const auto& info) { return info.param.name; });

// One thread stacks two writes and a read, three holds in all. They are dropped one at a time, and
// another thread may read only when the count goes from 1 to 0.
TEST(RecursiveReadWriteLock, AWriterTakesFurtherHoldsAndLeavesAfterAsManyReleases) {
    zyn::RecursiveReadWriteLock lock;
    std::optional<zyn::RecursiveWriteLock> outer(&lock);
    std::optional<zyn::RecursiveWriteLock> inner(&lock);
    std::optional<zyn::RecursiveReadLock> read(&lock);
    const auto readElsewhere = [&] { zyn::RecursiveReadLock other(&lock); };

    // Each probe starts after a release, so it would get in at once if that release had freed the lock.
    read.reset();
    test::Attempt afterRead(readElsewhere);
    ASSERT_TRUE(afterRead.waitUntilBlocked());
    inner.reset();
    test::Attempt afterInner(readElsewhere);
    ASSERT_TRUE(afterInner.waitUntilBlocked());
    outer.reset();
    EXPECT_TRUE(afterRead.waitUntilFinished());
    EXPECT_TRUE(afterInner.waitUntilFinished());
}

TEST(RecursiveReadWriteLock, TheLastOfTwoReadersToLeaveLetsTheWriterIn) {
    zyn::RecursiveReadWriteLock lock;
    // One gate for each reader, so that the test decides which leaves first and can look at the
    // writer in between.
    test::Gate firstLeaves, secondLeaves;
    const auto readUntil = [&lock](test::Gate& leave) {
        return [&lock, &leave] {
            zyn::RecursiveReadLock read(&lock);
            leave.pass();
        };
    };
    test::Attempt first(readUntil(firstLeaves));
    test::Attempt second(readUntil(secondLeaves));
    // Both must be inside before the writer asks, since a waiting writer would keep the second
    // reader out.
    ASSERT_TRUE(test::waitUntil([&] { return firstLeaves.arrived() == 1 && secondLeaves.arrived() == 1; }));

    test::Attempt writer([&] { zyn::RecursiveWriteLock write(&lock); });
    ASSERT_TRUE(writer.waitUntilBlocked());
    firstLeaves.open();
    ASSERT_TRUE(first.waitUntilFinished());
    // One reader is still parked in its gate, so the first departure must not be enough for the
    // writer.
    EXPECT_TRUE(writer.waitUntilBlocked());
    secondLeaves.open();
    EXPECT_TRUE(writer.waitUntilFinished());
}

TEST(RecursiveReadWriteLock, AReaderReadsAgainWhileAWriterWaits) {
    zyn::RecursiveReadWriteLock lock;
    std::optional<zyn::RecursiveReadLock> read(&lock);
    test::Attempt writer([&] { zyn::RecursiveWriteLock write(&lock); });
    // The writer has to be waiting before this thread reads again. If the repeated read queued
    // behind it like a new reader, this thread would wait for the writer and the writer for this
    // thread's first hold, and neither would go on.
    ASSERT_TRUE(writer.waitUntilBlocked());
    { zyn::RecursiveReadLock again(&lock); }
    test::Attempt newReader([&] { zyn::RecursiveReadLock other(&lock); });
    ASSERT_TRUE(newReader.waitUntilBlocked());  // a waiting writer keeps new readers out
    read.reset();
    EXPECT_TRUE(writer.waitUntilFinished());
    EXPECT_TRUE(newReader.waitUntilFinished());
}

// A reader that asks to write waits for the other readers; the last of them to leave lets it in.
TEST(RecursiveReadWriteLock, AReaderWaitingToWriteGetsInWhenTheOtherReaderLeaves) {
    zyn::RecursiveReadWriteLock lock;
    std::optional<zyn::RecursiveReadLock> read(&lock);
    test::Attempt upgrade([&] {
        zyn::RecursiveReadLock own(&lock);
        zyn::RecursiveWriteLock write(&lock);
    });
    // The thread keeps its own read while it sleeps here, so what it waits for is the hold of this
    // test's thread.
    ASSERT_TRUE(upgrade.waitUntilBlocked());
    read.reset();
    EXPECT_TRUE(upgrade.waitUntilFinished());
}

TEST(RecursiveReadWriteLock, TheOnlyReaderMayWrite) {
    zyn::RecursiveReadWriteLock lock;
    zyn::RecursiveReadLock read(&lock);
    // The only hold is this thread's own, so the write is granted at once. Waiting for all readers
    // to leave would mean waiting for itself.
    std::optional<zyn::RecursiveWriteLock> write(&lock);
    test::Attempt reader([&] { zyn::RecursiveReadLock other(&lock); });
    ASSERT_TRUE(reader.waitUntilBlocked());
    // Ends the write but not the read taken first. The other reader gets in beside that one.
    write.reset();
    EXPECT_TRUE(reader.waitUntilFinished());
}

}  // namespace
