/*
 * Drives a voicemail module end to end against development servers on loopback addresses and
 * records what the service tells its observer. SetUp starts the servers, or takes over the
 * description of already running ones from the environment, and then points the client's host
 * names, ports, CA file and data directory at them. Loading, starting the feature set and init
 * follow in that order, with configuration and credentials handed to the factory before the module
 * is loaded. Tests then poll until the service's view, the recorder's view and the expected values
 * agree. A second start runs this same test binary in a child process that shares the data
 * directory and the first process's servers. TearDown stops the framework before it checks the
 * recorder and lets the servers go.
 */
#include "ModuleFixture.h"

#include <spawn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "coreutils/DataDirectoryControl.h"
#include "netutils/NetControl.h"
#include "runtime/ClockControl.h"
#include "services/BroadcastMessage.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailContact.h"

// POSIX leaves this declaration to the program; startSecondStart copies the child's environment
// from it.
extern char** environ;

namespace e2e {
namespace {

using namespace ZynUnified;

// Holds the name of the test to run, and a non-empty value is what makes a process a second start.
constexpr const char* kSecondStartVariable = "VOICEMAIL_E2E_SECOND_START";
// Read only in a second start, so a value left in the environment of a first start has no effect.
constexpr const char* kDataDirectoryVariable = "VOICEMAIL_E2E_DATA";
// "<count> <rest port> <secure channel port> <plain channel port> <CA file>"
constexpr const char* kServersVariable = "VOICEMAIL_E2E_SERVERS";
// The inherited values of these are dropped before new ones are appended, so a child gets one
// entry for each name.
constexpr const char* kOwnVariables[] = {kSecondStartVariable, kDataDirectoryVariable, kServersVariable};
constexpr std::uint32_t kCredentialsIdentifier = 14040;

// The module makes its feature set once per process; a second fixture in one process would drive a dead one.
std::atomic<int> fixturesMade = 0;

// Sorting makes a recorded line independent of the order in which the service listed the elements.
// The words {"+b", "+a"} become " +a +b", and no words become an empty text, so the line is then
// just its heading.
std::string joined(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    std::string text;
    for (const auto& word : words) text += " " + word;
    return text;
}

// A null list counts as an empty one, and a null element becomes the sign followed by "<null>".
// The name function is not called for a null element, which is why the callers' lambdas may
// dereference without a check.
template <typename List, typename Name>
std::vector<std::string> namesOf(const List& list, const std::string& sign, Name name) {
    std::vector<std::string> names;
    if (list)
        for (const auto& element : *list) names.push_back(sign + (element ? name(element) : "<null>"));
    return names;
}

}  // namespace

// GoogleTest uses this operator to print the values when a comparison of counts fails.
std::ostream& operator<<(std::ostream& out, const Counts& counts) {
    return out << "{unread " << counts.unread << ", total " << counts.total << ", deleted " << counts.deleted << "}";
}

// ---- ServiceRecorder ----

void ServiceRecorder::note(const std::string& line) {
    // The observer callbacks all end here, so lines_ holds one entry for each notification, in the
    // order they were noted.
    lines_.with([&](auto& all) { all.push_back(line); });
}

// The notification carries no value, so the getter is asked during the callback. The line
// therefore shows the count at that moment, or "<no service>" when the service is already gone,
// since the recorder does not keep it alive.
void ServiceRecorder::noteCount(const std::string& name, unsigned int (VoicemailService::*getter)()) {
    const auto service = service_.lock();
    note(name + " " + (service ? std::to_string(((*service).*getter)()) : "<no service>"));
}

void ServiceRecorder::OnUnreadVoicemailCountChanged() {
    noteCount("UnreadVoicemailCount", &VoicemailService::getUnreadVoicemailCount);
}
void ServiceRecorder::OnTotalVoicemailCountChanged() {
    noteCount("TotalVoicemailCount", &VoicemailService::getTotalVoicemailCount);
}
void ServiceRecorder::OnDeletedVoicemailCountChanged() {
    noteCount("DeletedVoicemailCount", &VoicemailService::getDeletedVoicemailCount);
}
void ServiceRecorder::OnBroadcastMessagesCountChanged() {
    noteCount("BroadcastMessagesCount", &VoicemailService::getBroadcastMessagesCount);
}

// Besides noting the change, this replays it on listed_, the list an observer would have built
// from the notifications alone. Additions go in before removals come out: an unlisted id that is
// in both lists of one call causes no fault and ends up unlisted.
void ServiceRecorder::OnVoicemailsChanged(VoicemailList added, VoicemailList removed) {
    const auto id = [](const std::shared_ptr<Voicemail>& voicemail) { return voicemail->getUniqueIdentifier(); };
    const auto addedIds = namesOf(added, "", id);
    const auto removedIds = namesOf(removed, "", id);
    std::vector<std::string> faults;
    listed_.with([&](std::multiset<std::string>& listed) {
        for (const auto& each : addedIds) {
            // The id goes in even after a fault. With {a} listed, a second "added a" records a
            // fault and leaves {a, a}, so two removals can follow without a further fault.
            if (listed.contains(each)) faults.push_back("added while listed: " + each);
            listed.insert(each);
        }
        for (const auto& each : removedIds) {
            const auto found = listed.find(each);
            if (found == listed.end()) {
                faults.push_back("removed while not listed: " + each);
                continue;
            }
            // Erasing through the iterator takes out one copy. Erasing by value would take out all
            // copies and turn the removal of a duplicate into a false fault.
            listed.erase(found);
        }
    });
    // Faults are gathered locally and stored only after the work on listed_ has ended, so access
    // to one guarded member is not nested in access to the other.
    if (!faults.empty()) listFaults_.with([&](auto& all) { all.insert(all.end(), faults.begin(), faults.end()); });
    note("Voicemails" + joined(namesOf(added, "+", id)) + joined(namesOf(removed, "-", id)));
}

void ServiceRecorder::OnBroadcastMessagesChanged(BroadcastMessageList added, BroadcastMessageList removed) {
    const auto id = [](const std::shared_ptr<BroadcastMessage>& message) { return message->getUniqueIdentifier(); };
    note("BroadcastMessages" + joined(namesOf(added, "+", id)) + joined(namesOf(removed, "-", id)));
}

void ServiceRecorder::OnRegisterResultChanged() {
    const auto service = service_.lock();
    // registerResults parses this line back into a number, so the heading and its trailing space
    // must match the prefix used there.
    note("RegisterResult " + (service ? std::to_string(service->getRegisterResult()) : "<no service>"));
}

void ServiceRecorder::OnOutgoingChanged(VoicemailComposeList added, VoicemailComposeList removed) {
    const auto subject = [](const std::shared_ptr<VoicemailCompose>& compose) { return compose->getSubject(); };
    // A removed compose is noted with the way its sending ended: the subject "Hi" gives "-Hi
    // sent", or "-Hi error 5" when getSendError returns 5.
    const auto outcome = [](const std::shared_ptr<VoicemailCompose>& compose) {
        return compose->getSubject() +
               (compose->getSent() ? " sent" : " error " + std::to_string(compose->getSendError()));
    };
    note("Outgoing" + joined(namesOf(added, "+", subject)) + joined(namesOf(removed, "-", outcome)));
}

void ServiceRecorder::OnUserInfoChanged() {
    const auto service = service_.lock();
    const auto user = service ? service->getUserInfo() : nullptr;
    note("UserInfo " + (user ? user->getDisplayName() : std::string("<none>")));
}

// Matches the start of a line only, and not whole words: the prefix "Voicemails +a" also finds
// "Voicemails +ab".
std::vector<std::string> ServiceRecorder::linesOf(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : lines())
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

std::vector<int> ServiceRecorder::registerResults() const {
    static const std::string prefix = "RegisterResult ";
    std::vector<int> results;
    // Parsing starts right behind the prefix, so "RegisterResult 12" yields 12.
    for (const auto& line : linesOf(prefix)) results.push_back(std::atoi(line.c_str() + prefix.size()));
    return results;
}

std::set<std::string> ServiceRecorder::listedVoicemails() const {
    // The set folds duplicates into one id. An id that was announced twice shows up in listFaults,
    // not here.
    const auto listed = listed_.get();
    return {listed.begin(), listed.end()};
}

std::string ServiceRecorder::dump() const {
    std::string text = "\nThe service told its observer:\n";
    for (const auto& line : lines()) text += "  " + line + "\n";
    for (const auto& fault : listFaults()) text += "  LIST FAULT: " + fault + "\n";
    return text;
}

// ---- ModuleFixture ----

std::string secondStartName() {
    // An unset variable and an empty one both give an empty name, which means a first start.
    const char* name = std::getenv(kSecondStartVariable);
    return name ? name : "";
}

ModuleFixture::ModuleFixture() {
    // Done in the constructor, before SetUp starts servers and before a test loads the module.
    zyn::ClockControl::freeze();
    // A second start works on the first start's directory, so that it finds what the first one
    // stored. Otherwise the fixture makes a directory of its own and keeps it in ownDirectory_.
    if (const char* directory = std::getenv(kDataDirectoryVariable); directory && !secondStartName().empty())
        dataDirectory_ = directory;
    else
        dataDirectory_ = ownDirectory_.emplace().path();
    // These match the user alice that startServers adds to each server. loadModule reads them, so
    // a change must come before it.
    credentials = ZynUnified::FrameworkControl::CredentialsValues{
        .identifier = kCredentialsIdentifier, .username = "alice", .password = zyn::SecureString("alice-pw")};
}

ModuleFixture::~ModuleFixture() = default;

devserver::VoicemailServer::Options ModuleFixture::serverOptions() {
    // Made once: generating keys costs, and every server of a test must be trusted through one CA file.
    static const auto certificates = devserver::Certificates::generate(
        {kServerNames[0], kServerNames[1], kServerNames[2]}, {"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    devserver::VoicemailServer::Options options;
    // Every server knows all the names, whatever serverCount is, because the shared certificates
    // cover all three.
    options.names = {kServerNames.begin(), kServerNames.end()};
    options.certificates = certificates;
    options.threads = 8;
    return options;
}

void ModuleFixture::SetUp() {
    // The counter is never lowered, so a second fixture fails here even when the first has been
    // torn down.
    ASSERT_EQ(++fixturesMade, 1) << "The module makes its feature set once per process: run each test in a process "
                                    "of its own, as ctest does (--gtest_filter=Suite.Test).";
    if (secondStartName().empty()) {
        // A fatal assertion only leaves the function it stands in; without this wrapper SetUp
        // would go on after a failed start.
        ASSERT_NO_FATAL_FAILURE(startServers());
    } else {
        // The first start's servers, which still run in the first start's process.
        const char* described = std::getenv(kServersVariable);
        ASSERT_NE(described, nullptr);
        std::istringstream in(described);
        devserver::Ports ports;
        in >> serverCount >> ports.rest >> ports.cometdSecure >> ports.cometdPlain >> std::ws;
        // The rest of the line is the CA file, so its path may contain spaces. "2 5001 5002 5003
        // /tmp/my ca.pem" gives two servers, the three ports and "/tmp/my ca.pem".
        std::getline(in, caFile_);
        // A missing number or an empty path puts the stream into a failed state; reaching the end
        // of the text after the path does not.
        ASSERT_TRUE(in && serverCount >= 1) << described;
        ports_ = ports;
    }
    // try_emplace keeps an entry that is already in config, so a test can set a server name of its
    // own before SetUp.
    for (int index = 0; index < serverCount; ++index)
        config.try_emplace("VVM_Mailstore_Server_" + std::to_string(index), kServerNames[index]);
    zyn::netutils::NetControl::setCaFile(caFile_);
    // Each name gets its own loopback address, while the port mappings below hold for all names
    // together. That is why all servers must listen on the same ports.
    for (int index = 0; index < serverCount; ++index)
        zyn::netutils::NetControl::mapHost(kServerNames[index], serverAddress(index));
    zyn::netutils::NetControl::mapPort(443, ports_.rest);
    zyn::netutils::NetControl::mapPort(7443, ports_.cometdSecure);
    zyn::netutils::NetControl::mapPort(7080, ports_.cometdPlain);
    // The fixture keeps the object that it hands to EdgeControl, so a test can change the state
    // while the module runs.
    edge = std::make_shared<zyn::edge::SettableEdgeState>();
    zyn::netutils::EdgeControl::initialize(edge);
    QorCoreUtils::FileUtils::setLocalAppDataDirectory(dataDirectory_);
}

std::string ModuleFixture::serverAddress(int index) {
    return "127.0.0." + std::to_string(index + 1);
}

void ModuleFixture::startServers() {
    ASSERT_GE(serverCount, 1);
    // The count indexes kServerNames here and in SetUp, so it must not exceed the names there are.
    ASSERT_LE(serverCount, static_cast<int>(kServerNames.size()));
    for (int index = 0; index < serverCount; ++index) {
        auto options = serverOptions();
        options.listenAddress = serverAddress(index);
        // The client maps each port once for all servers, so the later servers take the first one's ports.
        if (index > 0) options.ports = ports_;
        ServerHandle handle{kServerNames[index], options.listenAddress,
                            std::make_unique<devserver::VoicemailServer>(options)};
        handle->addUser({.alias = "alice", .password = "alice-pw", .displayName = "Alice Archer"});
        handle->addUser({.alias = "bob", .password = "bob-pw", .displayName = "Bob Baker"});
        ASSERT_TRUE(handle->start()) << "server " << handle.name << " on " << handle.address;
        // The ports are read after start() and then passed on to the later servers. One CA file is
        // enough because serverOptions gives all servers the same certificates.
        if (index == 0) {
            ports_ = handle->ports();
            caFile_ = handle->caFile();
        }
        // Reached only after a successful start, so servers_ holds no server that failed to start.
        servers_.push_back(std::move(handle));
    }
}

void ModuleFixture::TearDown() {
    // Comes first, so that the fault check below also covers list changes reported during the
    // shutdown, and the servers are still there while the module stops.
    shutDown();
    // GoogleTest calls TearDown even after SetUp or the test failed, so there may be no recorder
    // yet.
    if (recorder) {
        EXPECT_TRUE(recorder->listFaults().empty()) << recorder->dump();
    }
    service.reset();
    recorder.reset();
    systemService_.reset();
    servers_.clear();
    zyn::netutils::EdgeControl::reset();
    zyn::netutils::NetControl::reset();
    QorCoreUtils::FileUtils::setLocalAppDataDirectory("");
}

void ModuleFixture::loadModule() {
    ASSERT_FALSE(factory) << "the module is loaded once per process";
    factory = std::make_shared<UnifiedFactory>();
    // Configuration and credentials must be in the factory before loadModule. Later changes to
    // config or credentials in the fixture do not reach it.
    for (const auto& [key, value] : config) FrameworkControl::setConfigValue(*factory, key, value);
    if (credentials) FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, *credentials);
    systemService_ = factory->getService<SystemService>();
    ASSERT_TRUE(factory->loadModule(VOICEMAIL_MODULE_PATH, "InjectVoicemailService"));
    service = factory->getService<VoicemailService>();
    ASSERT_NE(service, nullptr);
    recorder = std::make_shared<ServiceRecorder>(service);
    // The service gets a weak pointer, so the fixture's recorder member keeps the observer alive.
    // Registering here, before the feature set starts and init runs, lets the recorder hear the
    // notifications of both.
    service->addObserver(std::weak_ptr<VoicemailServiceObserver>(recorder));
}

void ModuleFixture::startFeatureSet() {
    ASSERT_TRUE(factory);
    ASSERT_TRUE(factory->startFeatureSet(kVoicemailFeatureSet)) << "the module provides no feature set 1404";
    EXPECT_TRUE(factory->isFeatureSetStarted(kVoicemailFeatureSet));
}

void ModuleFixture::init() {
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->init("", autoFetchAudio));
}

// Each step needs the one before it, and a fatal failure in one keeps the next from running.
void ModuleFixture::startModule() {
    ASSERT_NO_FATAL_FAILURE(loadModule());
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
}

// The ids must match exactly: a voicemail beyond those expected makes the wait fail just like a
// missing one.
void ModuleFixture::signIn(const std::set<std::string>& ids) {
    ASSERT_NO_FATAL_FAILURE(startModule());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    ASSERT_TRUE(waitForVoicemails(ids)) << recorder->dump();
}

void ModuleFixture::shutDown() {
    // A test may shut down by itself; the call from TearDown then does nothing. Without a factory
    // there is nothing to stop.
    if (!factory || shutDown_) return;
    shutDown_ = true;
    returnsPromptly("shutting the framework down", [this] { factory->shutDown(); });
    // Once the shutdown has returned, no thread with either dispatcher name may be left.
    EXPECT_EQ(test::countThreads("ServicesDisp"), 0);
    EXPECT_EQ(test::countThreads("BackgroundDisp"), 0);
}

// Runs the step on a thread of its own, so that a hang can be reported with the recorder's lines
// instead of blocking the test. The step must not throw, since an exception that leaves a thread
// function ends the process.
void ModuleFixture::returnsPromptly(const std::string& what, const std::function<void()>& step) {
    std::promise<void> done;
    auto returned = done.get_future();
    // The thread refers to done and step in this frame, so this function must not return while the
    // thread still runs.
    std::thread thread([&] {
        step();
        done.set_value();
    });
    if (returned.wait_for(test::kPatience) != std::future_status::ready) {
        std::fprintf(stderr, "FATAL: %s did not return within %lld s; the process cannot end cleanly.%s\n",
                     what.c_str(), static_cast<long long>(test::kPatience.count()),
                     recorder ? recorder->dump().c_str() : "");
        std::fflush(stderr);
        // A hung thread cannot be joined, and destroying a joinable std::thread would call
        // std::terminate. _Exit skips destructors and exit handlers, which is why stderr is
        // flushed by hand before it.
        std::_Exit(3);
    }
    thread.join();
}

std::set<std::string> ModuleFixture::voicemailIds() const {
    std::set<std::string> ids;
    if (!service) return ids;
    if (const auto list = service->getVoicemails())
        for (const auto& each : *list) ids.insert(each ? each->getUniqueIdentifier() : "<null>");
    return ids;
}

// Returns the first match, or null when there is no service, no list or no such id.
std::shared_ptr<Voicemail> ModuleFixture::voicemail(const std::string& id) const {
    if (!service) return {};
    if (const auto list = service->getVoicemails())
        for (const auto& each : *list)
            if (each && each->getUniqueIdentifier() == id) return each;
    return {};
}

// The three getters are called one after the other, so a change in between can mix old and new
// values. waitForCounts gets past that by reading again.
Counts ModuleFixture::counts() const {
    if (!service) return {};
    return {service->getUnreadVoicemailCount(), service->getTotalVoicemailCount(), service->getDeletedVoicemailCount()};
}

bool ModuleFixture::waitForVoicemails(const std::set<std::string>& ids) const {
    // The service's own list and the list rebuilt from notifications must both match, so the wait
    // does not end between a change and its announcement. The recorder is used unchecked, so
    // loadModule must have run.
    return test::waitUntil([&] { return voicemailIds() == ids && recorder->listedVoicemails() == ids; });
}

bool ModuleFixture::waitForCounts(const Counts& expected) const {
    return test::waitUntil([&] { return counts() == expected; });
}

bool ModuleFixture::waitForRegisterResult(int result, int times) const {
    return test::waitUntil([&] {
        const auto results = recorder->registerResults();
        // Counts over the whole run and not just the latest result. After the results 0, 5, 0,
        // waiting for 0 with times 2 succeeds, so a repeated sign-in can be told from the first.
        return std::count(results.begin(), results.end(), result) >= times;
    });
}

// Gives the first record with this protocol text, or null before loadModule has fetched the system
// service.
std::shared_ptr<ServerHealth> ModuleFixture::serverHealth() const {
    if (!systemService_) return {};
    for (const auto& record : systemService_->getServerHealthRecords())
        if (record && record->getState().protocol == "VMREST (HTTPS)") return record;
    return {};
}

std::vector<ServerHealthState> ModuleFixture::healthHistory() const {
    const auto record = serverHealth();
    return record ? record->getHistory() : std::vector<ServerHealthState>();
}

int ModuleFixture::healthStates(ServerConnectionStatusEnum::ServerConnectionStatus status) const {
    // Repeats are already folded, so this counts how often the connection entered the status, not
    // how many history entries carry it.
    const auto statuses = connectionStatuses();
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

std::vector<int> ModuleFixture::connectionStatuses() const {
    std::vector<int> statuses;
    // Only a change of status is kept: the history A, A, B, A becomes A, B, A, for which
    // healthStates gives 2 for A.
    for (const auto& state : healthHistory())
        if (statuses.empty() || statuses.back() != state.connectionStatus) statuses.push_back(state.connectionStatus);
    return statuses;
}

bool ModuleFixture::waitForConnectionStatus(ServerConnectionStatusEnum::ServerConnectionStatus status) const {
    return test::waitUntil([&] {
        const auto record = serverHealth();
        // Looks at the current state at each poll, so a status held only briefly can be missed
        // here; connectionStatuses reads the history instead.
        return record && record->getState().connectionStatus == status;
    });
}

void ModuleFixture::settle() const {
    if (!factory) return;
    // A background task may post to the services dispatcher and the other way round.
    for (int round = 0; round < 2; ++round) {
        // Two rounds cover work that passes from services to background, back to services and to
        // background again. A dispatcher that does not drain in time fails the test without ending
        // it.
        EXPECT_TRUE(factory->getServicesDispatcher()->drain(test::kPatience));
        EXPECT_TRUE(factory->getBackgroundDispatcher()->drain(test::kPatience));
    }
}

// The caller chooses the id, so that a test can name the message in the sets it expects.
devserver::Message ModuleFixture::voiceMessage(const std::string& id, const std::string& subject, bool read,
                                               devserver::Folder folder) {
    auto message =
        devserver::voiceMessage(subject, {"Carol Caller", "carol@outside.test"}, std::chrono::milliseconds(500));
    message.id = id;
    message.read = read;
    message.folder = folder;
    return message;
}

std::optional<devserver::Message> ModuleFixture::serverMessage(const std::string& id, const std::string& alias,
                                                               int index) const {
    const auto mailbox = servers_.at(index)->mailbox(alias);
    const auto* message = mailbox.find(id);
    // find gives a pointer into the local mailbox, so the message is copied before that goes out
    // of scope.
    return message ? std::optional<devserver::Message>(*message) : std::nullopt;
}

std::set<std::string> ModuleFixture::serverIds(const std::string& alias, int index) const {
    // at() throws for an index without a server. In a second start servers_ is empty, so the
    // helpers that read a server work only in the process that started it.
    const auto mailbox = servers_.at(index)->mailbox(alias);
    std::set<std::string> ids;
    for (const auto* folder : {&mailbox.inbox, &mailbox.deleted, &mailbox.sent})
        for (const auto& message : *folder) ids.insert(message.id);
    return ids;
}

// Works out from the mailbox what the service should report. An unread and a read message in the
// inbox, a read one in sent and an unread one in deleted give total 4, unread 1 and deleted 1.
Counts ModuleFixture::serverCounts(const std::string& alias, int index) const {
    const auto mailbox = servers_.at(index)->mailbox(alias);
    // Receipts are not shown; a delivery failure would not count in the total either.
    const auto shown = [](const devserver::Message& message) {
        return message.type != "DR" && message.type != "RR" && message.type != "NDR";
    };
    Counts expected;
    for (const auto* folder : {&mailbox.inbox, &mailbox.sent})
        for (const auto& message : *folder)
            if (shown(message)) {
                ++expected.total;
                expected.unread += !message.read;
            }
    for (const auto& message : mailbox.deleted)
        if (shown(message)) {
            // Deleted messages count in the total, but an unread one among them does not count as
            // unread.
            ++expected.total;
            ++expected.deleted;
        }
    return expected;
}

int ModuleFixture::requestCount(const std::string& pathPrefix, int index) const {
    const auto requests = servers_.at(index)->rest().requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const auto& request) { return request.path.starts_with(pathPrefix); }));
}

bool ModuleFixture::waitForNotificationChannel(int index) const {
    return test::waitUntil([&] {
        bool subscribed = false;
        bool waiting = false;
        for (const auto& request : servers_.at(index)->cometdSecure().requests()) {
            if (request.path.ends_with("/subscribe")) subscribed = true;
            // Assigned anew for each request, so the result depends on the last one. Connect,
            // subscribe gives false and connect, subscribe, connect gives true: a connect made
            // before the subscription does not count.
            waiting = subscribed && request.path.ends_with("/connect");
        }
        return waiting;
    });
}

std::string ModuleFixture::userDirectory(const std::string& alias, int index) const {
    return voicemailDirectory() + "/" + alias + "@" + kServerNames.at(index);
}

int ModuleFixture::runSecondStart(const std::string& name) const {
    return waitForSecondStart(startSecondStart(name));
}

int ModuleFixture::startSecondStart(const std::string& name, const std::vector<std::string>& added) const {
    std::vector<std::string> variables;
    for (char** each = environ; *each; ++each) {
        const std::string variable = *each;
        // The "=" is part of the comparison, so a variable whose name merely begins with one of
        // ours is passed on.
        const bool ours = std::any_of(std::begin(kOwnVariables), std::end(kOwnVariables),
                                      [&](const char* own) { return variable.starts_with(std::string(own) + "="); });
        if (!ours) variables.push_back(variable);
    }
    variables.push_back(std::string(kSecondStartVariable) + "=" + name);
    variables.push_back(std::string(kDataDirectoryVariable) + "=" + dataDirectory_);
    variables.push_back(std::string(kServersVariable) + "=" + std::to_string(serverCount) + " " +
                        std::to_string(ports_.rest) + " " + std::to_string(ports_.cometdSecure) + " " +
                        std::to_string(ports_.cometdPlain) + " " + caFile_);
    variables.insert(variables.end(), added.begin(), added.end());
    std::vector<char*> environment;
    // These pointers refer to the strings' own buffers, so variables must not change from here
    // until the child is spawned. The null pointer after them ends the array.
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    // On Linux this path leads to the running binary, so the child is this same test program.
    std::string program = "/proc/self/exe";
    // Selects one test of the suite SecondStart, so name must be a test there. The child sees the
    // same name through secondStartName.
    std::string filter = "--gtest_filter=SecondStart." + name;
    std::vector<char*> arguments{program.data(), filter.data(), nullptr};
    // The child inherits both streams; flushing first keeps this process's earlier output ahead of
    // the child's.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    // posix_spawn returns an error number instead of setting errno; a failure is reported to the
    // caller as -1 in place of a process id.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environment.data()) != 0) return -1;
    return child;
}

int ModuleFixture::waitForSecondStart(int process) {
    // Inside ctest's limit for the whole test, so that a hung second start is reported as its own failure.
    return test::waitForChild(process, std::chrono::seconds(90));
}

}  // namespace e2e
