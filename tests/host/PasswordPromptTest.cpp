#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string_view>

#include "HostFixture.h"

extern char** environ;

// The password prompt as a person meets it: the host on a terminal of its own, with no password in its environment.
namespace hosttest {
namespace {

// voicemail-host on a new pseudo-terminal, which is its controlling terminal and its standard input and output. Used
// from the test's thread only.
class Terminal {
public:
    Terminal(const std::string& program, std::vector<std::string> arguments) {
        // Everything the child needs is made before the fork: after it, it only calls what is safe in a child of a
        // process with threads.
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** each = environ; *each; ++each)
            if (!std::string_view(*each).starts_with("VOICEMAIL_")) envp.push_back(*each);
        envp.push_back(nullptr);
        sigset_t none;
        sigemptyset(&none);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            for (const int each : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(each, SIG_DFL);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }
    void type(const std::string& keys) {
        [[maybe_unused]] const auto written = ::write(master_, keys.data(), keys.size());
    }

    // Reads on until the output holds `text`; false when it did not come in time or the output ended.
    bool readUntil(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (output_.find(text, searched_) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{master_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[4096];
            const ssize_t count = ::read(master_, chunk, sizeof chunk);
            if (count <= 0) return false;
            output_.append(chunk, static_cast<std::size_t>(count));
        }
        searched_ = output_.find(text, searched_) + text.size();
        return true;
    }

    // The exit status, or -1 when the program did not end in time or ended by a signal.
    int waitForExit() {
        const bool ended = test::waitUntil([&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            status_ = status;
            return true;
        });
        return ended && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

    // Whether the terminal shows what is typed. The settings outlast the program while this end is open.
    bool echoes() const {
        termios settings{};
        return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
    std::size_t searched_ = 0;
    std::optional<int> status_;
};

class PasswordPrompt : public HostFixture {};

TEST_F(PasswordPrompt, TakesThePasswordWithoutEchoAndLeavesTheTerminalAsItWas) {
    ASSERT_TRUE(server.start());
    auto options = serverOptions();
    options.push_back("--json");
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "Ctrl-C at the prompt" : "the password typed");
        Terminal terminal(hostProgram(), options);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.readUntil("Password for alice: ")) << terminal.output();
        EXPECT_FALSE(terminal.echoes());
        if (interrupted) {
            terminal.type("\x03");
        } else {
            terminal.type("alice-pw\n");
            EXPECT_TRUE(terminal.readUntil(R"({"event":"RegisterResult","value":0})")) << terminal.output();
            EXPECT_TRUE(terminal.echoes());
            terminal.type("quit\n");
            EXPECT_TRUE(terminal.readUntil(R"({"reply":"quit","ok":true})")) << terminal.output();
        }
        EXPECT_EQ(terminal.waitForExit(), 0) << terminal.output();
        EXPECT_TRUE(terminal.echoes()) << "the terminal was left without echo";
        EXPECT_EQ(terminal.output().find("alice-pw"), std::string::npos) << terminal.output();
    }
}

}  // namespace
}  // namespace hosttest
