#pragma once

#include <cstdint>
#include <string>

// The client side of a measurement. The module makes its feature set once per process, so every sign-in runs in
// a child process of its own: the host. It loads libVoicemailService.so as the desktop client does, signs in to
// the parent's loopback server and carries out the parent's commands, one line each on standard input, answering
// each with one line on the report descriptor (below). Times are nowNs() readings, so the parent can set them
// against its own.
//
//   init                 signs in; "signed-in <init> <shown> <quiet> <fetched>": when init was called, when the
//                        service listed the expected voicemails, when the module's threads came to rest after that,
//                        and (with prefetch, else 0) when every listed voicemail's audio had arrived
//   cache-audio          fetches the audio of every listed voicemail; "cached <count>"
//   read-audio <count>   reads the cached audio of that many voicemails, each in turn; "read <ns> <bytes> <id>"
//                        each, then "done"
//   expect <id>          "added <id> <time>" once the service has listed that voicemail
//   idle <s> <module s>  "idle <cpu ns> <real ns> <cpu ns> <module ns>": the process's CPU over so many seconds
//                        with the module's clock still, then over so many seconds of the module's clock moved on
//   quit                 signs out and ends the framework; "rss <peak kB>", then the host ends
//
// A failure ends the host with "failed <reason>" and status 1.
namespace bench {

// The descriptor that the host reports on; the parent connects a pipe to it.
inline constexpr int kReportDescriptor = 3;

struct HostOptions {
    std::string user;
    std::string password;
    std::string dataDirectory;
    std::string caFile;
    std::string serverName;
    std::uint16_t restPort = 0;
    std::uint16_t cometdSecurePort = 0;
    std::uint16_t cometdPlainPort = 0;
    // How many voicemails the service lists once signed in.
    int expected = 0;
    // The flag that the client hands to init: fetch the audio of new voicemails ahead.
    bool prefetch = false;
};

// Runs the host in this process and returns its exit status.
int runHost(const HostOptions& options);

}  // namespace bench
