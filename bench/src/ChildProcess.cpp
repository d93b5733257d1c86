#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "Common.h"
#include "Host.h"

extern char** environ;

namespace bench {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

// Both ends above the descriptors that the child's copies take (0 to 3), so that no copy lands on itself and
// keeps its close-on-exec flag; and close-on-exec, so that no other child inherits them.
Pipe makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw Failure("cannot make a pipe");
    const auto raise = [](int descriptor) {
        const int raised = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
        ::close(descriptor);
        if (raised < 0) throw Failure("cannot move a pipe's descriptor");
        return raised;
    };
    return {raise(ends[0]), raise(ends[1])};
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper) {
    Pipe commands = makePipe();
    Pipe reports = makePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, commands.read, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_adddup2(&actions, reports.write, kReportDescriptor);

    // A wrapper runs the program by its real path: its own /proc/self/exe is itself.
    std::error_code unknown;
    std::vector<std::string> words = wrapper;
    words.push_back(wrapper.empty() ? "/proc/self/exe"
                                    : std::filesystem::read_symlink("/proc/self/exe", unknown).string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands.read);
    ::close(reports.write);
    commands_ = commands.write;
    reports_ = reports.read;
    if (spawned != 0) {
        pid_ = -1;
        closeIfOpen(commands_);
        closeIfOpen(reports_);
        throw Failure("cannot start " + words.front());
    }
    expect("loaded", std::chrono::seconds(120));
}

ChildProcess::~ChildProcess() {
    closeIfOpen(commands_);
    closeIfOpen(reports_);
    if (pid_ <= 0) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

void ChildProcess::send(const std::string& command) {
    const std::string line = command + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t now = ::write(commands_, line.data() + written, line.size() - written);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) throw Failure("the host does not take commands");
        written += static_cast<std::size_t>(now);
    }
}

std::string ChildProcess::nextLine(std::chrono::seconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw Failure("the host did not answer in time");
        pollfd readable{reports_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(reports_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw Failure("the host ended unexpectedly");
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> ChildProcess::expect(const std::string& word, std::chrono::seconds patience) {
    for (;;) {
        const std::string line = nextLine(patience);
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "failed") throw Failure("the host failed: " + line.substr(std::min<std::size_t>(7, line.size())));
        if (first != word) continue;
        std::vector<std::string> rest;
        for (std::string next; in >> next;) rest.push_back(next);
        return rest;
    }
}

std::vector<std::string> ChildProcess::ask(const std::string& command, const std::string& answer) {
    send(command);
    return expect(answer);
}

long ChildProcess::quit() {
    const auto rss = ask("quit", "rss");
    closeIfOpen(commands_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Failure("the host did not end cleanly");
    return rss.empty() ? 0 : std::stol(rss[0]);
}

}  // namespace bench
