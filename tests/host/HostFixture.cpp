/*
 * Runs a console host against a voicemail server inside the test process and turns its output
 * lines into JSON replies and events. startHost() brings up the server first, then the host with
 * options that lead to it. Reading a reply stores the events that arrive before it in events_, and
 * eventWhere() searches those before it reads on. Lines are read from one stream in order, so a
 * reply has to be collected by command() before a test waits for later events.
 */
#include "HostFixture.h"

#include <chrono>

#include "support/Wait.h"

namespace hosttest {

Json parseLine(const std::string& line) {
    json_error_t error;
    Json value(json_loadb(line.data(), line.size(), 0, &error));
    // An array is valid JSON too, and is turned down here.
    if (!value || !json_is_object(value.get())) return Json();
    return value;
}

std::string textOf(const json_t* object, const char* key) {
    // Jansson returns null for a missing key or a null object, and its type checks accept null, so
    // neither needs a test of its own.
    const json_t* member = json_object_get(object, key);
    return json_is_string(member) ? json_string_value(member) : "";
}

long long numberOf(const json_t* object, const char* key) {
    const json_t* member = json_object_get(object, key);
    // The fallback is -2 because -1 is a value that a RegisterResult event can carry.
    return json_is_integer(member) ? json_integer_value(member) : -2;
}

bool flagOf(const json_t* object, const char* key) {
    // A missing member reads as false, as does one that is not a boolean.
    return json_is_true(json_object_get(object, key));
}

std::string hostProgram() {
    return HOST_PROGRAM;
}

std::string runScript() {
    return RUN_SCRIPT;
}

std::string buildDirectory() {
    return BUILD_DIRECTORY;
}

std::string devserverProgram() {
    return DEVSERVER_PROGRAM;
}

HostFixture::HostFixture() {
    server.addUser({.alias = "alice", .password = "alice-pw", .displayName = "Alice Archer"});
    server.addUser({.alias = "bob", .password = "bob-pw", .displayName = "Bob Baker"});
    server.addContact({.displayName = "Front Desk", .smtpAddress = "frontdesk@vm.test", .extension = "1900"});
    recording = directory / "recording.wav";
    test::writeFile(recording, devserver::makeToneWav(std::chrono::milliseconds(400)));
}

HostFixture::~HostFixture() {
    // The host ends before the server that it talks to.
    host.reset();
    server.stop();
}

devserver::Message HostFixture::message(const std::string& id, const std::string& subject, int hoursAgo, bool read) {
    auto message = devserver::voiceMessage(subject, {"Carol Caller", "carol@outside.test"},
                                           std::chrono::milliseconds(300), "Call me, " + subject);
    message.id = id;
    message.read = read;
    // A larger hoursAgo makes an older message: 3 arrives before 2.
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(hoursAgo);
    message.arrivalTime = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return message;
}

std::vector<std::string> HostFixture::serverOptions() const {
    // The ports are those of the running server, which is why startHost() starts it before asking
    // for these options.
    const auto ports = server.ports();
    return {"--user",     "alice",
            "--set",      "VVM_Mailstore_Server_0=vm.test",
            "--set",      "VVM_Use_Broadcast=true",
            "--ca-file",  server.caFile(),
            "--resolve",  "vm.test=127.0.0.1",
            "--port",     "443=" + std::to_string(ports.rest),
            "--port",     "7443=" + std::to_string(ports.cometdSecure),
            "--port",     "7080=" + std::to_string(ports.cometdPlain),
            "--data-dir", directory / "data"};
}

void HostFixture::startHost(const std::vector<std::string>& options, bool json,
                            const std::map<std::string, std::string>& environment) {
    // A test may have started the server already, or may be starting a second host.
    if (!server.isRunning()) {
        ASSERT_TRUE(server.start());
    }
    auto arguments = serverOptions();
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (json) arguments.push_back("--json");
    // Events of an earlier host must not answer a search meant for this one.
    events_.clear();
    // A host that is still held here is destroyed only after the new one has been started.
    host = std::make_unique<HostProcess>(hostProgram(), arguments, environment);
    ASSERT_TRUE(host->started());
}

Json HostFixture::nextReply() {
    // The patience counts anew for each line, so a steady flow of events prolongs the wait.
    while (const auto line = host->nextLine()) {
        Json value = parseLine(*line);
        if (!value) {
            ADD_FAILURE() << "not a JSON object: " << *line;
            continue;
        }
        if (json_object_get(value.get(), "reply")) return value;
        if (!json_object_get(value.get(), "event")) ADD_FAILURE() << "neither reply nor event: " << *line;
        // A line that is neither is reported as a failure and still kept.
        events_.push_back(std::move(value));
    }
    return Json();
}

Json HostFixture::command(const std::string& line) {
    host->send(line);
    Json reply = nextReply();
    if (!reply) {
        ADD_FAILURE() << "no reply to " << line << transcript();
        return reply;
    }
    // "read 3" gives "read"; without a space, find() returns npos and the whole line is the name.
    const std::string name = line.substr(0, line.find(' '));
    EXPECT_EQ(textOf(reply.get(), "reply"), name) << "the replies came out of order" << transcript();
    return reply;
}

Json HostFixture::eventWhere(const std::function<bool(const json_t*)>& wanted) {
    // A match stays in the list, so asking again with the same condition finds the same event.
    for (const auto& event : events_)
        if (wanted(event.get())) return Json(json_incref(event.get()));
    while (const auto line = host->nextLine()) {
        Json value = parseLine(*line);
        if (!value || !json_object_get(value.get(), "event")) {
            ADD_FAILURE() << "a line that is no event while none was asked for: " << *line;
            continue;
        }
        // The list needs a reference of its own, since `value` keeps the first and may be
        // returned.
        events_.push_back(Json(json_incref(value.get())));
        if (wanted(value.get())) return value;
    }
    return Json();
}

Json HostFixture::eventOf(const std::string& name, const std::string& id, bool value) {
    return eventWhere([&](const json_t* event) {
        return textOf(event, "event") == name && textOf(event, "id") == id && flagOf(event, "value") == value;
    });
}

Json HostFixture::signInOutcome() {
    return eventWhere([](const json_t* event) {
        // Events with -1 are passed over but stay in events_.
        return textOf(event, "event") == "RegisterResult" && numberOf(event, "value") != -1;
    });
}

bool HostFixture::waitForNotificationChannel() const {
    return test::waitUntil([&] { return !server.listeningCometdClient("alice").empty(); });
}

}  // namespace hosttest
