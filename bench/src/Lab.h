#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Floors.h"
#include "Host.h"
#include "devserver/VoicemailServer.h"
#include "runtime/SecureString.h"

// The parent's world: the loopback server with one user per mailbox that the measurements need, the work
// directory that holds every client's data directory, and the way to start a host on one of them. Used from the
// parent's one thread.
namespace bench {

// One user's mailbox on the server: `messages` voice messages in the inbox, nine in ten of them read, each with
// `audio` of generated tone (8 kHz, 16 bits: 16 kB a second).
struct MailboxSpec {
    std::string alias;
    int messages = 0;
    std::chrono::milliseconds audio{1000};
};

class Lab {
public:
    // Starts the server and fills the mailboxes. `workDirectory` must exist; it is left as it is found.
    Lab(const std::string& workDirectory, const std::vector<MailboxSpec>& mailboxes);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    devserver::VoicemailServer& server() { return *server_; }
    ServerAddress address() const;
    const std::string& serverName() const { return serverName_; }

    // A new, empty data directory below the work directory.
    std::string newDataDirectory(const std::string& purpose);
    // A new data directory with a copy of what `from` holds, master key included.
    std::string copyDataDirectory(const std::string& from, const std::string& purpose);
    // The module's database file of that user in that data directory, and its key.
    std::string databasePath(const std::string& dataDirectory, const std::string& alias) const;
    zyn::SecureString databaseKey(const std::string& dataDirectory) const;
    // A path for a floor's own new file.
    std::string newFloorFile(const std::string& purpose);

    // A host for that user on that data directory, loaded and ready for "init". `work` names the measurement
    // it serves; the hosts of the work that profile() named run under perf.
    std::unique_ptr<ChildProcess> startHost(const std::string& work, const std::string& alias,
                                            const std::string& dataDirectory, int expected, bool prefetch = false);
    // Records a profile of every host of that work, each in <work directory>/<work>-<n>.perf.
    void profile(const std::string& work) { profiledWork_ = work; }

    // The message ids of a user's mailbox, in the server's order.
    std::vector<std::string> messageIds(const std::string& alias) const;
    // The REST requests received since the last call, oldest first, as the floors replay them.
    std::vector<Request> takeRequests();
    // How many distinct connections carried the requests that takeRequests gave last.
    int lastConnectionCount() const { return lastConnectionCount_; }
    // The version check with that user's credentials: what the floors send first for a session cookie.
    Request signInRequest(const std::string& alias) const;

    // Until the user's notification channel has subscribed and waits at the server with no event left to send, so
    // that an event added now goes out at once. The channels of earlier hosts on the same server do not count.
    void waitForWaitingChannel(const std::string& alias);

    static std::string passwordOf(const std::string& alias) { return alias + "-password"; }

private:
    const std::string workDirectory_;
    const std::string serverName_ = "vm.test";
    std::unique_ptr<devserver::VoicemailServer> server_;
    int directories_ = 0;
    std::string profiledWork_;
    int profiles_ = 0;
    int lastConnectionCount_ = 0;
};

}  // namespace bench
