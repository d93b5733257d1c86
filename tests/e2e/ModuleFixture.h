#pragma once

// The voicemail module as a client runs it: the real libVoicemailService.so, loaded at run time into a fresh
// factory, configured like the client (servers, trust, data directory, credentials of feature set 1404), signing in
// to loopback voicemail servers over TLS. Tests look only at what a client sees: the voicemail service and its
// business objects, the framework's records (server health, telemetry) and the servers. The module makes its
// feature set once per process, so every test runs in a process of its own; a test that needs a second start of
// the client runs this program again (runSecondStart).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "devserver/VoicemailServer.h"
#include "framework/FrameworkControl.h"
#include "framework/SystemService.h"
#include "framework/UnifiedFactory.h"
#include "netutils/EdgeControl.h"
#include "runtime/Guarded.h"
#include "services/Voicemail.h"
#include "services/VoicemailService.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace e2e {

inline constexpr std::uint32_t kVoicemailFeatureSet = 1404;

// The three counts of the voicemail service.
struct Counts {
    unsigned int unread = 0;
    unsigned int total = 0;
    unsigned int deleted = 0;
    bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Counts& counts);

// What the client's observer of the voicemail service was told, one line per notification in order, with the
// value that the service answered at that moment: "RegisterResult 0", "TotalVoicemailCount 3",
// "Voicemails +m1 +m2 -m3", "UserInfo Alice Archer", "Outgoing +subject -subject sent|error <n>", ... It also
// keeps the voicemail list as the list changes describe it, so that a test can hold it against the service's
// list. Notified on the services dispatcher; read from any thread.
class ServiceRecorder : public ZynUnified::VoicemailServiceObserver {
public:
    explicit ServiceRecorder(std::weak_ptr<ZynUnified::VoicemailService> service) : service_(std::move(service)) {}

    void OnInfoChanged() override { note("Info"); }
    void OnGuidChanged() override { note("Guid"); }
    void OnBulkUpdateInProgressChanged() override { note("BulkUpdateInProgress"); }
    void OnUnreadVoicemailCountChanged() override;
    void OnTotalVoicemailCountChanged() override;
    void OnDeletedVoicemailCountChanged() override;
    void OnBroadcastMessagesCountChanged() override;
    void OnCapabilityChanged() override { note("Capability"); }
    void OnVoicemailsChanged(ZynUnified::VoicemailList added, ZynUnified::VoicemailList removed) override;
    void OnBroadcastMessagesChanged(ZynUnified::BroadcastMessageList added,
                                    ZynUnified::BroadcastMessageList removed) override;
    void OnRegisterResultChanged() override;
    void OnOutgoingChanged(ZynUnified::VoicemailComposeList added, ZynUnified::VoicemailComposeList removed) override;
    void OnUserInfoChanged() override;

    std::vector<std::string> lines() const { return lines_.get(); }
    // The lines that begin with `prefix`.
    std::vector<std::string> linesOf(const std::string& prefix) const;
    int count(const std::string& prefix) const { return static_cast<int>(linesOf(prefix).size()); }
    // Every RegisterResult announced, as the service answered it when told.
    std::vector<int> registerResults() const;
    // The message ids that the list changes added and did not take back.
    std::set<std::string> listedVoicemails() const;
    // What the list changes got wrong: an id added while listed, or removed while not listed. Empty when none.
    std::vector<std::string> listFaults() const { return listFaults_.get(); }
    std::string dump() const;

private:
    void note(const std::string& line);
    void noteCount(const std::string& name, unsigned int (ZynUnified::VoicemailService::*getter)());

    const std::weak_ptr<ZynUnified::VoicemailService> service_;
    zyn::Guarded<std::vector<std::string>> lines_;
    zyn::Guarded<std::multiset<std::string>> listed_;
    zyn::Guarded<std::vector<std::string>> listFaults_;
};

// One loopback voicemail server that the client knows by `name`. Every server of a test listens on the same
// ports, each on its own loopback address, so that the client's one port mapping serves them all.
struct ServerHandle {
    std::string name;
    std::string address;
    std::unique_ptr<devserver::VoicemailServer> server;
    devserver::VoicemailServer* operator->() const { return server.get(); }
};

class ModuleFixture : public ::testing::Test {
protected:
    // The names of the servers, in the order of VVM_Mailstore_Server_0 to _2.
    static constexpr std::array<const char*, 3> kServerNames{"vm1.test", "vm2.test", "vm3.test"};

    // Freezes the process clock before the module makes its one-second tick, so that time passes only through
    // zyn::ClockControl::advance (test::advanceUntil).
    ModuleFixture();
    ~ModuleFixture() override;

    // Starts `serverCount` servers, each with the users alice and bob, and points the client's names and ports at
    // them. A second start finds the first start's servers instead, still running in that process.
    void SetUp() override;
    // Shuts the module down (the feature set is stopped and destroyed and the dispatchers end; each must return
    // within the patience of test::waitUntil), checks that the framework's threads have ended, then stops the
    // servers.
    void TearDown() override;

    // ---- Set before SetUp (in the constructor of a derived fixture) ----
    int serverCount = 1;
    // The options of every server: names and addresses that the certificate covers, and a small thread pool. A
    // derived fixture may start from these and change the rest (a shorter long poll, another version).
    virtual devserver::VoicemailServer::Options serverOptions();

    // ---- Set before loadModule (or startModule) ----
    // Configuration values by key, e.g. config["VVM_Use_Broadcast"] = "true". SetUp names the servers in
    // VVM_Mailstore_Server_0 to _2 unless the test has set those keys.
    std::map<std::string, std::string> config;
    // The credentials of feature set 1404; alice's by default. Without a value, the client gives none.
    std::optional<ZynUnified::FrameworkControl::CredentialsValues> credentials;
    // The flag the client hands to init.
    bool autoFetchAudio = false;

    // ---- The client ----
    // Configures the framework, loads the module and observes the voicemail service.
    void loadModule();
    // The framework starts feature set 1404 (after its dependencies).
    void startFeatureSet();
    // The client's init of the voicemail service; it signs in in the background.
    void init();
    // All three.
    void startModule();
    // startModule, then waits until the sign-in has succeeded and the service lists `ids`.
    void signIn(const std::set<std::string>& ids);
    // Stops and destroys the feature set and ends the framework; idempotent.
    void shutDown();

    // Runs `step` (a stop, a destroy, a reset) and fails the test unless it returns within the patience of
    // test::waitUntil. A step that hangs ends the process: it cannot end cleanly any more.
    void returnsPromptly(const std::string& what, const std::function<void()>& step);

    // ---- What the client sees ----
    // The message ids of the service's voicemail list.
    std::set<std::string> voicemailIds() const;
    // The service's voicemail of that message id, or empty.
    std::shared_ptr<ZynUnified::Voicemail> voicemail(const std::string& id) const;
    Counts counts() const;
    // Until the service lists exactly `ids` and the list changes announced exactly those.
    [[nodiscard]] bool waitForVoicemails(const std::set<std::string>& ids) const;
    [[nodiscard]] bool waitForCounts(const Counts& expected) const;
    // Until the service has announced `result` as its RegisterResult `times` times.
    [[nodiscard]] bool waitForRegisterResult(int result, int times = 1) const;
    // The voicemail server-health record that the module committed, or empty.
    std::shared_ptr<ZynUnified::ServerHealth> serverHealth() const;
    std::vector<ZynUnified::ServerHealthState> healthHistory() const;
    // The connection statuses of the history in order, each run of equal ones as one: {3, 2, 1} for a record
    // made disconnected that went connecting, then connected. (Every update of the record's information is a
    // state of the history of its own.)
    std::vector<int> connectionStatuses() const;
    // How often the record entered that connection status.
    int healthStates(ZynUnified::ServerConnectionStatusEnum::ServerConnectionStatus status) const;
    // Until the record's connection status is `status`.
    [[nodiscard]] bool waitForConnectionStatus(
        ZynUnified::ServerConnectionStatusEnum::ServerConnectionStatus status) const;
    // Until both dispatchers have run every task queued so far, and those that these queued.
    void settle() const;

    // ---- The servers and the client's files ----
    devserver::VoicemailServer& server(int index = 0) { return *servers_.at(index).server; }
    const ServerHandle& serverHandle(int index = 0) const { return servers_.at(index); }
    // A voice message from an outside caller, with the given id, to add to a server.
    static devserver::Message voiceMessage(const std::string& id, const std::string& subject, bool read = false,
                                           devserver::Folder folder = devserver::Folder::Inbox);
    // A copy of the message of that id on the server, in any folder of the user's. (MailboxSnapshot::find
    // points into the snapshot, which must outlive the pointer.)
    std::optional<devserver::Message> serverMessage(const std::string& id, const std::string& alias = "alice",
                                                    int index = 0) const;
    // The ids of every message in the user's inbox, deleted and sent folders on that server.
    std::set<std::string> serverIds(const std::string& alias = "alice", int index = 0) const;
    // The counts that the service should show for that mailbox.
    Counts serverCounts(const std::string& alias = "alice", int index = 0) const;
    // How many requests with that path prefix the server received so far.
    int requestCount(const std::string& pathPrefix, int index = 0) const;
    // Until the user's notification channel is subscribed and waits for events at the server, so that changes
    // on the server reach the client from now on.
    [[nodiscard]] bool waitForNotificationChannel(int index = 0) const;

    // The local application-data directory of the client, and the voicemail directory in it.
    const std::string& dataDirectory() const { return dataDirectory_; }
    std::string voicemailDirectory() const { return dataDirectory_ + "/Voicemail"; }
    // The per-user directory of that user on that server.
    std::string userDirectory(const std::string& alias = "alice", int index = 0) const;

    // ---- A second start of the client ----
    // Runs this program again with the test `name` of the suite "SecondStart" (registered with
    // registerSecondStart), on this test's data directory and servers; returns its exit status. Its output joins
    // this one's. The new process reaches the servers only as a client does; its server() has none.
    int runSecondStart(const std::string& name) const;
    // The same without waiting: starts the process, with `variables` ("NAME=value") added to its environment, and
    // returns its process id, or -1. waitForSecondStart waits for it and gives its exit status as runSecondStart
    // does; a process ended by a signal gives 128 plus the signal.
    int startSecondStart(const std::string& name, const std::vector<std::string>& variables = {}) const;
    static int waitForSecondStart(int process);

    std::shared_ptr<ZynUnified::UnifiedFactory> factory;
    std::shared_ptr<ZynUnified::VoicemailService> service;
    std::shared_ptr<ServiceRecorder> recorder;
    // The client's edge state: not in use unless a test says so.
    std::shared_ptr<zyn::edge::SettableEdgeState> edge;

private:
    void startServers();
    static std::string serverAddress(int index);

    std::optional<test::TempDir> ownDirectory_;
    std::string dataDirectory_;
    // What the client is told of the servers; the servers themselves run in this process on a first start only.
    devserver::Ports ports_;
    std::string caFile_;
    std::vector<ServerHandle> servers_;
    // Kept from the load on, so that the records stay readable after the framework has shut down.
    std::shared_ptr<ZynUnified::SystemService> systemService_;
    bool shutDown_ = false;
};

// The name of the second start that this process runs, or empty when it is a first start.
std::string secondStartName();

// Registers the fixture T (a ModuleFixture with a TestBody) as the test SecondStart.<name>, in the process that
// runSecondStart made for it only: a plain run of the program neither lists nor runs it.
template <typename T>
bool registerSecondStart(const char* name) {
    if (secondStartName() != name) return false;
    ::testing::RegisterTest("SecondStart", name, nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ModuleFixture* { return new T(); });
    return true;
}

}  // namespace e2e
