// voicemail-host: the voicemail service in a console, in the desktop client's place. It loads the voicemail module,
// starts its feature set, signs in, and then answers the commands on standard input, one a line, and shows what the
// service announces. `voicemail-host --help` and the command `help` tell the rest.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "Client.h"
#include "Commands.h"
#include "Console.h"
#include "Options.h"
#include "Signals.h"
#include "Watch.h"

namespace {

// From quit, the end of input or a signal to the end of the process, the feature set gets this long to stop.
constexpr auto kStopPatience = std::chrono::milliseconds(1500);
// How often the console looks whether the first sign-in has settled, to show the mailbox.
constexpr auto kSettleLook = std::chrono::milliseconds(100);

void writeAll(int fd, const std::string& text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

// Stops and destroys the feature set on a thread of its own, so that a server that hangs cannot hold the exit.
void shutDownPromptly(host::Client& client) {
    std::promise<void> stopped;
    auto done = stopped.get_future();
    std::thread stopper([&] {
        client.shutDown();
        stopped.set_value();
    });
    if (done.wait_for(kStopPatience) != std::future_status::ready) {
        std::fprintf(stderr, "voicemail-host: the voicemail service did not stop within %lld ms; leaving it\n",
                     static_cast<long long>(kStopPatience.count()));
        std::fflush(stderr);
        std::_Exit(0);
    }
    stopper.join();
}

}  // namespace

int main(int argc, char** argv) {
    // Replies and events have the real standard output to themselves: whatever else of the process writes to file
    // descriptor 1 lands on standard error.
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (output < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("voicemail-host: standard output");
        return 1;
    }

    std::ostringstream help;
    auto parsed = host::parseOptions(argc, argv, help, std::cerr);
    writeAll(output, help.str());
    if (const auto* exit = std::get_if<host::OptionsExit>(&parsed)) return exit->status;
    const auto& options = std::get<host::Options>(parsed);

    std::string error;
    if (!host::startLogging(options, error)) {
        std::cerr << "voicemail-host: " << error << "\n";
        return 2;
    }
    const auto secret = host::readSecret(options.user, error);
    if (!secret) {
        std::cerr << "voicemail-host: " << error << "\n";
        return 2;
    }

    // Before the framework starts any thread.
    host::Signals signals;
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    host::Console console(output, options.json, interactive);

    const auto client = host::Client::start(options, *secret, error);
    if (!client) {
        std::cerr << "voicemail-host: " << error << "\n";
        return 1;
    }
    const auto watch =
        std::make_shared<host::Watch>(client->service(), client->factory().getServicesDispatcher(), console);
    watch->start();
    signals.setHandler([watch](int) { watch->stop(); });

    console.note("Signing in as " + host::safeText(options.user) + "... ('help' lists the commands)");
    if (!client->service()->init("", options.prefetch)) std::cerr << "voicemail-host: the service refused init\n";

    host::Commands commands(*client, watch, console);
    host::LineReader input(STDIN_FILENO, signals.wakeFd());
    bool mailboxPending = interactive && !options.json;
    console.prompt();
    for (;;) {
        std::string line;
        const auto next = input.next(line, mailboxPending ? std::optional(kSettleLook) : std::nullopt);
        if (next == host::LineReader::Result::Idle) {
            mailboxPending = !commands.showMailboxWhenSettled();
            continue;
        }
        if (next == host::LineReader::Result::End) break;
        if (commands.run(line) == host::Commands::Outcome::Quit) break;
        console.prompt();
    }

    watch->stop();
    console.close();
    shutDownPromptly(*client);
    return 0;
}
