#include "support/Wait.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "runtime/ClockControl.h"

namespace test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool advanceUntil(const std::function<bool()>& condition, std::chrono::milliseconds step) {
    return waitUntil([&] {
        if (condition()) return true;
        zyn::ClockControl::advance(step);
        return false;
    });
}

int waitForChild(int child, std::chrono::milliseconds limit) {
    if (child <= 0) return -1;
    // A child that does not end on its abort, because a handler of its own hangs, is killed this long after it.
    constexpr std::chrono::seconds kAbortGrace(10);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Signals only while `done` is false, and the child is reaped only after `done` is set: until then its id is
    // still its own, even once it has ended, so no signal reaches a process that took the id over.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, limit, [&] { return done; })) return;
        ::kill(child, SIGABRT);
        if (!ended.wait_for(lock, kAbortGrace, [&] { return done; })) ::kill(child, SIGKILL);
    });
    siginfo_t info{};
    int waited = -1;
    do {
        waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    if (waited < 0) return -1;
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int countThreads(const char* namePrefix) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "comm");
        std::string name;
        if (std::getline(file, name) && name.starts_with(namePrefix)) ++count;
    }
    return count;
}

std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}  // namespace test
