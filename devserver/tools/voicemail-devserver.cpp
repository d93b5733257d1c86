// voicemail-devserver: the voicemail server on loopback, with a few demo users and a sample mailbox, until SIGINT
// or SIGTERM. Nothing is kept between runs.
//
//   voicemail-devserver [--port-rest N] [--port-cometd N] [--port-cometd-plain N] [--data DIR]
//                       [--user alias:password]... [--token alias:token]... [--make-passwords] [--ready-file FILE]
//
// --token puts the user under single sign-on: the token takes the place of the password, which the user no longer
// has, and every request of theirs must carry it as a bearer token; a demo user keeps the mailbox. --make-passwords
// gives the demo users passwords made at start instead of the fixed ones. --ready-file writes, once the server
// listens, what a client needs as KEY=VALUE lines (mode 0600): the ports, the CA file, the name the certificate
// carries, each user's password or token, and a recording to send.

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/VoicemailServer.h"

namespace {

struct Arguments {
    devserver::Ports ports;
    std::string data;
    std::vector<std::pair<std::string, std::string>> users;
    std::vector<std::pair<std::string, std::string>> tokens;
    bool makePasswords = false;
    std::string readyFile;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "voicemail-devserver: %s\n"
                 "usage: voicemail-devserver [--port-rest N] [--port-cometd N] [--port-cometd-plain N] [--data DIR]\n"
                 "                           [--user alias:password]... [--token alias:token]... [--make-passwords]\n"
                 "                           [--ready-file FILE]\n",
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
        if (option == "--make-passwords") {
            arguments.makePasswords = true;
            continue;
        }
        static constexpr std::string_view kOptions[] = {"--port-rest", "--port-cometd", "--port-cometd-plain", "--data",
                                                        "--user",      "--token",       "--ready-file"};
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
        } else if (option == "--ready-file") {
            arguments.readyFile = value;
        } else {
            const std::string user = value;
            const auto colon = user.find(':');
            const bool token = option == "--token";
            if (colon == 0 || colon == std::string::npos || (token && colon + 1 == user.size())) {
                usage(token ? "--token takes alias:token" : "--user takes alias:password");
            }
            (token ? arguments.tokens : arguments.users).emplace_back(user.substr(0, colon), user.substr(colon + 1));
        }
    }
    return arguments;
}

// Sixteen hex digits from the system's random source.
std::string madePassword() {
    std::random_device random;
    std::string password;
    for (int i = 0; i < 4; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(random() & 0xFFFF));
        password += hex;
    }
    return password;
}

// alice's inbox holds unread, urgent, secure and heard messages, her deleted folder one, her sent folder one; there
// is a broadcast message for everybody. The audio is a generated tone.
void addDemoMailboxes(devserver::VoicemailServer& server, bool makePasswords) {
    using namespace std::chrono_literals;
    const auto password = [&](const char* fixed) { return makePasswords ? madePassword() : std::string(fixed); };
    const auto alice =
        server.addUser({.alias = "alice", .password = password("alice-secret"), .displayName = "Alice Archer"});
    const auto bob = server.addUser({.alias = "bob", .password = password("bob-secret"), .displayName = "Bob Baker"});
    server.addUser({.alias = "carol", .password = password("carol-secret"), .displayName = "Carol Cooper"});
    server.addContact({.displayName = "Front Desk", .smtpAddress = "frontdesk@vm.test", .extension = "1900"});

    // Arrived a while ago, each at its own time, so that newest first is an order.
    const auto arrived = [](devserver::Message message, std::chrono::minutes ago) {
        const auto when = std::chrono::system_clock::now() - ago;
        message.arrivalTime = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
        return message;
    };
    const devserver::Address caller{"Dan Driver", "", "+15550100"};
    server.addMessage("alice", arrived(devserver::voiceMessage("Call me back about the invoice", caller, 3s,
                                                               "Hi Alice, please call me back about the invoice."),
                                       5min));
    auto urgent = devserver::voiceMessage("Server room", {bob.displayName, bob.smtpAddress, bob.extension}, 2s);
    urgent.priority = devserver::Priority::Urgent;
    urgent.fromSubscriber = true;
    server.addMessage("alice", arrived(urgent, 20min));
    auto old = devserver::voiceMessage("Lunch on Friday", {bob.displayName, bob.smtpAddress, bob.extension}, 1500ms);
    old.read = true;
    old.fromSubscriber = true;
    server.addMessage("alice", arrived(old, 26h));
    auto secure = devserver::voiceMessage("Salary review", {bob.displayName, bob.smtpAddress, bob.extension}, 2s);
    secure.secure = true;
    secure.fromSubscriber = true;
    server.addMessage("alice", arrived(secure, 1h));
    auto deleted = devserver::voiceMessage("Parking permit", caller, 1s);
    deleted.read = true;
    deleted.folder = devserver::Folder::Deleted;
    server.addMessage("alice", arrived(deleted, 50h));
    auto sent = devserver::voiceMessage("Running late", {alice.displayName, alice.smtpAddress, alice.extension}, 2s);
    sent.read = true;
    sent.fromSubscriber = true;
    sent.folder = devserver::Folder::Sent;
    sent.recipients = {{"TO", {bob.displayName, bob.smtpAddress, bob.extension}}};
    server.addMessage("alice", arrived(sent, 3h));
    server.addMessage("bob",
                      devserver::voiceMessage("Welcome", {alice.displayName, alice.smtpAddress, alice.extension}, 1s));
    server.addBroadcast({.senderObjectId = alice.objectId});
}

// Written to a temporary name and renamed, so that a reader never sees half of it.
bool writeReadyFile(const std::string& path, const devserver::VoicemailServer& server, const std::string& address,
                    const std::string& name, const std::string& recording) {
    const std::string partial = path + ".partial";
    {
        const mode_t previous = ::umask(077);
        std::ofstream file(partial, std::ios::trunc);
        ::umask(previous);
        const auto ports = server.ports();
        file << "ADDRESS=" << address << "\n"
             << "NAME=" << name << "\n"
             << "REST_PORT=" << ports.rest << "\n"
             << "COMETD_PORT=" << ports.cometdSecure << "\n"
             << "COMETD_PLAIN_PORT=" << ports.cometdPlain << "\n"
             << "CA_FILE=" << server.caFile() << "\n";
        if (!recording.empty()) file << "RECORDING=" << recording << "\n";
        for (const auto& user : server.users()) {
            if (user.password.empty() && !user.oauthToken.empty()) {
                file << "TOKEN_" << user.alias << "=" << user.oauthToken << "\n";
            } else {
                file << "PASSWORD_" << user.alias << "=" << user.password << "\n";
            }
        }
        if (!file.flush()) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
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
    addDemoMailboxes(server, arguments.makePasswords);
    for (const auto& [alias, password] : arguments.users) server.addUser({.alias = alias, .password = password});
    for (const auto& [alias, token] : arguments.tokens) {
        devserver::User user = server.user(alias).value_or(devserver::User{.alias = alias});
        user.password.clear();
        user.oauthToken = token;
        server.addUser(user);
    }
    if (!server.start()) {
        std::fprintf(stderr, "voicemail-devserver: cannot listen on the ports asked for\n");
        return 1;
    }

    // A recording to send, beside the CA file.
    std::string recording;
    if (!arguments.data.empty()) {
        recording = (std::filesystem::path(arguments.data) / "recording.wav").string();
        std::ofstream(recording, std::ios::binary | std::ios::trunc)
            << devserver::makeToneWav(std::chrono::milliseconds(1500), 660);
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
        const bool token = user.password.empty() && !user.oauthToken.empty();
        std::printf("    %-10s %-8s %-18s extension %s  %s\n", user.alias.c_str(), token ? "token" : "password",
                    (token ? user.oauthToken : user.password).c_str(), user.extension.c_str(),
                    user.smtpAddress.c_str());
    }
    if (!recording.empty()) std::printf("  a recording to send  %s\n", recording.c_str());
    std::fflush(stdout);
    if (!arguments.readyFile.empty() &&
        !writeReadyFile(arguments.readyFile, server, options.listenAddress, options.names.front(), recording)) {
        std::fprintf(stderr, "voicemail-devserver: cannot write %s\n", arguments.readyFile.c_str());
        server.stop();
        return 1;
    }

    int received = 0;
    sigwait(&signals, &received);
    std::printf("voicemail-devserver: %s, stopping\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    server.stop();
    return 0;
}
