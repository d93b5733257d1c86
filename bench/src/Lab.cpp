/*
 * Runs a loopback voicemail server filled with generated mailboxes and supplies what a measurement
 * needs around it: data directories, host processes, recorded requests and a wait for the
 * notification channel. A host's REST traffic lands in the server's log, from which takeRequests
 * drains it in the form that a floor can replay against address(). The calls share the server's
 * logs, so their order matters: startHost empties the channel logs that waitForWaitingChannel
 * depends on, and takeRequests empties the REST log.
 */
#include "Lab.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "Common.h"
#include "coreutils/DataDirectoryControl.h"
#include "securestorage/EncryptFileUtils.h"

namespace bench {
namespace {

// Arrival times a minute apart, ending on a fixed day, so that every run lists the same mailbox in the same order.
constexpr std::int64_t kNewestArrivalMs = 1'798'000'000'000;
constexpr std::int64_t kMinuteMs = 60'000;

// Index 0 is the newest message and each further index lies a minute earlier. Every tenth message,
// from index 0 on, is unread: of 20 messages, 0 and 10 are. Caller numbers repeat after ten
// thousand, so index 10003 has 5550003 again, as index 3 does.
devserver::Message messageOf(const devserver::Message& base, const std::string& alias, int index) {
    devserver::Message message = base;
    message.subject = "Message " + std::to_string(index) + " for " + alias;
    message.read = index % 10 != 0;
    message.arrivalTime = kNewestArrivalMs - index * kMinuteMs;
    message.callerNumber = std::to_string(5550000 + index % 10000);
    return message;
}

}  // namespace

// A server that does not start or a message that it refuses ends the construction with Failure, so
// a Lab that exists has every mailbox at its full size.
Lab::Lab(const std::string& workDirectory, const std::vector<MailboxSpec>& mailboxes) : workDirectory_(workDirectory) {
    devserver::VoicemailServer::Options options;
    options.names = {serverName_};
    options.addresses = {"127.0.0.1"};
    options.caDirectory = workDirectory_;
    options.threads = 16;
    server_ = std::make_unique<devserver::VoicemailServer>(options);
    if (!server_->start()) throw Failure("the loopback server did not start");
    for (const auto& mailbox : mailboxes) {
        server_->addUser({.alias = mailbox.alias, .password = passwordOf(mailbox.alias), .displayName = mailbox.alias});
        // The audio is generated once for each mailbox; messageOf copies this base and changes
        // only the subject, read flag, arrival time and caller number.
        const auto base = devserver::voiceMessage("", {"Carol Caller", "carol@outside.test", "5551234"}, mailbox.audio);
        for (int index = 0; index < mailbox.messages; ++index)
            if (server_->addMessage(mailbox.alias, messageOf(base, mailbox.alias, index)).empty())
                throw Failure("the server took no message for " + mailbox.alias);
    }
    // The log is emptied once the mailboxes are full, so that filling them leaves nothing in what
    // takeRequests later returns.
    server_->clearRequests();
}

// Stops the server while the members it was built from still exist; they are destroyed after this
// body.
Lab::~Lab() {
    server_->stop();
}

ServerAddress Lab::address() const {
    return {serverName_, server_->ports().rest, server_->caFile()};
}

// The counter goes up before each use, so the same purpose can be asked for in every run:
// "first-large" gives 1-first-large, then for instance 3-first-large.
std::string Lab::newDataDirectory(const std::string& purpose) {
    const std::string path = workDirectory_ + "/" + std::to_string(++directories_) + "-" + purpose;
    std::filesystem::create_directories(path);
    return path;
}

// The target exists already, so copy puts the contents of `from` straight into it, not a folder
// within it. End the host that uses `from` first, or its files may change during the copy. The
// source stays as it was, so several runs can start from the same state.
std::string Lab::copyDataDirectory(const std::string& from, const std::string& purpose) {
    const std::string path = newDataDirectory(purpose);
    std::filesystem::copy(from, path, std::filesystem::copy_options::recursive);
    return path;
}

std::string Lab::databasePath(const std::string& dataDirectory, const std::string& alias) const {
    return dataDirectory + "/Voicemail/" + alias + "@" + serverName_ + "/" + alias + ".db.v2";
}

// The key lookup takes its directory from a setting outside this object, so the setting is pointed
// at the client's directory for this one call. It is reset before the result is checked, so that a
// missing key does not leave it pointing there.
zyn::SecureString Lab::databaseKey(const std::string& dataDirectory) const {
    QorCoreUtils::FileUtils::setLocalAppDataDirectory(dataDirectory);
    zyn::SecureString key;
    const bool found = zyn::storage::EncryptFileUtils::getEncryptKeyForSQLite(key);
    QorCoreUtils::FileUtils::setLocalAppDataDirectory("");
    if (!found) throw Failure("no database key in " + dataDirectory);
    return key;
}

// Each floor file gets a directory of its own, so the fixed name never meets an earlier floor's
// file. Only the directory is created here.
std::string Lab::newFloorFile(const std::string& purpose) {
    return newDataDirectory(purpose) + "/floor.db";
}

std::unique_ptr<ChildProcess> Lab::startHost(const std::string& work, const std::string& alias,
                                             const std::string& dataDirectory, int expected, bool prefetch) {
    // The channel's log then holds this host's requests alone: an earlier host's subscribe and connects would make
    // waitForWaitingChannel return before this one has subscribed, and an event sent meanwhile goes to nobody.
    server_->cometdSecure().clearRequests();
    // The host is given a secure and a plain channel port, so both logs are emptied.
    server_->cometdPlain().clearRequests();
    const auto ports = server_->ports();
    std::vector<std::string> arguments{"host",
                                       "--user",
                                       alias,
                                       "--password",
                                       passwordOf(alias),
                                       "--data-dir",
                                       dataDirectory,
                                       "--ca-file",
                                       server_->caFile(),
                                       "--server",
                                       serverName_,
                                       "--rest-port",
                                       std::to_string(ports.rest),
                                       "--cometd-port",
                                       std::to_string(ports.cometdSecure),
                                       "--cometd-plain-port",
                                       std::to_string(ports.cometdPlain),
                                       "--expected",
                                       std::to_string(expected)};
    // The flag is present or absent and takes no value; without it the host runs with prefetch
    // off.
    if (prefetch) arguments.push_back("--prefetch");
    std::vector<std::string> wrapper;
    // With no profiled work named, profiledWork_ is empty, matches no named work, and the wrapper
    // stays empty. The closing "--" ends perf's own options, so the host's arguments are not read
    // as perf's. The profile number counts on for the life of the Lab.
    if (work == profiledWork_) {
        // Call graphs from the debug information: the optimised code keeps no frame pointers.
        // Samples stamped on CLOCK_MONOTONIC, the clock of the hosts' reports, so that a window of a report can be
        // cut out of the profile.
        wrapper = {"perf",
                   "record",
                   "-q",
                   "-F",
                   "999",
                   "-k",
                   "CLOCK_MONOTONIC",
                   "--call-graph",
                   "dwarf,32768",
                   "-o",
                   workDirectory_ + "/" + work + "-" + std::to_string(++profiles_) + ".perf",
                   "--"};
    }
    // The caller owns the process and must end it before reading or copying its data directory.
    return std::make_unique<ChildProcess>(arguments, wrapper);
}

// Works on a local copy of the mailbox, which must outlive the folder pointers in the loop. Ids
// come folder by folder: inbox, deleted, sent.
std::vector<std::string> Lab::messageIds(const std::string& alias) const {
    const auto mailbox = server_->mailbox(alias);
    std::vector<std::string> ids;
    for (const auto* folder : {&mailbox.inbox, &mailbox.deleted, &mailbox.sent})
        for (const auto& message : *folder) ids.push_back(message.id);
    return ids;
}

// Copying the log and emptying it are two steps, so call this when the host is at rest, for
// example after its "signed-in" report. To drop earlier traffic, call it and ignore the result.
std::vector<Request> Lab::takeRequests() {
    const auto received = server_->rest().requests();
    server_->rest().clearRequests();
    std::vector<Request> requests;
    std::set<std::uint64_t> connections;
    for (const auto& request : received) {
        requests.push_back({request.method, request.path, request.query, request.body, request.header("Content-Type"),
                            request.header("Authorization")});
        // The set keeps each connection once: requests on connections 4, 4 and 7 count as two. The
        // next call overwrites the count, so read lastConnectionCount before it.
        connections.insert(request.connection);
    }
    lastConnectionCount_ = static_cast<int>(connections.size());
    return requests;
}

// For "large" the credentials are large:large-password. The fields not named here keep their
// defaults.
Request Lab::signInRequest(const std::string& alias) const {
    // What a client sends first: the version check, the only request that carries the password.
    return {.method = "GET", .path = "/vmrest/version", .credentials = alias + ":" + passwordOf(alias)};
}

// Asks the server every millisecond for up to 120 seconds, then throws Failure rather than let an
// event be timed against a channel that is not there.
void Lab::waitForWaitingChannel(const std::string& alias) {
    const std::int64_t giveUp = nowNs() + 120'000'000'000;
    while (nowNs() < giveUp) {
        if (!server_->listeningCometdClient(alias).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw Failure("the notification channel did not come to wait at the server");
}

}  // namespace bench
