/*
 * Tells from /proc when the watched threads have gone idle. Each pass lists this process's tasks,
 * keeps those whose name starts with a known prefix, and notes their CPU time and whether they sit
 * in a futex call. The waiting loop compares each pass with the one before and moves its busy mark
 * forward whenever a thread ran or waits elsewhere.
 */
#include "Quiet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "Common.h"

namespace bench {
namespace {

// A small file of /proc, whole; empty when the thread has gone.
std::string readSmallFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    char buffer[256];
    // One read is enough, as the files asked for are a single short line each. A thread that ends
    // after the open makes the read fail, which also gives an empty string.
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

bool isWorking(const std::string& name) {
    for (const auto& prefix : kWorkingThreads)
        if (name.starts_with(prefix)) return true;
    return false;
}

struct ThreadSample {
    std::uint64_t cpuNs = 0;  // time on a CPU so far, the first field of schedstat
    bool waitsOnFutex = false;
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The working threads now, by thread id.
std::map<long, ThreadSample> sample() {
    // The syscall file of a blocked thread starts with the call number in decimal. The trailing
    // space stops 202, say, from matching 2021.
    static const std::string futex = std::to_string(SYS_futex) + " ";
    std::map<long, ThreadSample> threads;
    const std::unique_ptr<DIR, DirectoryCloser> tasks(::opendir("/proc/self/task"));
    if (!tasks) throw Failure("cannot list /proc/self/task");
    while (const dirent* entry = ::readdir(tasks.get())) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name + "/";
        // A thread that ended since readdir has an empty name here, matches no prefix and is
        // skipped.
        if (!isWorking(readSmallFile(base + "comm"))) continue;
        ThreadSample thread;
        thread.cpuNs = std::strtoull(readSmallFile(base + "schedstat").c_str(), nullptr, 10);
        thread.waitsOnFutex = readSmallFile(base + "syscall").starts_with(futex);
        threads[std::strtol(entry->d_name, nullptr, 10)] = thread;
    }
    return threads;
}

}  // namespace

std::int64_t waitUntilQuiet(std::chrono::milliseconds window, std::chrono::seconds patience) {
    const std::int64_t start = nowNs();
    const std::int64_t windowNs = std::chrono::nanoseconds(window).count();
    const std::int64_t giveUp = start + std::chrono::nanoseconds(patience).count();
    std::int64_t lastBusy = start;
    auto before = sample();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::int64_t now = nowNs();
        const auto after = sample();
        for (const auto& [id, thread] : after) {
            const auto previous = before.find(id);
            // The CPU time catches a task that began and ended between two passes, which the futex
            // state alone would miss. A thread not seen before counts as having run.
            const bool ran = previous == before.end() || previous->second.cpuNs != thread.cpuNs;
            if (ran || !thread.waitsOnFutex) lastBusy = now;
        }
        before = after;
        // With a 50 ms window and the last busy pass at 120 ms, the first pass at or after 170 ms
        // returns 120 ms, so the window itself is not part of the result.
        if (now - lastBusy >= windowNs) return lastBusy;
        if (now > giveUp) throw Failure("the module's threads did not come to rest");
    }
}

}  // namespace bench
