// voicemail-devserver: the voicemail server on loopback, with a few demo users and messages, until SIGINT or
// SIGTERM. Nothing is kept between runs.
//
//   voicemail-devserver [--port-rest N] [--port-cometd N] [--port-cometd-plain N] [--data DIR]
//                       [--user alias:password]...

#include <pthread.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/VoicemailServer.h"

namespace {

struct Arguments {
    devserver::Ports ports;
    std::string data;
    std::vector<std::pair<std::string, std::string>> users;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "voicemail-devserver: %s\n"
                 "usage: voicemail-devserver [--port-rest N] [--port-cometd N] [--port-cometd-plain N] [--data DIR]\n"
                 "                           [--user alias:password]...\n",
                 problem);
    std::exit(2);
}

std::uint16_t port(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value > 65535) usage("a port is a number from 0 to 65535");
    return static_cast<std::uint16_t>(value);
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") usage("the voicemail server on loopback");
        static constexpr std::string_view kOptions[] = {"--port-rest", "--port-cometd", "--port-cometd-plain", "--data",
                                                        "--user"};
        if (std::find(std::begin(kOptions), std::end(kOptions), option) == std::end(kOptions)) {
            usage(("unknown option " + option).c_str());
        }
        if (i + 1 >= argc) usage(("a value must follow " + option).c_str());
        const char* value = argv[++i];
        if (option == "--port-rest") {
            arguments.ports.rest = port(value);
        } else if (option == "--port-cometd") {
            arguments.ports.cometdSecure = port(value);
        } else if (option == "--port-cometd-plain") {
            arguments.ports.cometdPlain = port(value);
        } else if (option == "--data") {
            arguments.data = value;
        } else {
            const std::string user = value;
            const auto colon = user.find(':');
            if (colon == 0 || colon == std::string::npos) usage("--user takes alias:password");
            arguments.users.emplace_back(user.substr(0, colon), user.substr(colon + 1));
        }
    }
    return arguments;
}

void addDemoMailboxes(devserver::VoicemailServer& server) {
    using namespace std::chrono_literals;
    const auto alice = server.addUser({.alias = "alice", .password = "alice-secret", .displayName = "Alice Archer"});
    const auto bob = server.addUser({.alias = "bob", .password = "bob-secret", .displayName = "Bob Baker"});
    server.addUser({.alias = "carol", .password = "carol-secret", .displayName = "Carol Cooper"});
    server.addContact({.displayName = "Front Desk", .smtpAddress = "frontdesk@vm.test", .extension = "1900"});

    const devserver::Address caller{"Dan Driver", "", "+15550100"};
    server.addMessage("alice", devserver::voiceMessage("Call me back about the invoice", caller, 3s,
                                                       "Hi Alice, please call me back about the invoice."));
    auto urgent = devserver::voiceMessage("Server room", {bob.displayName, bob.smtpAddress, bob.extension}, 2s);
    urgent.priority = devserver::Priority::Urgent;
    urgent.fromSubscriber = true;
    server.addMessage("alice", urgent);
    auto old = devserver::voiceMessage("Lunch on Friday", {bob.displayName, bob.smtpAddress, bob.extension}, 1500ms);
    old.read = true;
    old.fromSubscriber = true;
    server.addMessage("alice", old);
    server.addMessage("bob",
                      devserver::voiceMessage("Welcome", {alice.displayName, alice.smtpAddress, alice.extension}, 1s));
    server.addBroadcast({.senderObjectId = alice.objectId});
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);

    // Block the signals before any thread starts, so that every thread inherits the mask and only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devserver::VoicemailServer::Options options;
    options.ports = arguments.ports;
    options.caDirectory = arguments.data;
    devserver::VoicemailServer server(options);
    addDemoMailboxes(server);
    for (const auto& [alias, password] : arguments.users) server.addUser({.alias = alias, .password = password});
    if (!server.start()) {
        std::fprintf(stderr, "voicemail-devserver: cannot listen on the ports asked for\n");
        return 1;
    }

    const auto ports = server.ports();
    std::printf("voicemail-devserver on %s\n", options.listenAddress.c_str());
    std::printf("  rest                 %s/vmrest/\n", server.restUrl().c_str());
    std::printf("  cometd (for 7443)    https://%s:%u/vmevents/cometd\n", options.listenAddress.c_str(),
                ports.cometdSecure);
    std::printf("  cometd (for 7080)    http://%s:%u/vmevents/cometd\n", options.listenAddress.c_str(),
                ports.cometdPlain);
    std::printf("  ca file              %s\n", server.caFile().c_str());
    std::printf("  certificate names   ");
    for (const auto& name : options.names) std::printf(" %s", name.c_str());
    std::printf("\n  users\n");
    for (const auto& user : server.users()) {
        std::printf("    %-10s password %-14s extension %s  %s\n", user.alias.c_str(), user.password.c_str(),
                    user.extension.c_str(), user.smtpAddress.c_str());
    }
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    std::printf("voicemail-devserver: %s, stopping\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    server.stop();
    return 0;
}
