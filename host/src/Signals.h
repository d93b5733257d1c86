#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace host {

// SIGINT and SIGTERM as an ordinary event of the host. The constructor blocks them (and the host's own wake-up
// signal) in the calling thread and runs before any other thread starts, so that every thread inherits the mask;
// one thread of its own takes them with sigwait, calls the handler there and makes wakeFd readable for good.
// SIGPIPE is ignored: a reader that goes away costs the output, not the host.
class Signals {
public:
    Signals();
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // Runs on the signal thread, once, for the first signal; the next one ends the process at once.
    void setHandler(std::function<void(int)> handler);
    // Readable once a signal has come.
    int wakeFd() const { return wake_[0]; }
    bool received() const { return received_; }

private:
    void run();

    int wake_[2] = {-1, -1};
    pthread_t thread_{};
    bool threadStarted_ = false;
    std::atomic<bool> received_ = false;
    std::atomic<bool> ending_ = false;
    std::mutex handlerMutex_;
    std::function<void(int)> handler_;  // guarded by handlerMutex_
};

// The lines of standard input as they come. Reads with poll, so that a signal's wake-up ends a wait for input.
class LineReader {
public:
    LineReader(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    enum class Result { Line, End, Idle };
    // Line: `line` holds the next line without its line feed. End: the input has ended or the wake-up came. Idle:
    // nothing came within `idle` (only when one is given).
    Result next(std::string& line, std::optional<std::chrono::milliseconds> idle = std::nullopt);

private:
    const int fd_;
    const int wakeFd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace host
