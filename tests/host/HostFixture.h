#pragma once

// The console host as CI runs it: build/bin/voicemail-host, started with the options of a real server, talking on
// pipes, signed in to a voicemail server on loopback that this test process runs. With --json every line it writes
// is one JSON object, which the fixture parses.

#include <gtest/gtest.h>
#include <jansson.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "Json.h"
#include "devserver/VoicemailServer.h"
#include "support/TempDir.h"

namespace hosttest {

using host::Json;

// Parses one line; empty when it is no JSON object.
Json parseLine(const std::string& line);
// The text of a member, or empty; the number of a member, or -2.
std::string textOf(const json_t* object, const char* key);
long long numberOf(const json_t* object, const char* key);
bool flagOf(const json_t* object, const char* key);

class HostFixture : public ::testing::Test {
protected:
    // Starts the server with alice (password "alice-pw") and bob, and an address-book entry.
    HostFixture();
    ~HostFixture() override;

    // ---- The host ----
    // Starts voicemail-host as alice against the server, with --json unless `json` is false, and with the variables
    // given (alice's password unless others are).
    void startHost(const std::vector<std::string>& options = {}, bool json = true,
                   const std::map<std::string, std::string>& environment = {{"VOICEMAIL_PASSWORD", "alice-pw"}});
    // The options that point the host at the server.
    std::vector<std::string> serverOptions() const;

    // Sends one command and reads up to its reply, which must name the command; the events read meanwhile join
    // events(). A null Json when no reply came.
    Json command(const std::string& line);
    // The first event, already read or still to come, that meets `wanted`; null when none came in time.
    Json eventWhere(const std::function<bool(const json_t*)>& wanted);
    // The first event of that name about that id with that value, read or to come.
    Json eventOf(const std::string& name, const std::string& id, bool value);
    // The first RegisterResult that tells a sign-in's outcome (not "not signed in"), read or to come.
    Json signInOutcome();
    // Until alice's notification channel listens at the server. The server tells of the messages that a purge
    // removes on that channel alone.
    [[nodiscard]] bool waitForNotificationChannel() const;
    const std::vector<Json>& events() const { return events_; }

    std::string transcript() const { return host ? host->transcript() : std::string(); }

    // A voice message with its id, subject and arrival `hoursAgo`.
    // m1 and m2 unread in the inbox, m3 read in the deleted folder.
    void addKeepBinAndBinned() {
        server.addMessage("alice", message("m1", "Keep", 3));
        server.addMessage("alice", message("m2", "Bin me", 2));
        auto binned = message("m3", "Binned", 1, true);
        binned.folder = devserver::Folder::Deleted;
        server.addMessage("alice", binned);
    }
    static devserver::Message message(const std::string& id, const std::string& subject, int hoursAgo,
                                      bool read = false);

    test::TempDir directory;
    devserver::VoicemailServer server;
    std::unique_ptr<HostProcess> host;
    // A recording to send.
    std::string recording;

private:
    // Reads the next line: an event is kept, a reply returned. Null at the end of output or after the patience.
    Json nextReply();

    std::vector<Json> events_;
};

// Program paths, given by the build.
std::string hostProgram();
std::string runScript();
std::string buildDirectory();
std::string devserverProgram();

}  // namespace hosttest
