#include "Client.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "coreutils/DataDirectoryControl.h"
#include "framework/FrameworkControl.h"
#include "logging/LogControl.h"
#include "netutils/NetControl.h"

namespace host {
namespace {

using namespace ZynUnified;

constexpr const char* kPasswordVariable = "VOICEMAIL_PASSWORD";
constexpr const char* kTokenVariable = "VOICEMAIL_OAUTH_TOKEN";
constexpr const char* kTokenExpiryVariable = "VOICEMAIL_OAUTH_TOKEN_EXPIRES";
// How long a token lasts when the environment does not say.
constexpr std::int32_t kTokenLifetimeSeconds = 3600;
constexpr const char* kEntry = "InjectVoicemailService";
// The protocol under which the feature set records the voicemail server's health.
constexpr const char* kHealthProtocol = "VMREST";

// Takes a variable out of the environment, so that nothing started later inherits it.
std::optional<zyn::SecureString> takeVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return {};
    zyn::SecureString text(value, std::strlen(value));
    ::unsetenv(name);
    return text;
}

// The terminal's settings while the prompt has echo off, for the signal handler below. Written before the handler
// is installed and read only by it.
int quietTerminal = -1;
termios echoingTerminal{};

// A signal that ends the process at the prompt first gives the terminal its echo back; the host had not started, so
// it ends as after quit.
void endAtThePrompt(int) {
    ::tcsetattr(quietTerminal, TCSANOW, &echoingTerminal);
    [[maybe_unused]] const ssize_t written = ::write(quietTerminal, "\n", 1);
    ::_exit(0);
}

// Installs endAtThePrompt for the signals that end a process from the terminal or from outside, and puts the
// previous handlers back when it goes. A signal that the process ignores stays ignored.
class PromptSignals {
public:
    PromptSignals() {
        struct sigaction action {};
        action.sa_handler = endAtThePrompt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            installed_[i] = ::sigaction(kSignals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler != SIG_IGN && ::sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    ~PromptSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    PromptSignals(const PromptSignals&) = delete;
    PromptSignals& operator=(const PromptSignals&) = delete;

private:
    static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::array<struct sigaction, kSignals.size()> previous_{};
    std::array<bool, kSignals.size()> installed_{};
};

// Asks on the terminal itself, so that commands may still come from a pipe. Echo is off while the line is typed,
// and a signal in the meantime leaves the terminal as it found it.
std::optional<zyn::SecureString> promptForPassword(const std::string& user) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return {};
    const std::string question = "Password for " + user + ": ";
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    std::optional<PromptSignals> signals;
    if (isTerminal) {
        quietTerminal = tty;
        echoingTerminal = saved;
        signals.emplace();
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] const ssize_t asked = ::write(tty, question.data(), question.size());
    std::string password;
    bool complete = false;
    for (char c; ::read(tty, &c, 1) == 1;) {
        if (c == '\n') {
            complete = true;
            break;
        }
        password += c;
    }
    if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    signals.reset();
    ::close(tty);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    std::optional<zyn::SecureString> secret;
    if (complete) secret.emplace(password);
    explicit_bzero(password.data(), password.size());
    return secret;
}

// Seconds since 1970 in digits, as the credentials hold them; empty for anything else.
std::optional<std::int32_t> secondsSince1970(const char* text) {
    const std::string digits = text;
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return {};
    const long long value = std::stoll(digits);
    if (value > std::numeric_limits<std::int32_t>::max()) return {};
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<Secret> readSecret(const std::string& user, std::string& error) {
    Secret secret;
    if (auto token = takeVariable(kTokenVariable)) {
        secret.oauthToken = std::move(*token);
        takeVariable(kPasswordVariable);
        // What the client's sign-in would say of the token it got.
        if (const char* expires = std::getenv(kTokenExpiryVariable)) {
            const auto expiry = secondsSince1970(expires);
            if (!expiry) {
                error = std::string(kTokenExpiryVariable) + " is not a time in seconds since 1970: " + expires;
                return {};
            }
            secret.tokenExpiry = *expiry;
            ::unsetenv(kTokenExpiryVariable);
        } else {
            secret.tokenExpiry = static_cast<std::int32_t>(std::time(nullptr)) + kTokenLifetimeSeconds;
        }
        return secret;
    }
    if (auto password = takeVariable(kPasswordVariable)) {
        secret.password = std::move(*password);
        return secret;
    }
    auto typed = promptForPassword(user);
    if (!typed) {
        error = "no password: set VOICEMAIL_PASSWORD, or type it when a terminal asks for it";
        return {};
    }
    secret.password = std::move(*typed);
    return secret;
}

std::string modulePath() {
    std::error_code failure;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failure);
    return (program.parent_path().parent_path() / "lib" / "libVoicemailService.so").string();
}

bool startLogging(const Options& options, std::string& error) {
    if (!options.logFile.empty()) {
        if (!zyn::LogControl::logToFile(options.logFile)) {
            error = "cannot open the log file " + options.logFile;
            return false;
        }
    } else if (options.debug) {
        zyn::LogControl::logToStandardError();
    }
    if (options.debug) zyn::LogControl::setLevel(ZynLogLevel::Debug);
    return true;
}

std::unique_ptr<Client> Client::start(const Options& options, const Secret& secret, std::string& error) {
    if (!options.dataDirectory.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(options.dataDirectory, failure);
        QorCoreUtils::FileUtils::setLocalAppDataDirectory(std::filesystem::absolute(options.dataDirectory).string());
    }
    if (!options.caFile.empty()) zyn::netutils::NetControl::setCaFile(options.caFile);
    for (const auto& [name, address] : options.resolve) zyn::netutils::NetControl::mapHost(name, address);
    for (const auto& [from, to] : options.ports) zyn::netutils::NetControl::mapPort(from, to);

    std::unique_ptr<Client> client(new Client());
    // Not in use: requests go to the servers by name.
    client->edge_ = std::make_shared<zyn::edge::SettableEdgeState>();
    zyn::netutils::EdgeControl::initialize(client->edge_);

    client->factory_ = std::make_shared<UnifiedFactory>();
    auto& factory = *client->factory_;
    for (const auto& [key, value] : options.config) FrameworkControl::setConfigValue(factory, key, value);
    // A token comes as the client's sign-in hands it over: verified, with the time it expires.
    const bool singleSignOn = !secret.oauthToken.isEmpty();
    FrameworkControl::setCredentials(factory, kFeatureSet,
                                     {.identifier = kFeatureSet,
                                      .username = options.user,
                                      .password = secret.password,
                                      .oauthToken = secret.oauthToken,
                                      .ssoEnabled = singleSignOn,
                                      .credentialsVerified = singleSignOn,
                                      .oauth2 = singleSignOn,
                                      .tokenExpiryTime = secret.tokenExpiry});
    client->systemService_ = factory.getService<SystemService>();

    const std::string module = modulePath();
    if (!factory.loadModule(module, kEntry)) {
        error = "cannot load the voicemail module " + module;
        client->shutDown();
        return nullptr;
    }
    client->service_ = factory.getService<VoicemailService>();
    if (!client->service_) {
        error = "the module " + module + " gives no voicemail service";
        client->shutDown();
        return nullptr;
    }
    if (!factory.startFeatureSet(kFeatureSet)) {
        error = "the voicemail feature set did not start";
        client->shutDown();
        return nullptr;
    }
    return client;
}

Client::~Client() {
    shutDown();
}

std::shared_ptr<ServerHealth> Client::serverHealth() const {
    if (!systemService_) return nullptr;
    for (const auto& record : systemService_->getServerHealthRecords())
        if (record && record->getState().protocol.starts_with(kHealthProtocol)) return record;
    return nullptr;
}

void Client::shutDown() {
    if (shutDown_ || !factory_) return;
    shutDown_ = true;
    factory_->shutDown();
}

}  // namespace host
