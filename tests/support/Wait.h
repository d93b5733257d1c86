#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace test {

// Long enough for a loaded machine under a sanitizer; only a failing test waits this long.
inline constexpr std::chrono::seconds kPatience(30);

// Whether the condition came true in time: ASSERT_TRUE(waitUntil([&] { return observer.started(); })).
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

// The same, moving the clock on by `step` between looks. For a timer that another thread has yet to arm.
[[nodiscard]] bool advanceUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds step = std::chrono::seconds(1));

// Waits for the child process to end and gives its exit status, 128 plus the signal that ended it, or -1. A child
// still running after `limit` is sent SIGABRT, so that a hang ends the child rather than holding the test, and
// SIGKILL should it still run 10 s later. Keep `limit` and those 10 s inside the test's own time limit.
int waitForChild(int child, std::chrono::milliseconds limit);

// How many threads of this process have a name that begins so.
int countThreads(const char* namePrefix = "");

// The name the system holds for the calling thread.
std::string currentThreadName();

}  // namespace test
