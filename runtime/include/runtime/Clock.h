#pragma once

#include <chrono>

namespace zyn {

// The process's one clock: the timers and every reading of the time go through it, so that tests can advance it.
struct Clock {
    // The date and time; may jump.
    static std::chrono::system_clock::time_point now();
    // Never goes back.
    static std::chrono::steady_clock::time_point steadyNow();
};

}  // namespace zyn
