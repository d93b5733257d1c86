#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The parent's hold on one host (Host.h): this program again, with its commands on a pipe to its standard
// input and its reports on a pipe from the report descriptor. Its standard output and error go to the parent's
// standard error, away from the table. Used from one thread.
namespace bench {

class ChildProcess {
public:
    // Starts this program with `arguments` and waits for its "loaded"; under `wrapper` (a command that runs the
    // words after it, such as a profiler) when that is not empty. Throws Failure when it cannot.
    explicit ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper = {});
    // Kills a child that has not ended by itself.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    void send(const std::string& command);
    // The words of the next report whose first word is `word`, without it. The host's "failed" report, its end
    // or the patience running out throw Failure instead.
    std::vector<std::string> expect(const std::string& word, std::chrono::seconds patience = std::chrono::seconds(900));
    // send, then expect.
    std::vector<std::string> ask(const std::string& command, const std::string& answer);
    // "quit": the host signs out and ends; returns its peak resident memory in kB.
    long quit();

private:
    std::string nextLine(std::chrono::seconds patience);

    pid_t pid_ = -1;
    int commands_ = -1;
    int reports_ = -1;
    std::string pending_;
};

}  // namespace bench
