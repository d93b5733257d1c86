#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ModuleFixture.h"
#include "runtime/ClockControl.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailComposeAttachment.h"
#include "systemmonitor/SystemMonitorControl.h"

extern char** environ;

// The whole module under a seeded random mix of what a client, a server and a machine do: operations of the client,
// changes on the server with and without an announcement, dropped, stalled, cut and refused requests, restarts of
// the server, sleep, the background, network changes, another user, resets, stops and starts. Once the faults end
// and the client has signed in afresh it must show what the server holds. Each seed runs in a client process of its
// own, since the module makes its feature set once per process.
namespace e2e {
namespace {

using namespace ZynUnified;
using namespace std::chrono_literals;
using ZynSystemMonitor::SystemMonitorControl;
using App = ZynSystemMonitor::AppStateEventTypeEnum::AppEventType;
using Power = ZynSystemMonitor::PowerEventTypeEnum::PowerEventType;

// One seed, run in this process; or the seeds to run, each in a process of its own: "7", "1-1000" or "3,9,12-20".
constexpr const char* kSeedVariable = "VOICEMAIL_MODEL_SEED";
constexpr const char* kSeedsVariable = "VOICEMAIL_MODEL_SEEDS";
// How many seed processes run at once, and how many steps each seed takes.
constexpr const char* kJobsVariable = "VOICEMAIL_MODEL_JOBS";
constexpr const char* kStepsVariable = "VOICEMAIL_MODEL_STEPS";
// Set by the run for the process of one seed.
constexpr const char* kChildVariable = "VOICEMAIL_MODEL_CHILD_SEED";
constexpr const char* kCiSeeds = "1-3";
constexpr int kCiJobs = 3;
constexpr int kDefaultSteps = 60;
// A seed's process that runs longer than this hangs; it is ended and counted as failed. CI's seeds, which run side by
// side, end well inside the test's own time limit, so that a hang there is reported with its seed and its output.
constexpr std::chrono::seconds kSeedLimit{240};
constexpr std::chrono::seconds kCiSeedLimit{90};
// How long a step waits for a sign-in that the faults may yet prevent.
constexpr std::chrono::seconds kSignInPatience{5};

struct Account {
    const char* alias;
    const char* password;
    const char* displayName;  // as the fixture's server has it
};
// The two users that the client signs in as, and the one that they send and forward to, who never signs in.
constexpr Account kUsers[] = {{"alice", "alice-pw", "Alice Archer"}, {"bob", "bob-pw", "Bob Baker"}};
constexpr const char* kRecipient = "carol";

int environmentNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// "3,9,12-20" as its numbers in order.
std::vector<unsigned> parseSeeds(const std::string& text) {
    std::vector<unsigned> seeds;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (part.empty()) continue;
        const auto dash = part.find('-');
        const unsigned first = static_cast<unsigned>(std::stoul(part.substr(0, dash)));
        const unsigned last =
            dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(part.substr(dash + 1)));
        for (unsigned seed = first; seed <= last; ++seed) seeds.push_back(seed);
    }
    return seeds;
}

std::vector<std::string> audioOf(const devserver::Message& message) {
    std::vector<std::string> audio;
    for (const auto& attachment : message.attachments)
        if (attachment.contentType == "audio/wav") audio.push_back(attachment.data);
    return audio;
}

std::vector<std::string> audioOf(const std::shared_ptr<Voicemail>& voicemail) {
    std::vector<std::string> audio;
    if (const auto attachments = voicemail->getAttachments()) {
        for (const auto& attachment : *attachments) {
            const auto data = attachment ? attachment->getData() : nullptr;
            if (!data || !data->getBytes()) {
                audio.emplace_back();
                continue;
            }
            audio.emplace_back(static_cast<const char*>(data->getBytes()), data->getSize());
        }
    }
    return audio;
}

// What the Outgoing list announced of each composition: how often it was added, and how each removal ended
// ("sent" or "error <n>"). A line reads "Outgoing +a +b -c sent -d error 24"; subjects hold no spaces.
struct OutgoingHistory {
    std::map<std::string, int> added;
    std::map<std::string, std::vector<std::string>> removed;
};

OutgoingHistory outgoingHistory(const std::vector<std::string>& lines) {
    OutgoingHistory history;
    for (const auto& line : lines) {
        std::istringstream words(line.substr(std::string("Outgoing").size()));
        std::vector<std::string> all;
        for (std::string word; words >> word;) all.push_back(word);
        for (std::size_t at = 0; at < all.size(); ++at) {
            if (all[at].starts_with("+")) {
                ++history.added[all[at].substr(1)];
            } else if (all[at].starts_with("-")) {
                const std::string subject = all[at].substr(1);
                std::string outcome = at + 1 < all.size() ? all[++at] : "";
                if (outcome == "error" && at + 1 < all.size()) outcome += " " + all[++at];
                history.removed[subject].push_back(outcome);
            }
        }
    }
    return history;
}

// Every voicemail list that the client held after a change, in order, as the list changes describe it. Notified on
// the services dispatcher; taken by the test's thread.
// Every list the client showed, with the user whose sign-in had told the client who is signed in: the display name
// of the last user information that the recorder was told of before the change, unless a register result other
// than success came after it (a sign-out or a failed sign-in; the next sign-in shows its user's cached messages
// before its user information). Empty when there is none.
class ListWatch : public ServiceRecorder {
public:
    struct Shown {
        std::set<std::string> ids;
        std::string user;
    };

    using ServiceRecorder::ServiceRecorder;
    // Before the watch is added as an observer.
    void follow(std::shared_ptr<ServiceRecorder> recorder) { recorder_ = std::move(recorder); }

    // The services dispatcher, which tells every observer of one change before the next change; so the recorder has
    // heard of every earlier change by now.
    void OnVoicemailsChanged(VoicemailList added, VoicemailList removed) override {
        ServiceRecorder::OnVoicemailsChanged(std::move(added), std::move(removed));
        Shown shown{listedVoicemails(), recorder_ ? signedInUser(recorder_->lines()) : std::string()};
        lists_.with([&](auto& all) { all.push_back(std::move(shown)); });
    }
    std::vector<Shown> take() {
        std::vector<Shown> taken;
        lists_.with([&](auto& all) { taken.swap(all); });
        return taken;
    }

private:
    static std::string signedInUser(const std::vector<std::string>& lines) {
        static const std::string kUserInfo = "UserInfo ";
        static const std::string kRegisterResult = "RegisterResult ";
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->starts_with(kUserInfo)) return line->substr(kUserInfo.size());
            if (line->starts_with(kRegisterResult) && *line != kRegisterResult + "0") return {};
        }
        return {};
    }

    std::shared_ptr<ServiceRecorder> recorder_;
    zyn::Guarded<std::vector<Shown>> lists_;
};

class SeedRun : public ModuleFixture {
public:
    explicit SeedRun(unsigned seed) : seed_(seed), random_(seed) {}

    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        server().addUser({.alias = kRecipient, .password = "carol-pw", .displayName = "Carol Recipient"});
        // Some messages to begin with, for both users; some read, some deleted.
        for (int user = 0; user < 2; ++user) {
            for (int count = 2 + pick(5); count > 0; --count) addServerMessage(user, false);
        }
    }

    void TestBody() override {
        std::printf("model run: seed %u, %d steps\n", seed_, steps_);
        autoFetchAudio = chance(50);
        note(std::string("the client starts; prefetch ") + (autoFetchAudio ? "on" : "off"));
        ASSERT_NO_FATAL_FAILURE(loadModule());
        watch_->follow(recorder);
        service->addObserver(std::weak_ptr<VoicemailServiceObserver>(watch_));
        ASSERT_NO_FATAL_FAILURE(startFeatureSet());
        ASSERT_NO_FATAL_FAILURE(init());
        ASSERT_TRUE(test::advanceUntil([&] { return signedIn(); })) << recorder->dump();
        for (step_ = 1; step_ <= steps_ && !HasFatalFailure(); ++step_) {
            ASSERT_NO_FATAL_FAILURE(runStep());
            ASSERT_NO_FATAL_FAILURE(checkOwners());
        }
        step_ = 0;
        ASSERT_NO_FATAL_FAILURE(endFaultsAndSignInAfresh());
        ASSERT_NO_FATAL_FAILURE(checkAgainstTheServer());
        ASSERT_NO_FATAL_FAILURE(checkOwners());
    }

    void TearDown() override {
        if (HasFailure()) {
            std::string refused;
            for (const auto& refusal : server().refusals())
                refused += "  " + refusal.server + " " + refusal.method + " " + refusal.path + " " +
                           std::to_string(refusal.status) + " " + refusal.reason + "\n";
            std::printf("The server refused:\n%s", refused.c_str());
        }
        ModuleFixture::TearDown();
        if (HasFailure()) {
            std::string steps;
            for (const auto& line : log_) steps += "  " + line + "\n";
            std::printf("MODEL RUN FAILED: seed %u. Replay it with %s=%u. Its steps:\n%s", seed_, kSeedVariable, seed_,
                        steps.c_str());
            std::fflush(stdout);
        }
    }

private:
    struct Step {
        int weight;
        std::function<void()> run;
    };

    int pick(int bound) { return bound <= 1 ? 0 : std::uniform_int_distribution<int>(0, bound - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }

    bool signedIn() const { return service && service->getRegisterResult() == VoicemailErrorEnum::NoError; }

    void note(const std::string& what) {
        log_.push_back((step_ > 0 ? std::to_string(step_) + ": " : "") + what +
                       (!service || signedIn() ? "" : " (" + std::to_string(service->getRegisterResult()) + ")"));
        std::printf("  step %s\n", log_.back().c_str());
        std::fflush(stdout);
    }

    const char* alias(int user) const { return kUsers[user].alias; }

    // ---- The client ----

    std::shared_ptr<Voicemail> anyVoicemail() {
        const auto list = service->getVoicemails();
        if (!list || list->empty()) return {};
        return (*list)[static_cast<std::size_t>(pick(static_cast<int>(list->size())))];
    }

    std::shared_ptr<VoicemailComposeAttachment> recording() {
        static const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(200), 520);
        auto attachment = service->createVoicemailComposeAttachment();
        attachment->setAttachmentBytes(wav.data(), static_cast<unsigned int>(wav.size()));
        return attachment;
    }

    TextList toRecipient() {
        return std::make_shared<std::vector<std::string>>(
            std::vector<std::string>{server().user(kRecipient)->smtpAddress});
    }

    std::string newSubject() { return "Model-" + std::to_string(seed_) + "-" + std::to_string(++compositions_); }

    // ---- The server ----

    std::string addServerMessage(int user, bool muted) {
        const std::string id =
            std::string(1, alias(user)[0]) + std::to_string(seed_) + "-" + std::to_string(++messages_);
        const auto folder = chance(15) ? devserver::Folder::Deleted : devserver::Folder::Inbox;
        auto message = voiceMessage(id, "Call " + id, chance(30), folder);
        owners_[id] = user;
        server().muteEvents(muted);
        server().addMessage(alias(user), message);
        server().muteEvents(false);
        return id;
    }

    // A message of the user's mailbox on the server, in the folder when one is given.
    std::optional<devserver::Message> anyServerMessage(int user, std::optional<devserver::Folder> folder = {}) {
        const auto mailbox = server().mailbox(alias(user));
        std::vector<const devserver::Message*> all;
        for (const auto* list : {&mailbox.inbox, &mailbox.deleted, &mailbox.sent})
            for (const auto& message : *list)
                if (!folder || message.folder == *folder) all.push_back(&message);
        if (all.empty()) return std::nullopt;
        return *all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
    }

    devserver::LoopbackServer& anyListener() {
        switch (pick(10)) {
            case 0:
                return server().cometdSecure();
            default:
                return server().rest();
        }
    }

    // ---- The steps ----

    void runStep() {
        const std::vector<Step> steps = {
            {8, [&] { clientRead(); }},     {6, [&] { clientDelete(); }},
            {2, [&] { clientPurge(); }},    {6, [&] { clientAudio(); }},
            {3, [&] { clientSend(); }},     {2, [&] { clientForward(); }},
            {2, [&] { clientSearch(); }},   {8, [&] { serverNew(); }},
            {5, [&] { serverRead(); }},     {5, [&] { serverDelete(); }},
            {2, [&] { serverUndelete(); }}, {1, [&] { serverEmpty(); }},
            {6, [&] { refuse(); }},         {5, [&] { breakConnection(); }},
            {2, [&] { stall(); }},          {2, [&] { notificationFault(); }},
            {2, [&] { restartServer(); }},  {2, [&] { sleepOrWake(); }},
            {2, [&] { background(); }},     {2, [&] { networkChange(); }},
            {2, [&] { switchUser(); }},     {1, [&] { reset(); }},
            {2, [&] { stopOrStart(); }},    {1, [&] { reconnect(); }},
            {6, [&] { passTime(); }},       {12, [&] { awaitSignIn(); }},
        };
        int total = 0;
        for (const auto& step : steps) total += step.weight;
        int chosen = pick(total);
        for (const auto& step : steps) {
            if (chosen < step.weight) {
                step.run();
                break;
            }
            chosen -= step.weight;
        }
        if (HasFatalFailure()) return;
        if (stallSteps_ > 0 && --stallSteps_ == 0) {
            // The held request may not have come yet: the faults still waiting go first, so that none holds a
            // request after this.
            note("the server answers what it held");
            for (auto* listener : {&server().rest(), &server().cometdSecure()}) {
                listener->clearFaults();
                listener->releaseStalled();
            }
        }
        // Between steps the client's work interleaves with the next one, or runs to its end, or time moves on.
        switch (pick(3)) {
            case 0:
                settleUnlessHeld();
                break;
            case 1:
                zyn::ClockControl::advance(std::chrono::milliseconds(pick(3000)));
                break;
            default:
                break;
        }
        learnOwners();
    }

    // Lets the dispatchers run what they hold, unless the server holds a request: a sign-in waiting for it keeps the
    // background dispatcher until the request is answered, which only a later step does.
    void settleUnlessHeld() {
        if (stallSteps_ == 0) settle();
    }

    void clientRead() {
        const auto voicemail = anyVoicemail();
        if (!voicemail) return note("client: nothing to mark read");
        const bool read = !voicemail->getRead();
        note("client marks " + voicemail->getUniqueIdentifier() + (read ? " read" : " unread"));
        voicemail->setRead(read);
    }

    void clientDelete() {
        const auto voicemail = anyVoicemail();
        if (!voicemail) return note("client: nothing to delete");
        const bool deleted = !voicemail->getDeleted();
        note("client " + std::string(deleted ? "deletes " : "undeletes ") + voicemail->getUniqueIdentifier());
        voicemail->setDeleted(deleted);
    }

    void clientPurge() {
        note("client purges the deleted messages");
        service->purgeDeletedVoicemails();
    }

    void clientAudio() {
        const auto voicemail = anyVoicemail();
        if (!voicemail) return note("client: no audio to fetch");
        note("client fetches the audio of " + voicemail->getUniqueIdentifier());
        voicemail->fetchAudioAttachments();
    }

    void clientSend() {
        const auto subject = newSubject();
        note("client sends " + subject);
        service->sendVoicemail(false, false, false, false, subject, recording(), toRecipient(), nullptr, nullptr, 0);
    }

    void clientForward() {
        const auto voicemail = anyVoicemail();
        if (!voicemail) return note("client: nothing to forward");
        const auto subject = newSubject();
        const bool spoken = chance(50);
        note("client forwards " + voicemail->getUniqueIdentifier() + " as " + subject +
             (spoken ? " with a recording" : ""));
        service->forwardVoicemail(voicemail, false, false, false, false, subject, spoken ? recording() : nullptr,
                                  toRecipient(), nullptr, nullptr);
    }

    void clientSearch() {
        static const char* const terms[] = {"Bob", "ali", "Carol", "x"};
        const char* term = terms[pick(4)];
        note(std::string("client searches for ") + term);
        service->search(term, 1 + pick(5));
    }

    // The user that a change on the server is for: mostly the one signed in.
    int serverUser() { return chance(80) ? user_ : 1 - user_; }

    void serverNew() {
        const int user = serverUser();
        const bool muted = chance(30);
        const auto id = addServerMessage(user, muted);
        note(std::string("server: new message ") + id + " for " + alias(user) + (muted ? ", unannounced" : ""));
    }

    void serverRead() {
        const int user = serverUser();
        const auto message = anyServerMessage(user);
        if (!message) return note("server: nothing to mark read");
        const bool muted = chance(30);
        note("server marks " + message->id + (message->read ? " unread" : " read") + (muted ? ", unannounced" : ""));
        server().muteEvents(muted);
        server().markRead(alias(user), message->id, !message->read);
        server().muteEvents(false);
    }

    void serverDelete() {
        const int user = serverUser();
        const auto message = anyServerMessage(user);
        if (!message) return note("server: nothing to delete");
        const bool muted = chance(30);
        note("server deletes " + message->id + (message->folder == devserver::Folder::Deleted ? " for good" : "") +
             (muted ? ", unannounced" : ""));
        server().muteEvents(muted);
        server().deleteMessage(alias(user), message->id);
        server().muteEvents(false);
    }

    void serverUndelete() {
        const int user = serverUser();
        const auto message = anyServerMessage(user, devserver::Folder::Deleted);
        if (!message) return note("server: nothing to undelete");
        const bool muted = chance(30);
        note("server undeletes " + message->id + (muted ? ", unannounced" : ""));
        server().muteEvents(muted);
        server().undeleteMessage(alias(user), message->id);
        server().muteEvents(false);
    }

    void serverEmpty() {
        const int user = serverUser();
        note(std::string("server empties the deleted folder of ") + alias(user));
        server().emptyDeleted(alias(user));
    }

    static constexpr const char* kMethods[] = {"GET", "PUT", "POST", "DELETE"};
    static constexpr const char* kPaths[] = {
        "/vmrest/",        "/vmrest/messages",  "/vmrest/mailbox",          "/vmrest/user",
        "/vmrest/version", "/vmrest/messages/", "/vmrest/broadcastmessages"};

    void refuse() {
        const char* method = kMethods[pick(4)];
        const char* path = kPaths[pick(7)];
        const int status = std::vector<int>{500, 502, 503, 504}[static_cast<std::size_t>(pick(4))];
        const int times = 1 + pick(3);
        note("server answers " + std::to_string(status) + " to " + std::to_string(times) + " " + method + " " + path);
        server().rest().addFault(method, path, devserver::Fault::respond(status), times);
    }

    void breakConnection() {
        const char* method = kMethods[pick(4)];
        const char* path = kPaths[pick(7)];
        const int times = 1 + pick(2);
        switch (pick(3)) {
            case 0:
                note("server drops " + std::to_string(times) + " " + method + " " + path);
                server().rest().addFault(method, path, devserver::Fault::drop(), times);
                break;
            case 1:
                note("server handles and then drops " + std::to_string(times) + " " + method + " " + path);
                server().rest().addFault(method, path, devserver::Fault::dropAfterHandling(), times);
                break;
            default: {
                const auto bytes = static_cast<std::size_t>(pick(3000));
                note("server cuts " + std::to_string(times) + " " + method + " " + path + " after " +
                     std::to_string(bytes) + " bytes");
                server().rest().addFault(method, path, devserver::Fault::cutBody(bytes), times);
                break;
            }
        }
    }

    void stall() {
        const char* method = kMethods[pick(3)];
        const char* path = kPaths[pick(7)];
        auto& listener = anyListener();
        stallSteps_ = 1 + pick(3);
        note(std::string("server holds the next ") + method + " " +
             (&listener == &server().rest() ? path : "notification request") + " for " + std::to_string(stallSteps_) +
             " steps");
        if (&listener == &server().rest())
            listener.addFault(method, path, devserver::Fault::stall());
        else
            listener.addFault("POST", "/vmevents/", devserver::Fault::stall());
    }

    void notificationFault() {
        switch (pick(3)) {
            case 0:
                note("server forgets its notification clients");
                server().dropCometdClients();
                break;
            case 1:
                note("server drops the next notification request");
                server().cometdSecure().addFault("POST", "/vmevents/", devserver::Fault::drop());
                break;
            default:
                note("server answers 500 to the next notification request");
                server().cometdSecure().addFault("POST", "/vmevents/", devserver::Fault::respond(500));
                break;
        }
    }

    void restartServer() {
        note("server restarts");
        ASSERT_TRUE(server().restart());
    }

    void sleepOrWake() {
        suspended_ = !suspended_;
        note(suspended_ ? "the machine sleeps" : "the machine wakes");
        SystemMonitorControl::raisePowerEvent(suspended_ ? Power::PowerSuspend : Power::PowerResume);
    }

    void background() {
        background_ = !background_;
        note(background_ ? "the client goes to the background" : "the client comes back");
        SystemMonitorControl::raiseAppEvent(background_ ? App::EnteringBackground : App::LeavingBackground);
    }

    void networkChange() {
        switch (pick(3)) {
            case 0:
                visibility_ = 1 - visibility_;
                note("the network's visibility changes to " + std::to_string(visibility_));
                edge->getNetworkSensingNotifier()->notify({"VisibilityChanged", visibility_});
                break;
            case 1:
                note("every network interface goes down");
                edge->getNetworkSensingNotifier()->notify({"AllIpInterfaceDown", visibility_});
                break;
            default:
                note("a network interface changes");
                edge->getNetworkSensingNotifier()->notify({"IpInterfaceChanged", visibility_});
                break;
        }
    }

    void switchUser() {
        user_ = 1 - user_;
        note(std::string("the client signs in as ") + alias(user_));
        auto values = *credentials;
        values.username = alias(user_);
        values.password = zyn::SecureString(kUsers[user_].password);
        FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, values);
        FrameworkControl::setUsername(*factory, kVoicemailFeatureSet, alias(user_));
    }

    void reset() {
        note("the client resets its data");
        returnsPromptly("resetting the data", [&] { FrameworkControl::resetData(*factory, 0); });
    }

    void stopOrStart() {
        if (stopped_) {
            note("the framework starts the feature set");
            stopped_ = false;
            ASSERT_NO_FATAL_FAILURE(startFeatureSet());
            ASSERT_NO_FATAL_FAILURE(init());
            return;
        }
        note("the framework stops the feature set");
        stopped_ = true;
        returnsPromptly("stopping the feature set",
                        [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
    }

    void reconnect() {
        const int signOutFirst = pick(2);
        note("the client asks to reconnect" + std::string(signOutFirst ? ", signing out first" : ""));
        service->reconnectOnDemand(signOutFirst);
    }

    // Lets the client sign in, as far as the faults still waiting allow, and fetch the mailbox.
    void awaitSignIn() {
        if (stopped_ || suspended_ || background_) return note("the client cannot sign in now");
        const bool done = test::waitUntil(
            [&] {
                if (signedIn()) return true;
                zyn::ClockControl::advance(1s);
                return false;
            },
            kSignInPatience);
        settleUnlessHeld();
        note(done ? "the client is signed in" : "the client did not sign in");
    }

    void passTime() {
        const auto seconds = std::chrono::seconds(1 + pick(120));
        note("time passes: " + std::to_string(seconds.count()) + " s");
        zyn::ClockControl::advance(seconds);
        settleUnlessHeld();
    }

    // ---- The end ----

    void endFaultsAndSignInAfresh() {
        note("the faults end; the client signs in afresh as " + std::string(alias(user_)));
        for (auto* listener : {&server().rest(), &server().cometdSecure(), &server().cometdPlain()}) {
            listener->clearFaults();
            listener->releaseStalled();
        }
        server().muteEvents(false);
        if (suspended_) SystemMonitorControl::raisePowerEvent(Power::PowerResume);
        if (background_) SystemMonitorControl::raiseAppEvent(App::LeavingBackground);
        suspended_ = background_ = false;
        settle();
        if (!stopped_) {
            returnsPromptly("stopping the feature set",
                            [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
        }
        settle();
        const auto signIns = [&] {
            const auto results = recorder->registerResults();
            return std::count(results.begin(), results.end(), VoicemailErrorEnum::NoError);
        };
        const auto before = signIns();
        ASSERT_NO_FATAL_FAILURE(startFeatureSet());
        ASSERT_NO_FATAL_FAILURE(init());
        stopped_ = false;
        ASSERT_TRUE(test::advanceUntil([&] {
            return signIns() > before && service->getRegisterResult() == VoicemailErrorEnum::NoError;
        })) << "no fresh sign-in; register result "
            << service->getRegisterResult() << recorder->dump();
        learnOwners();
    }

    // What the client shows against what the server holds: "m1 read" and the like, one line per difference.
    std::vector<std::string> differences() {
        std::vector<std::string> found;
        const auto shown = voicemailIds();
        const auto held = serverIds(alias(user_));
        for (const auto& id : held)
            if (!shown.contains(id)) found.push_back("not shown: " + id);
        for (const auto& id : shown)
            if (!held.contains(id)) found.push_back("shown, not on the server: " + id);
        const auto listed = recorder->listedVoicemails();
        if (listed != shown) found.push_back("the list changes describe another list than the service's");
        for (const auto& id : shown) {
            const auto message = serverMessage(id, alias(user_));
            const auto voicemail = this->voicemail(id);
            if (!message || !voicemail) continue;
            if (voicemail->getRead() != message->read)
                found.push_back(id + (message->read ? " is read on the server" : " is unread on the server"));
            const bool deleted = message->folder == devserver::Folder::Deleted;
            if (voicemail->getDeleted() != deleted)
                found.push_back(id + (deleted ? " is deleted on the server" : " is not deleted on the server"));
        }
        if (counts() != serverCounts(alias(user_))) {
            std::ostringstream text;
            text << "counts " << counts() << ", on the server " << serverCounts(alias(user_));
            found.push_back(text.str());
        }
        if (!service->getOutgoing()->empty()) found.push_back("Outgoing holds a composition");
        return found;
    }

    void checkAgainstTheServer() {
        const auto joined = [](const std::vector<std::string>& lines) {
            std::string text;
            for (const auto& line : lines) text += "\n  " + line;
            return text;
        };
        if (!test::waitUntil([&] { return differences().empty(); })) {
            settle();
            const auto found = differences();
            EXPECT_TRUE(found.empty()) << "after the fresh sign-in as " << alias(user_) << ":" << joined(found)
                                       << recorder->dump();
        }
        EXPECT_TRUE(recorder->listFaults().empty()) << recorder->dump();

        // Each composition passed through Outgoing once; each reported sent arrived once, and none twice.
        settle();
        const auto history = outgoingHistory(recorder->linesOf("Outgoing"));
        int sentCount = 0;
        const auto recipient = server().mailbox(kRecipient);
        std::map<std::string, int> arrived;
        for (const auto* folder : {&recipient.inbox, &recipient.deleted})
            for (const auto& message : *folder) ++arrived[message.subject];
        for (int number = 1; number <= compositions_; ++number) {
            const std::string subject = "Model-" + std::to_string(seed_) + "-" + std::to_string(number);
            const int added = history.added.contains(subject) ? history.added.at(subject) : 0;
            const auto removed =
                history.removed.contains(subject) ? history.removed.at(subject) : std::vector<std::string>{};
            EXPECT_LE(added, 1) << subject << recorder->dump();
            EXPECT_EQ(removed.size(), static_cast<std::size_t>(added)) << subject << recorder->dump();
            const bool sent = std::count(removed.begin(), removed.end(), "sent") > 0;
            sentCount += sent;
            EXPECT_LE(arrived[subject], 1) << subject << " arrived " << arrived[subject] << " times";
            if (sent) {
                EXPECT_EQ(arrived[subject], 1) << subject << " was reported sent";
            }
        }

        // The audio of every message shown is the server's, byte for byte, whether cached or fetched now. A request
        // that the client sent before the fresh sign-in may still reach the server after the list matched (an
        // expunge on its way, say), so a message may leave the server now; the client then drops it as announced.
        const auto list = service->getVoicemails();
        ASSERT_TRUE(list);
        const auto leftBoth = [&](const std::string& id) {
            return !serverMessage(id, alias(user_)) && !voicemailIds().contains(id);
        };
        int cached = 0;
        for (const auto& voicemail : *list) {
            const auto id = voicemail->getUniqueIdentifier();
            const auto message = serverMessage(id, alias(user_));
            if (!message) {
                EXPECT_TRUE(test::waitUntil([&] { return leftBoth(id); }))
                    << id << " left the server and is still shown" << recorder->dump();
                continue;
            }
            cached += voicemail->getAudioAttachmentsCount() > 0;
            const auto done = std::make_shared<std::atomic<int>>(0);
            const auto connection = voicemail->getVoicemailNotifiers()->getAttachmentsStateNotifier()->connect(
                [done, weak = std::weak_ptr<Voicemail>(voicemail)] {
                    const auto held = weak.lock();
                    const auto state = held ? held->getAttachmentsState() : AttachmentsStateEnum::Undefined;
                    if (state == AttachmentsStateEnum::Fetched || state == AttachmentsStateEnum::FetchFailed) ++*done;
                });
            voicemail->fetchAudioAttachments();
            const bool answered = test::waitUntil([&] { return *done > 0 || leftBoth(id); });
            if (const auto live = connection.lock()) live->disconnect();
            ASSERT_TRUE(answered) << "the audio of " << id << " was not fetched" << recorder->dump();
        }
        // Once every fetch and the prefetch of the fresh sign-in have ended, each message holds the server's audio.
        const auto unlike = [&] {
            std::string found;
            for (const auto& voicemail : *list) {
                const auto id = voicemail->getUniqueIdentifier();
                const auto message = serverMessage(id, alias(user_));
                const auto audio = audioOf(voicemail);
                if (voicemail->getAttachmentsState() == AttachmentsStateEnum::Fetched && message &&
                    audio == audioOf(*message))
                    continue;
                if (leftBoth(id)) continue;
                found += "\n  " + id + ": state " + std::to_string(voicemail->getAttachmentsState()) + ",";
                for (const auto& part : audio) found += " " + std::to_string(part.size());
                found += " bytes; on the server " + std::to_string(message ? audioOf(*message).size() : 0) + " parts";
            }
            return found;
        };
        if (!test::waitUntil([&] { return unlike().empty(); })) {
            settle();
            const auto found = unlike();
            EXPECT_TRUE(found.empty()) << "audio that is not the server's:" << found;
        }
        std::printf(
            "model run: seed %u ends with %zu messages shown, %d of them with cached audio, and %d of %d "
            "compositions reported sent\n",
            seed_, list->size(), cached, sentCount, compositions_);
    }

    // ---- Whose messages ----

    void learnOwners() {
        for (int user = 0; user < 2; ++user)
            for (const auto& id : serverIds(alias(user))) owners_.try_emplace(id, user);
    }

    // The client never listed messages of both users at once, nor, once a user's sign-in had told it who is signed
    // in, another user's messages.
    void checkOwners() {
        learnOwners();
        for (const auto& shown : watch_->take()) {
            std::set<int> owners;
            std::string text;
            for (const auto& id : shown.ids) {
                const auto owner = owners_.find(id);
                if (owner != owners_.end()) owners.insert(owner->second);
                text += " " + id + (owner != owners_.end() ? std::string("(") + alias(owner->second) + ")" : "");
            }
            ASSERT_LE(owners.size(), 1u) << "the client listed the messages of both users at once:" << text;
            int signedIn = -1;
            for (int user = 0; user < 2; ++user)
                if (shown.user == kUsers[user].displayName) signedIn = user;
            if (signedIn < 0 || owners.empty()) continue;
            ASSERT_EQ(*owners.begin(), signedIn)
                << "signed in as " << shown.user << ", the client listed another user's messages:" << text
                << recorder->dump();
        }
    }

    const unsigned seed_;
    std::mt19937 random_;
    const int steps_ = environmentNumber(kStepsVariable, kDefaultSteps);
    int step_ = 0;
    std::vector<std::string> log_;
    int user_ = 0;  // whose credentials the client holds
    bool stopped_ = false;
    bool suspended_ = false;
    bool background_ = false;
    int visibility_ = 0;
    int stallSteps_ = 0;  // until the held requests are answered
    int messages_ = 0;
    int compositions_ = 0;
    std::map<std::string, int> owners_;  // message id to user
    const std::shared_ptr<ListWatch> watch_ = std::make_shared<ListWatch>(std::weak_ptr<VoicemailService>());
};

// Only in the process that the run made for one seed.
[[maybe_unused]] const bool seedRegistered = [] {
    const char* seed = std::getenv(kChildVariable);
    if (seed == nullptr) return false;
    ::testing::RegisterTest("ModelSeed", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            [value = static_cast<unsigned>(std::strtoul(seed, nullptr, 10))]() -> ModuleFixture* {
                                return new SeedRun(value);
                            });
    return true;
}();

// ---- The run of many seeds ----

struct SeedOutcome {
    unsigned seed = 0;
    int status = 0;
    std::chrono::milliseconds took{};
    std::string logFile;
};

std::string tailOf(const std::string& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string text;
    for (std::size_t at = all.size() > lines ? all.size() - lines : 0; at < all.size(); ++at) text += all[at] + "\n";
    return text;
}

// Runs this program for one seed, its output into `logFile`; returns its exit status, or 128 and the signal. A seed
// still running after `limit` hangs, and is ended.
int runSeed(unsigned seed, const std::string& logFile, std::chrono::seconds limit) {
    std::vector<std::string> variables;
    for (char** each = environ; *each; ++each) {
        const std::string variable = *each;
        if (!variable.starts_with(std::string(kChildVariable) + "=")) variables.push_back(variable);
    }
    variables.push_back(std::string(kChildVariable) + "=" + std::to_string(seed));
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=ModelSeed.Run";
    std::vector<char*> arguments{program.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;

    // A seed that hangs is ended, so that one hang does not hold the whole run.
    return test::waitForChild(child, limit);
}

TEST(ModelRun, EndsAsTheServerHoldsAfterARandomRunOfFaults) {
    const char* one = std::getenv(kSeedVariable);
    const char* many = std::getenv(kSeedsVariable);
    const bool chosen = (one && *one) || (many && *many);
    const auto seeds = parseSeeds(one && *one ? one : many && *many ? many : kCiSeeds);
    ASSERT_FALSE(seeds.empty());
    const auto limit = chosen ? kSeedLimit : kCiSeedLimit;
    const int jobs = std::max(1, environmentNumber(kJobsVariable, kCiJobs));
    const test::TempDir logs;

    std::mutex mutex;
    std::size_t next = 0;
    std::vector<SeedOutcome> outcomes;
    const auto started = std::chrono::steady_clock::now();
    const auto worker = [&] {
        for (;;) {
            SeedOutcome outcome;
            {
                std::lock_guard lock(mutex);
                if (next == seeds.size()) return;
                outcome.seed = seeds[next++];
            }
            outcome.logFile = logs / ("seed-" + std::to_string(outcome.seed) + ".log");
            const auto begun = std::chrono::steady_clock::now();
            outcome.status = runSeed(outcome.seed, outcome.logFile, limit);
            outcome.took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
            std::lock_guard lock(mutex);
            outcomes.push_back(outcome);
        }
    };
    std::vector<std::thread> workers;
    for (int job = 0; job < jobs; ++job) workers.emplace_back(worker);
    for (auto& each : workers) each.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    std::sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) { return a.seed < b.seed; });
    std::vector<unsigned> failed;
    std::chrono::milliseconds sum{};
    std::chrono::milliseconds longest{};
    for (const auto& outcome : outcomes) {
        sum += outcome.took;
        longest = std::max(longest, outcome.took);
        if (outcome.status == 0) continue;
        failed.push_back(outcome.seed);
        ADD_FAILURE() << "seed " << outcome.seed << " failed with status " << outcome.status << "; replay it with "
                      << kSeedVariable << "=" << outcome.seed << ". The end of its output:\n"
                      << tailOf(outcome.logFile, 150);
    }
    std::string failedText;
    for (const auto seed : failed) failedText += " " + std::to_string(seed);
    std::printf(
        "model run: %zu seeds, %zu failed%s; %lld ms in all, %lld ms a seed on average, %lld ms at most, "
        "%d at once\n",
        outcomes.size(), failed.size(), failedText.c_str(), static_cast<long long>(took.count()),
        static_cast<long long>(outcomes.empty() ? 0 : sum.count() / static_cast<long long>(outcomes.size())),
        static_cast<long long>(longest.count()), jobs);
}

}  // namespace
}  // namespace e2e
