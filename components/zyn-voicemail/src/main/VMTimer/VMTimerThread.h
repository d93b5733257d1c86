#pragma once

#include <memory>

#include "runtime/Thread.h"

namespace zyn {

class VMTimer;
class VMTimerCallback;

// The thread on which one VMTimer calls back, so that a slow callback holds up neither the tick nor other timers.
class VMTimerThread : public Runnable {
public:
    VMTimerThread(std::weak_ptr<VMTimerCallback> callback, bool repeat);
    ~VMTimerThread() override;

    void setTimer(std::weak_ptr<VMTimer> timer);
    void start();
    // Makes the thread call back once. A signal that comes before the thread waits is not lost.
    void signal();
    // Ends the thread and waits for it.
    void stop();
    void run() override;

private:
    struct State;
    const std::shared_ptr<State> state_;  // shared with the thread, on which this object may be destroyed
    Thread thread_{"VMTimer"};
};

}  // namespace zyn
