#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

#include "VMTimer/VMTimer.h"
#include "VMTimer/VMTimerManager.h"
#include "VoicemailUtils/VoicemailTask.h"
#include "runtime/Mutex.h"

namespace zyn {

std::ostream& operator<<(std::ostream& stream, TimerType type);

// Carries a firing from the timer's thread to the voicemail pool.
class VMTimerTask : public VoicemailTask {
public:
    VMTimerTask(std::function<void()> function, std::string name)
        : function_(std::move(function)), name_(std::move(name)) {}

    void execute() override { function_(); }
    std::string getName() const override { return name_; }

private:
    std::function<void()> function_;
    std::string name_;
};

// One entry of a VMTimerManager. Each start arms a new VMTimer.
class VMTimerStruct : public VMTimerCallback, public std::enable_shared_from_this<VMTimerStruct> {
public:
    VMTimerStruct(TimerType type, std::int32_t seconds, std::function<void()> callback, bool repeat);
    VMTimerStruct(TimerType type, std::int32_t seconds);
    ~VMTimerStruct() override;

    TimerType getType() const { return type_; }
    std::int32_t getInterval() const { return interval_; }
    bool hasCallback() const { return hasCallback_; }
    void setInterval(std::int32_t seconds);
    void setCallbackFunc(std::function<void()> callback) EXCLUDES(callbackMutex_);
    void setRepeat(bool repeat) { repeat_ = repeat; }

    void startTimer() EXCLUDES(timerMutex_);
    void stopTimer() EXCLUDES(timerMutex_);
    void disable() EXCLUDES(timerMutex_);
    // Whether the last start was 20 seconds ago or less, on the steady clock, and its timer has not fired since:
    // two starts close together are kept apart, but a timer that has fired may be armed for its next period at once.
    bool isTimeTooClose() EXCLUDES(timerMutex_);

    void onTimer(std::shared_ptr<VMTimer> timer) override EXCLUDES(timerMutex_);
    // On a pool worker.
    void execute() EXCLUDES(callbackMutex_, timerMutex_);

private:
    const TimerType type_;
    std::atomic<bool> enabled_ = true;
    std::atomic<bool> repeat_;
    std::atomic<std::int32_t> interval_;
    std::atomic<bool> hasCallback_;

    Mutex callbackMutex_;  // held while the callback runs, so two firings never overlap
    std::function<void()> callback_ GUARDED_BY(callbackMutex_);

    Mutex timerMutex_;
    std::shared_ptr<VMTimer> timer_ GUARDED_BY(timerMutex_);
    // Empty until the first start. The steady clock, since a date set back would make every start look recent.
    std::optional<std::chrono::steady_clock::time_point> lastStart_ GUARDED_BY(timerMutex_);
    // The timer of the last start has fired.
    bool fired_ GUARDED_BY(timerMutex_) = false;
};

}  // namespace zyn
