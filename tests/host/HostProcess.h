#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/Wait.h"

namespace hosttest {

// One run of a program as a person or a script runs the console host: lines in on a pipe, standard output read line
// by line, standard error kept in a file. The program runs in a process group of its own, so that whatever it
// starts can be found, and killed, with it. Used from the test's thread only.
class HostProcess {
public:
    // `environment` is added to this process's, without any VOICEMAIL_ variable of it.
    HostProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {});
    // Kills the group if it still runs.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void send(const std::string& line);
    void closeInput();
    void signal(int number);

    // The next line of standard output; empty at its end or when none came within `patience`.
    std::optional<std::string> nextLine(std::chrono::milliseconds patience = test::kPatience);
    // Reads on until a line meets `wanted`; that line, or empty.
    std::optional<std::string> lineWhere(const std::function<bool(const std::string&)>& wanted,
                                         std::chrono::milliseconds patience = test::kPatience);
    // Every line read so far, and what was left of the output once it ended.
    const std::vector<std::string>& lines() const { return lines_; }
    // Reads standard output to its end.
    std::vector<std::string> restOfOutput(std::chrono::milliseconds patience = test::kPatience);

    // The exit status (128 + the signal for a signal), or empty when it did not end within `patience`.
    std::optional<int> waitForExit(std::chrono::milliseconds patience = test::kPatience);
    // Whether any process of the program's group is still there (after the program itself has been waited for).
    bool groupAlive() const;

    std::string errorOutput() const;
    // The lines read and the standard error, for a failure message.
    std::string transcript() const;

private:
    test::TempDir directory_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool outputEnded_ = false;
    std::vector<std::string> lines_;
    std::optional<int> status_;
};

}  // namespace hosttest
