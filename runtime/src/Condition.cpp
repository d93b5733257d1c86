/*
 * A condition variable whose waiters queue in a linked list of records on their own stacks and are
 * woken from the front, in order of arrival.
 */
#include "runtime/Condition.h"

#include <chrono>
#include <condition_variable>

namespace zyn {

struct Condition::Waiter {
    std::condition_variable changed;
    bool woken = false;
    Waiter* next = nullptr;
};

void Condition::wakeFirst() {
    Waiter* waiter = first_;
    first_ = waiter->next;
    waiter->woken = true;
    // Notified with mutex_ held: the waiter cannot return, and its record cannot vanish, before
    // the caller lets go.
    waiter->changed.notify_one();
}

int Condition::signal() {
    std::lock_guard lock(mutex_);
    if (first_) wakeFirst();
    return 0;
}

int Condition::broadcast() {
    std::lock_guard lock(mutex_);
    while (first_) wakeFirst();
    return 0;
}

int Condition::wait(Mutex& mutex) {
    return await(mutex, nullptr);
}

int Condition::wait(Mutex& mutex, unsigned timeoutMs) {
    return await(mutex, &timeoutMs);
}

int Condition::await(Mutex& mutex, const unsigned* timeoutMs) {
    Waiter self;
    const auto linkTo = [this](const Waiter* target) {
        Waiter** link = &first_;
        while (*link != target) link = &(*link)->next;
        return link;
    };
    const auto woken = [&self] { return self.woken; };

    std::unique_lock lock(mutex_);
    *linkTo(nullptr) = &self;
    // Released only once the record is linked, so a signal sent from here on finds this waiter.
    mutex.unlock();
    if (!timeoutMs) {
        self.changed.wait(lock, woken);
    } else if (!self.changed.wait_for(lock, std::chrono::milliseconds(*timeoutMs), woken)) {
        *linkTo(&self) = self.next;
    }
    // Let go before taking the caller's mutex, since a signaller may hold that one while it waits
    // for mutex_.
    lock.unlock();
    mutex.lock();
    return self.woken ? kWoken : kTimedOut;
}

}  // namespace zyn
