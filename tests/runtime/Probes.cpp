/*
 * Tells from outside whether a thread sleeps inside a call, and parks threads at a gate until they
 * are let through. The thread publishes its id before the call and a flag after it, and blocked()
 * reads the kernel's state for that id in between.
 */
#include "Probes.h"

#include <pthread.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/Wait.h"

namespace test {

Attempt::Attempt(std::function<void()> call)
    : thread_([this, call = std::move(call)] {
          id_ = gettid();
          call();
          finished_ = true;
      }) {}

Attempt::~Attempt() {
    thread_.join();
}

bool Attempt::blocked() const {
    if (id_ == 0 || finished_) return false;
    std::ifstream file("/proc/self/task/" + std::to_string(id_) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // "id (name) state ...": the name may hold spaces and parentheses of its own.
    const auto nameEnd = stat.rfind(')');
    // In "12 (a) b) S 1" the last parenthesis ends the name and the state stands two places on.
    // The flag is read again because the call may have returned meanwhile.
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S' && !finished_;
}

bool Attempt::waitUntilBlocked() const {
    return waitUntil([this] { return blocked(); });
}

bool Attempt::waitUntilFinished() const {
    return waitUntil([this] { return finished(); });
}

void Gate::pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.wait(lock, [this] { return open_ || permits_ > 0; });
    // A permit is used up only while the gate is shut.
    if (!open_) --permits_;
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void Gate::admitOne() {
    std::lock_guard lock(mutex_);
    ++permits_;
    // Wakes every waiter, but the predicate lets only one through per permit.
    changed_.notify_all();
}

int Gate::arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

}  // namespace test
