#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zyn {

// One bit each, so that several make a mask.
enum class TimerType : std::int32_t {
    KeepAlive = 1,
    SubscriptionRenewal = 2,
    DeletedPolling = 4,
    SentPolling = 8,
    BroadcastPolling = 16,
};

enum class TimerMask : std::int32_t {
    Session = 0x03,  // keep-alive and subscription renewal
    Polling = 0x1C,  // the source's polls
};

// The one-shot timers of one source and its session, one of each type. Callbacks run on the voicemail pool and may
// call back in. Safe to call from any thread.
class VMTimerManager {
public:
    VMTimerManager();
    ~VMTimerManager();

    // Does not start it. A type that already has a callback keeps it, and its repeat flag.
    void setTimer(TimerType type, std::int32_t seconds, std::function<void()> callback, bool repeat);
    // Holds from the next start.
    void setTimerInterval(TimerType type, std::int32_t seconds);
    void startTimer(TimerType type);
    void startTimers(TimerMask mask);
    void stopTimer(TimerType type);
    // For the rest of the manager's life.
    void disableTimer(TimerType type);
    void disableTimers(TimerMask mask);

    // 0 for a type that was never set.
    std::int32_t getInterval(TimerType type);
    bool hasTimer(TimerType type);
    // False when the timer was started 20 seconds ago or less (time passed, whatever the date did) and has not
    // fired since.
    bool isTimerGapEnough(TimerType type);

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zyn
