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

// How many threads of this process have a name that begins so.
int countThreads(const char* namePrefix = "");

// The name the system holds for the calling thread.
std::string currentThreadName();

}  // namespace test
