/*
 * Runs a program as a child in its own process group, with pipes on its standard input and output
 * and its standard error in a file. Output is read on demand: nextLine() moves bytes from the pipe
 * into buffer_, cuts off one line and records it in lines_, and the other readers build on it.
 * waitForExit() stores the exit status in status_, which also tells the destructor that the child
 * has been reaped.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

extern char** environ;

namespace hosttest {

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's ends out of the child. With a copy of in[1] the child would
    // hold its own input open and never see it end. The descriptors made by dup2 do not carry the
    // flag.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    const std::string errorFile = directory_ / "stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // A file, unlike a pipe that nobody drains, cannot fill up and block the child.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals and the signal mask survive an exec, so both are reset, whatever the test
    // process has set.
    for (const int each : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, each);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group numbered like the child, so kill(-pid_) reaches the child's own
    // children but not the tests.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> variables;
    // VOICEMAIL_ variables of the surrounding shell are left out; the child sees only those the
    // caller passes.
    for (char** each = environ; *each; ++each)
        if (!std::string(*each).starts_with("VOICEMAIL_")) variables.emplace_back(*each);
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    // Pointers are taken once `variables` is complete, as a growing vector would move its strings
    // and leave them dangling.
    std::vector<char*> environmentPointers;
    for (auto& variable : variables) environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argumentPointers;
    for (auto& word : words) argumentPointers.push_back(word.data());
    argumentPointers.push_back(nullptr);

    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, &attributes, argumentPointers.data(),
                    environmentPointers.data()) == 0)
        pid_ = child;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed by now. If out[1] stayed open here, reading would never meet the
    // end of the output.
    input_ = in[1];
    output_ = out[0];
}

HostProcess::~HostProcess() {
    // Without a status the child has not been reaped: kill it, then wait so that no zombie
    // remains.
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (pid_ > 0) ::kill(-pid_, SIGKILL);  // anything the program left behind
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
}

void HostProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t written = 0; input_ >= 0 && written < text.size();) {
        const ssize_t count = ::write(input_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        // A pipe may take part of the text, so the loop goes on from there.
        written += static_cast<std::size_t>(count);
    }
}

void HostProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    // Makes a second call, or a later send(), do nothing.
    input_ = -1;
}

void HostProcess::signal(int number) {
    // Goes to the program alone, not to its group.
    if (pid_ > 0) ::kill(pid_, number);
}

std::optional<std::string> HostProcess::nextLine(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Buffered lines come before the look at the clock, so one is returned even when no
        // patience is left.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            lines_.push_back(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
            return lines_.back();
        }
        if (outputEnded_) {
            if (buffer_.empty()) return {};
            // Text after the last newline counts as a line once the output has ended. The exchange
            // empties the buffer, so the next call returns nothing.
            lines_.push_back(std::exchange(buffer_, {}));
            return lines_.back();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and ends the wait; poll() would take a
        // negative timeout as no limit.
        if (left.count() <= 0) return {};
        pollfd ready{output_, POLLIN, 0};
        const int count = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (count < 0 && errno == EINTR) continue;
        // After a timeout the next round finds the deadline passed and returns.
        if (count <= 0) continue;
        char chunk[8192];
        const ssize_t read = ::read(output_, chunk, sizeof chunk);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) {
            outputEnded_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(read));
        }
    }
}

std::optional<std::string> HostProcess::lineWhere(const std::function<bool(const std::string&)>& wanted,
                                                  std::chrono::milliseconds patience) {
    // One deadline covers all the lines read here. Lines that do not match are used up, and appear
    // afterwards only in transcript().
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = nextLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!line) return {};
        if (wanted(*line)) return line;
    }
    return {};
}

std::vector<std::string> HostProcess::restOfOutput(std::chrono::milliseconds patience) {
    // The patience starts again with each line, so this ends at the end of output or after one
    // silence of that length.
    std::vector<std::string> rest;
    while (const auto line = nextLine(patience)) rest.push_back(*line);
    return rest;
}

std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds patience) {
    // A child can be reaped only once, so later calls return the stored status.
    if (status_ || pid_ <= 0) return status_;
    [[maybe_unused]] const bool ended = test::waitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            // As in a shell, death by a signal is 128 plus its number: SIGKILL, 9, gives 137,
            // while exit code 3 stays 3.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        patience);
    return status_;
}

bool HostProcess::groupAlive() const {
    // Signal 0 delivers nothing and only tests that the group exists. An ended child counts until
    // it is reaped, so call waitForExit() first to learn of leftovers.
    return pid_ > 0 && ::kill(-pid_, 0) == 0;
}

std::string HostProcess::errorOutput() const {
    return test::readFile(directory_ / "stderr");
}

std::string HostProcess::transcript() const {
    std::string text = "\nstandard output:\n";
    // Shows only lines that nextLine() has handed out; output not yet read is absent.
    for (const auto& line : lines_) text += "  " + line + "\n";
    text += "standard error:\n" + errorOutput();
    return text;
}

}  // namespace hosttest
