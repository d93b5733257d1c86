/*
 * Turns termination signals into a handler call and a readable pipe, and reads input lines in a
 * way that this pipe can interrupt. Signals owns the pipe and the thread that waits in run();
 * LineReader polls the pipe's read end next to its input.
 */
#include "Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace host {
namespace {

// Sent by the destructor to end the signal thread.
constexpr int kStopSignal = SIGUSR1;

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, kStopSignal);
    return set;
}

}  // namespace

Signals::Signals() {
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = handledSignals();
    // Must precede pthread_create: the new thread inherits the mask, and sigwait needs its signals
    // blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("voicemail-host: pipe");
        std::exit(1);
    }
    threadStarted_ = pthread_create(
                         &thread_, nullptr,
                         [](void* self) -> void* {
                             static_cast<Signals*>(self)->run();
                             return nullptr;
                         },
                         this) == 0;
    if (threadStarted_) pthread_setname_np(thread_, "HostSignals");
}

Signals::~Signals() {
    if (threadStarted_) {
        // Set before the signal is sent, so that run() finds it true and returns; otherwise the
        // join would wait forever.
        ending_ = true;
        pthread_kill(thread_, kStopSignal);
        pthread_join(thread_, nullptr);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void Signals::setHandler(std::function<void(int)> handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

void Signals::run() {
    const sigset_t set = handledSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == kStopSignal) {
            if (ending_) return;
            continue;
        }
        // A second signal while the first one's shut-down runs: the person wants out now.
        if (received_.exchange(true)) std::_Exit(0);
        // Written before the handler runs, so a slow handler does not delay the wake-up.
        const char byte = 1;
        while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        std::function<void(int)> handler;
        {
            std::lock_guard lock(handlerMutex_);
            // Called from a copy, so the mutex is free while the handler runs.
            handler = handler_;
        }
        if (handler) handler(signal);
    }
}

LineReader::Result LineReader::next(std::string& line, std::optional<std::chrono::milliseconds> idle) {
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Result::Line;
        }
        if (ended_) {
            if (buffer_.empty()) return Result::End;
            // The last line may lack a line feed: "a\nb" gives "a", then "b", then End.
            line = std::exchange(buffer_, {});
            return Result::Line;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, idle ? static_cast<int>(idle->count()) : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Result::Idle;
        // The wake-up wins over input that is waiting, though lines already in buffer_ are still
        // returned first.
        if (ready < 0 || (fds[1].revents & POLLIN)) return Result::End;
        char chunk[4096];
        const ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            ended_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }
}

}  // namespace host
