#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Options.h"
#include "framework/SystemService.h"
#include "framework/UnifiedFactory.h"
#include "netutils/EdgeControl.h"
#include "runtime/SecureString.h"
#include "services/VoicemailService.h"

namespace host {

// The user's secret: a password, or an OAuth token for single sign-on.
struct Secret {
    zyn::SecureString password;
    zyn::SecureString oauthToken;
    // When the token expires, in seconds since 1970; 0 without a token.
    std::int32_t tokenExpiry = 0;
};

// VOICEMAIL_OAUTH_TOKEN, else VOICEMAIL_PASSWORD, else a prompt on the terminal without echo; the variables are
// removed from the environment once read. A token expires at VOICEMAIL_OAUTH_TOKEN_EXPIRES (seconds since 1970)
// when that is set, else an hour from now. Empty, with `error` set, when there is neither and no terminal to ask,
// the input ends at the prompt, or the expiry is no such number. SIGINT, SIGTERM, SIGHUP or SIGQUIT at the prompt
// give the terminal its echo back and end the process with status 0. Runs before the host starts any thread.
std::optional<Secret> readSecret(const std::string& user, std::string& error);

// Sends the log lines where the options say: to the --log file, else with --debug to standard error, else where
// the logging library's default puts them. False, with `error` set, when the file cannot be opened.
bool startLogging(const Options& options, std::string& error);

// The services framework as the desktop client sets it up, with the voicemail module loaded into it: data
// directory, trust and name and port mappings for the process, configuration and credentials for the
// factory. The host keeps one for its run; its operations run on the host's command thread.
class Client {
public:
    // Sets everything up, loads the module and starts feature set 1404. Empty, with `error` set, when the module
    // cannot be loaded or the feature set does not start.
    static std::unique_ptr<Client> start(const Options& options, const Secret& secret, std::string& error);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    static constexpr std::uint32_t kFeatureSet = 1404;

    ZynUnified::UnifiedFactory& factory() const { return *factory_; }
    const std::shared_ptr<ZynUnified::VoicemailService>& service() const { return service_; }
    const std::shared_ptr<ZynUnified::SystemService>& systemService() const { return systemService_; }
    // The edge state that the module reads; the host raises network changes through it.
    const std::shared_ptr<zyn::edge::SettableEdgeState>& edge() const { return edge_; }

    // The voicemail server-health record, or empty before the feature set has made one.
    std::shared_ptr<ZynUnified::ServerHealth> serverHealth() const;

    // Stops and destroys the feature set and ends the framework's dispatchers. Once only.
    void shutDown();

private:
    Client() = default;

    std::shared_ptr<ZynUnified::UnifiedFactory> factory_;
    std::shared_ptr<ZynUnified::VoicemailService> service_;
    std::shared_ptr<ZynUnified::SystemService> systemService_;
    std::shared_ptr<zyn::edge::SettableEdgeState> edge_;
    bool shutDown_ = false;
};

// The voicemail module beside this program: <directory of the program>/../lib/libVoicemailService.so.
std::string modulePath();

}  // namespace host
