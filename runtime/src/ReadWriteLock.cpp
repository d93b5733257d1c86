/*
 * Implements the plain and the recursive read-write lock as counts under an inner mutex, which is
 * not kept while the lock itself is held. Readers and writers wait on separate conditions. A
 * writer counts itself in writersWaiting_ before it waits, which holds off new readers until it
 * has had its turn.
 */
#include "runtime/ReadWriteLock.h"

namespace zyn {

int ReadWriteLock::readLock() {
    ScopedLock lock(&mutex_);
    while (state_ == kWriteHeld || writersWaiting_ != 0) readers_.wait(mutex_);
    ++state_;
    return 0;
}

int ReadWriteLock::writeLock() {
    ScopedLock lock(&mutex_);
    ++writersWaiting_;
    while (state_ != 0) writers_.wait(mutex_);
    --writersWaiting_;
    state_ = kWriteHeld;
    return 0;
}

int ReadWriteLock::unlock() {
    // Wake with the mutex held: the next holder may destroy the lock.
    ScopedLock lock(&mutex_);
    // Serves both kinds of hold: 3 readers become 2, while a last reader or kWriteHeld leaves 0,
    // which is free.
    state_ = state_ > 0 ? state_ - 1 : 0;
    if (writersWaiting_ == 0) {
        readers_.broadcast();
    } else if (state_ == 0) {
        writers_.signal();
    }
    return 0;
}

RecursiveReadLock::RecursiveReadLock(RecursiveReadWriteLock* lock) : lock_(*lock) {
    const auto self = std::this_thread::get_id();
    ScopedLock guard(&lock_.mutex_);
    // A thread with a hold must not queue behind a waiting writer, which is itself waiting for
    // that hold to go.
    if (!lock_.readCounts_.contains(self) && lock_.writer_ != self) {
        while (lock_.writeCount_ > 0 || lock_.writersWaiting_ > 0) lock_.readers_.wait(lock_.mutex_);
    }
    ++lock_.readCounts_[self];
}

RecursiveReadLock::~RecursiveReadLock() {
    ScopedLock guard(&lock_.mutex_);
    const auto entry = lock_.readCounts_.find(std::this_thread::get_id());
    if (entry == lock_.readCounts_.end() || --entry->second > 0) return;
    lock_.readCounts_.erase(entry);
    // All of them: the one that can go on may be the last reader, waiting to write.
    lock_.writers_.broadcast();
}

RecursiveWriteLock::RecursiveWriteLock(RecursiveReadWriteLock* lock) : lock_(*lock) {
    const auto self = std::this_thread::get_id();
    ScopedLock guard(&lock_.mutex_);
    if (lock_.writer_ != self) {
        ++lock_.writersWaiting_;
        // The caller's own read entry does not count: as sole reader it compares 1 > 1 and goes
        // on, with another reader 2 > 1 and waits.
        while (lock_.writeCount_ > 0 || lock_.readCounts_.size() > lock_.readCounts_.count(self)) {
            lock_.writers_.wait(lock_.mutex_);
        }
        --lock_.writersWaiting_;
        lock_.writer_ = self;
    }
    ++lock_.writeCount_;
}

RecursiveWriteLock::~RecursiveWriteLock() {
    ScopedLock guard(&lock_.mutex_);
    if (--lock_.writeCount_ > 0) return;
    // Left in place, it would let this thread's next write hold skip the wait above.
    lock_.writer_ = {};
    (lock_.writersWaiting_ > 0 ? lock_.writers_ : lock_.readers_).broadcast();
}

}  // namespace zyn
