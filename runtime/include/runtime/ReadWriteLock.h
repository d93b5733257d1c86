#pragma once

#include <map>
#include <thread>

#include "runtime/Condition.h"
#include "runtime/Mutex.h"

namespace zyn {

// Many readers or one writer; a waiting writer keeps new readers out. Not re-entrant.
// It has no owner: any thread may release a hold that another took. The analysis follows a hold within one
// function; a hold released on another thread is stated where it is taken.
class CAPABILITY("read-write lock") ReadWriteLock {
public:
    int readLock() ACQUIRE_SHARED();
    int writeLock() ACQUIRE();
    int unlock() RELEASE_GENERIC();

private:
    static constexpr int kWriteHeld = -1;

    Mutex mutex_;
    int state_ GUARDED_BY(mutex_) = 0;  // the number of readers, or kWriteHeld
    Condition readers_;
    int writersWaiting_ GUARDED_BY(mutex_) = 0;
    Condition writers_;
};

// Holds a ReadWriteLock for reading, for a scope. Two guards rather than one template: the analysis reads the kind of
// hold from each constructor's own attribute.
class SCOPED_CAPABILITY ReadLock {
public:
    explicit ReadLock(ReadWriteLock* lock) ACQUIRE_SHARED(lock) : lock_(lock) { lock_->readLock(); }
    ~ReadLock() RELEASE() { lock_->unlock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    ReadWriteLock* const lock_;
};

// Holds a ReadWriteLock for writing, for a scope.
class SCOPED_CAPABILITY WriteLock {
public:
    explicit WriteLock(ReadWriteLock* lock) ACQUIRE(lock) : lock_(lock) { lock_->writeLock(); }
    ~WriteLock() RELEASE() { lock_->unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    ReadWriteLock* const lock_;
};

// A read-write lock that a thread may take again while it holds it. A reader gets the write hold once it is the
// only reader. Taken only through its guards. The analysis does not know that it is recursive: a function that
// runs with it held says so with REQUIRES or REQUIRES_SHARED rather than taking it again.
class CAPABILITY("recursive read-write lock") RecursiveReadWriteLock {
    friend class RecursiveReadLock;
    friend class RecursiveWriteLock;

    Mutex mutex_;
    std::map<std::thread::id, int> readCounts_ GUARDED_BY(mutex_);
    std::thread::id writer_ GUARDED_BY(mutex_);
    int writeCount_ GUARDED_BY(mutex_) = 0;
    Condition readers_;
    int writersWaiting_ GUARDED_BY(mutex_) = 0;
    Condition writers_;
};

class SCOPED_CAPABILITY RecursiveReadLock {
public:
    explicit RecursiveReadLock(RecursiveReadWriteLock* lock) ACQUIRE_SHARED(lock);
    ~RecursiveReadLock() RELEASE();
    RecursiveReadLock(const RecursiveReadLock&) = delete;
    RecursiveReadLock& operator=(const RecursiveReadLock&) = delete;

private:
    RecursiveReadWriteLock& lock_;
};

class SCOPED_CAPABILITY RecursiveWriteLock {
public:
    explicit RecursiveWriteLock(RecursiveReadWriteLock* lock) ACQUIRE(lock);
    ~RecursiveWriteLock() RELEASE();
    RecursiveWriteLock(const RecursiveWriteLock&) = delete;
    RecursiveWriteLock& operator=(const RecursiveWriteLock&) = delete;

private:
    RecursiveReadWriteLock& lock_;
};

}  // namespace zyn
