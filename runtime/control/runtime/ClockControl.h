#pragma once

#include <chrono>

namespace zyn {

// A test's hold on the process's clock. Timed waits and network time-outs stay in real time.
struct ClockControl {
    // From now on time passes only through advance().
    static void freeze();
    // Moves time on, running every tick that falls due, in order, on the calling thread. What a tick hands to
    // another thread may still be running on return.
    static void advance(std::chrono::milliseconds duration);
    // Sets the date and time forward or back without any time passing.
    static void shiftDate(std::chrono::milliseconds offset);
};

}  // namespace zyn
