// Code that keeps the lock rules, and, with RULE_BROKEN set, code that breaks one of them. The build compiles each
// variant and expects the analysis to refuse every broken one.
#include "runtime/Condition.h"
#include "runtime/Guarded.h"
#include "runtime/Mutex.h"
#include "runtime/ReadWriteLock.h"

namespace {

class Account {
public:
    void deposit(int amount) EXCLUDES(mutex_) {
        zyn::ScopedLock lock(&mutex_);
        addLocked(amount);
#if RULE_BROKEN == 1  // written after an early release
        lock.unlock();
        balance_ = 0;
#elif RULE_BROKEN == 2  // waited on without the mutex
        lock.unlock();
        changed_.wait(mutex_);
#endif
    }

    int balance() const EXCLUDES(mutex_) {
        zyn::ScopedLock lock(&mutex_);
        return balance_;
    }

    int audit() {
#if RULE_BROKEN == 3  // read without the lock
        return balance_;
#elif RULE_BROKEN == 4  // a function that needs the lock, called without it
        addLocked(0);
        return 0;
#elif RULE_BROKEN == 5  // the mutex left held at the end of the function
        mutex_.lock();
        return 0;
#else
        zyn::ScopedLock lock(&mutex_);
        lock.unlock();
        lock.lock();
        return balance_;
#endif
    }

private:
    void addLocked(int amount) REQUIRES(mutex_) {
        balance_ += amount;
        changed_.broadcast();
    }

    mutable zyn::Mutex mutex_;
    int balance_ GUARDED_BY(mutex_) = 0;
    zyn::Condition changed_;
};

class Ledger {
public:
    int entries() {
        zyn::ReadLock read(&lock_);
#if RULE_BROKEN == 6  // written under a read hold
        ++entries_;
#endif
        return entries_;
    }
    void add() {
        zyn::WriteLock write(&lock_);
        ++entries_;
    }

private:
    zyn::ReadWriteLock lock_;
    int entries_ GUARDED_BY(lock_) = 0;
};

}  // namespace

int main() {
    Account account;
    account.deposit(1);
    Ledger ledger;
    ledger.add();
    zyn::Guarded<int> value(1);
    value.with([](int& held) { ++held; });
    return account.balance() + account.audit() + ledger.entries() + value.get() == 0;
}
