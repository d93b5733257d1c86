/*
 * Computes both clocks as a base plus offsets: the base is the system's time, or the pair of
 * readings captured by freeze(), and the offsets sit beside it in one guarded State. A read copies
 * that State once, so base and offsets belong together. skipTime() moves both clocks, shiftDate()
 * the date alone.
 */
#include "runtime/Clock.h"

#include <optional>

#include "ClockState.h"
#include "TimerQueue.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"

namespace zyn {
namespace {

using namespace std::chrono;

struct Reading {
    steady_clock::time_point steady;
    system_clock::time_point date;
};

struct State {
    std::optional<Reading> frozenAt;
    nanoseconds advanced{};
    nanoseconds dateShift{};
};

Guarded<State> state;

}  // namespace

system_clock::time_point Clock::now() {
    const State now = state.get();
    // Frozen at 12:00, advanced by 5 s and shifted by 1 h, this gives 13:00:05, while steadyNow()
    // has moved by the 5 s alone.
    return (now.frozenAt ? now.frozenAt->date : system_clock::now()) + now.advanced + now.dateShift;
}

steady_clock::time_point Clock::steadyNow() {
    const State now = state.get();
    return (now.frozenAt ? now.frozenAt->steady : steady_clock::now()) + now.advanced;
}

void skipTime(nanoseconds duration) {
    state.with([&](State& now) { now.advanced += duration; });
}

bool isClockFrozen() {
    return state.get().frozenAt.has_value();
}

void ClockControl::freeze() {
    state.with([](State& now) {
        // A repeated freeze keeps the first reading, so time does not jump.
        if (!now.frozenAt) now.frozenAt = Reading{steady_clock::now(), system_clock::now()};
    });
}

void ClockControl::advance(milliseconds duration) {
    TimerQueue::instance().advance(duration);
}

void ClockControl::shiftDate(milliseconds offset) {
    state.with([&](State& now) { now.dateShift += offset; });
}

}  // namespace zyn
