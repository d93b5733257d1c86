#include "support/Wait.h"

#include <pthread.h>

#include <filesystem>
#include <fstream>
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
