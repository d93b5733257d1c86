#pragma once

#include <map>
#include <thread>

#include "runtime/Condition.h"
#include "runtime/Mutex.h"

namespace zyn {

// Many readers or one writer; a waiting writer keeps new readers out. Not re-entrant.
// It has no owner: any thread may release a hold that another took.
class ReadWriteLock {
public:
    int readLock();
    int writeLock();
    int unlock();

private:
    static constexpr int kWriteHeld = -1;

    Mutex mutex_;
    int state_ = 0;  // the number of readers, or kWriteHeld
    Condition readers_;
    int writersWaiting_ = 0;
    Condition writers_;
};

// Holds a ReadWriteLock for a scope.
template <int (ReadWriteLock::*Take)()>
class ReadWriteGuard {
public:
    explicit ReadWriteGuard(ReadWriteLock* lock) : lock_(lock) { (lock_->*Take)(); }
    ~ReadWriteGuard() { lock_->unlock(); }
    ReadWriteGuard(const ReadWriteGuard&) = delete;
    ReadWriteGuard& operator=(const ReadWriteGuard&) = delete;

private:
    ReadWriteLock* lock_;
};
using ReadLock = ReadWriteGuard<&ReadWriteLock::readLock>;
using WriteLock = ReadWriteGuard<&ReadWriteLock::writeLock>;

// A read-write lock that a thread may take again while it holds it. A reader gets the write hold once it is the
// only reader. Taken only through its guards.
class RecursiveReadWriteLock {
    friend class RecursiveReadLock;
    friend class RecursiveWriteLock;

    Mutex mutex_;
    std::map<std::thread::id, int> readCounts_;
    std::thread::id writer_;
    int writeCount_ = 0;
    Condition readers_;
    int writersWaiting_ = 0;
    Condition writers_;
};

class RecursiveReadLock {
public:
    explicit RecursiveReadLock(RecursiveReadWriteLock* lock);
    ~RecursiveReadLock();
    RecursiveReadLock(const RecursiveReadLock&) = delete;
    RecursiveReadLock& operator=(const RecursiveReadLock&) = delete;

private:
    RecursiveReadWriteLock& lock_;
};

class RecursiveWriteLock {
public:
    explicit RecursiveWriteLock(RecursiveReadWriteLock* lock);
    ~RecursiveWriteLock();
    RecursiveWriteLock(const RecursiveWriteLock&) = delete;
    RecursiveWriteLock& operator=(const RecursiveWriteLock&) = delete;

private:
    RecursiveReadWriteLock& lock_;
};

}  // namespace zyn
