#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

namespace test {

// The process clock stands still from the start of each test, before the one-second tick exists, so the tick falls
// on whole seconds after that start.
class FrozenClockTest : public ::testing::Test {
protected:
    FrozenClockTest() { zyn::ClockControl::freeze(); }

    static void advanceSeconds(std::int64_t seconds) { zyn::ClockControl::advance(std::chrono::seconds(seconds)); }

    // Every message since the test began, or since the last fresh start.
    const LogCapture& log() const { return *log_; }
    // For each case of a table: a destroyed timer's address may come back as the next case's.
    void restartLog() {
        log_.reset();
        log_.emplace();
    }

private:
    std::optional<LogCapture> log_{std::in_place};
};

// When something was called, in milliseconds of the frozen clock after the recorder was made. The clock moves only
// when a test advances it, so a test that waits for a call before it advances again reads the tick behind the call.
class CallTimes {
public:
    void note() {
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(zyn::Clock::steadyNow() - origin_);
        calls_.with([&](std::vector<std::int64_t>& calls) { calls.push_back(at.count()); });
    }

    std::vector<std::int64_t> atMs() const { return calls_.get(); }
    int count() const { return static_cast<int>(calls_.get().size()); }
    [[nodiscard]] bool waitForCall(int number) const {
        return waitUntil([&] { return count() >= number; });
    }

private:
    const std::chrono::steady_clock::time_point origin_ = zyn::Clock::steadyNow();
    zyn::Guarded<std::vector<std::int64_t>> calls_;
};

}  // namespace test
