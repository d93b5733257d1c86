// voicemail-bench: the voicemail module's speed at a size, each figure beside its floor measured in the same run.
//
//   voicemail-bench [--messages N] [--runs R] [--recordings P] [--recording-kb K] [--idle-seconds S]
//                   [--idle-module-seconds M] [--work-dir DIR] [--keep] [--profile WORK]
//
// The module runs as the desktop client runs it, loaded into a framework in a process of its own (a host, this
// program again), against a voicemail server on loopback in this process; the floors run here, with libcurl,
// libxml2 and SQLCipher alone. Each figure is the median of R runs. The table goes to standard output, progress to
// standard error. No figure fails the run: the last column only says whether the target is met.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common.h"
#include "Host.h"
#include "Measurements.h"
#include "Report.h"

namespace {

// A fresh directory for the run, below the system's temporary directory.
std::string makeWorkDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "voicemail-bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw bench::Failure("cannot make a work directory");
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("The voicemail module's speed at a size, each figure beside its floor.", "voicemail-bench");
    bench::Settings settings;
    std::string workDirectory;
    bool keep = false;
    app.add_option("--messages", settings.messages, "messages of the large mailbox")->check(CLI::Range(10, 1000000));
    app.add_option("--runs", settings.runs, "runs of each measurement; each figure is their median")
        ->check(CLI::Range(1, 100));
    app.add_option("--recordings", settings.recordings, "recordings that the prefetch fetches (default: messages / 10)")
        ->check(CLI::Range(1, 100000));
    app.add_option("--recording-kb", settings.recordingKb, "size of each prefetched recording")
        ->check(CLI::Range(1, 10000));
    app.add_option("--idle-seconds", settings.idleSeconds, "seconds of idle time with the module's clock still")
        ->check(CLI::Range(0, 3600));
    app.add_option("--idle-module-seconds", settings.idleModuleSeconds,
                   "seconds of the module's clock moved on while idle")
        ->check(CLI::Range(1, 86400));
    app.add_option("--work-dir", workDirectory, "where the clients' data goes (default: a new temporary directory)");
    app.add_flag("--keep", keep, "keep the work directory");
    app.add_option("--profile", settings.profile,
                   "record a profile of that work's hosts with perf, into the work directory (which is kept)")
        ->check(CLI::IsMember(bench::kWorks));

    bench::HostOptions host;
    auto* hostCommand = app.add_subcommand("host", "")->group("");
    hostCommand->add_option("--user", host.user)->required();
    hostCommand->add_option("--password", host.password)->required();
    hostCommand->add_option("--data-dir", host.dataDirectory)->required();
    hostCommand->add_option("--ca-file", host.caFile)->required();
    hostCommand->add_option("--server", host.serverName)->required();
    hostCommand->add_option("--rest-port", host.restPort)->required();
    hostCommand->add_option("--cometd-port", host.cometdSecurePort)->required();
    hostCommand->add_option("--cometd-plain-port", host.cometdPlainPort)->required();
    hostCommand->add_option("--expected", host.expected)->required();
    hostCommand->add_flag("--prefetch", host.prefetch);
    CLI11_PARSE(app, argc, argv);

    if (*hostCommand) return bench::runHost(host);
    keep = keep || !settings.profile.empty();

    const bool ownDirectory = workDirectory.empty();
    try {
        if (ownDirectory) {
            workDirectory = makeWorkDirectory();
        } else {
            std::filesystem::create_directories(workDirectory);
        }
        std::vector<std::string> notes;
        const auto rows = bench::measure(settings, workDirectory, stderr, notes);
        bench::printReport(stdout,
                           "voicemail-bench: " + std::to_string(settings.messages) + " messages, median of " +
                               std::to_string(settings.runs) + " run" + (settings.runs == 1 ? "" : "s"),
                           rows, notes);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "voicemail-bench: %s\n", failure.what());
        if (ownDirectory && !keep && !workDirectory.empty()) std::filesystem::remove_all(workDirectory);
        return 1;
    }
    if (keep) {
        std::fprintf(stderr, "voicemail-bench: kept %s\n", workDirectory.c_str());
    } else if (ownDirectory) {
        std::filesystem::remove_all(workDirectory);
    }
    return 0;
}
