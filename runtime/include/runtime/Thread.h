#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyn {

class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

// One named thread of the operating system. Safe to call from any thread, its own included.
class Thread {
public:
    explicit Thread(std::string name);
    // Does not wait: a thread that was not joined runs on, as one of the abandoned threads.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // A lower bound. Refused, with 1, while the thread runs.
    int setStackSize(std::uint32_t bytes);
    // 0, or the system's error. The runnable is not owned, and not touched once its run() has been entered.
    int start(Runnable* runnable);
    // Waits for the thread's end. On the thread itself it returns at once, so the last reference to the thread's
    // owner may fall there.
    int join();
    bool isRunning() const;
    // The name as given; the system keeps only as much of it as it allows.
    const std::string& getName() const;
    // Whether the caller is this thread.
    bool isCurrent() const;

    static void sleep(std::uint32_t milliseconds);
    // Cuts the name to what the system allows.
    static void setCurrentName(const std::string& name);
    // Waits, at most so long, for the threads whose Thread was destroyed without a join. A module calls this
    // before its code is unloaded.
    static void joinAbandoned(std::uint32_t timeoutMs);

private:
    struct Record;
    std::shared_ptr<Record> record_;
};

}  // namespace zyn
