#pragma once

#include <chrono>

namespace zyn {

// The timer queue's side of the clock.
void skipTime(std::chrono::nanoseconds duration);
bool isClockFrozen();

}  // namespace zyn
