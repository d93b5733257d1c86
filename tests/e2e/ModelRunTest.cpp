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
#include <optional>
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
#include "services/VoicemailContact.h"
#include "systemmonitor/SystemMonitorControl.h"

extern char** environ;

// The whole module under a seeded random mix of what a client, a server and a machine do: operations of the client,
// changes on the server with and without an announcement, dropped, stalled, cut and refused requests, restarts of
// the server, sleep, the background, network changes, another user, resets, stops and starts, and listings that the
// server answers as they stood when asked while changes and their announcements overtake them. Once the faults end
// the client must show, without signing in again, every change that it made or that was announced to it; once it
// has signed in afresh it must show all that the server holds. Each seed runs in a client process of its own, since
// the module makes its feature set once per process.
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
// The steps that a run whose steps left the feature set stopped takes after it starts the feature set again.
constexpr int kStepsAfterAStart = 10;
// A seed's process that runs longer than this hangs; it is ended and counted as failed. CI's seeds, which run side by
// side, end well inside the test's own time limit, so that a hang there is reported with its seed and its output.
constexpr std::chrono::seconds kSeedLimit{240};
constexpr std::chrono::seconds kCiSeedLimit{90};
// How long a step waits for a sign-in that the faults may yet prevent.
constexpr std::chrono::seconds kSignInPatience{5};
// How long a held listing waits for the listing, for the notification channel, and for the changes made meanwhile to
// get through.
constexpr std::chrono::seconds kChannelPatience{2};
// The folders as the server's paths name them.
constexpr const char* kFolderNames[] = {"inbox", "deleted", "sent"};
// A server up to this version is polled for its deleted folder.
constexpr const char* kOlderServerVersion = "10.0.1.10000-1";

struct Account {
    const char* alias;
    const char* password;
    const char* displayName;  // as the fixture's server has it
};
// The two users that the client signs in as, and the one that they send and forward to, who never signs in.
constexpr Account kUsers[] = {{"alice", "alice-pw", "Alice Archer"}, {"bob", "bob-pw", "Bob Baker"}};
constexpr const char* kRecipient = "carol";

// Whether the condition came true within `patience`, the module's clock moving on by a second between looks.
bool advancedUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    return test::waitUntil(
        [&] {
            if (condition()) return true;
            zyn::ClockControl::advance(std::chrono::seconds(1));
            return false;
        },
        patience);
}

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
        // A server up to 10.4 has its deleted folder polled as well; the polls fall due within a few minutes.
        olderServer_ = chance(50);
        if (olderServer_) server().setVersion("vmrest", kOlderServerVersion);
        deletedPollSeconds_ = 60 + pick(241);
        sentPollSeconds_ = 60 + pick(241);
        config["SetPollingIntervalDeletedVM"] = std::to_string(deletedPollSeconds_);
        config["SetPollingIntervalSentVM"] = std::to_string(sentPollSeconds_);
        // Some messages to begin with, for both users; some read, some deleted.
        for (int user = 0; user < 2; ++user) {
            for (int count = 2 + pick(5); count > 0; --count) addServerMessage(user, false);
        }
    }

    void TestBody() override {
        std::printf("model run: seed %u, %d steps\n", seed_, steps_);
        autoFetchAudio = chance(50);
        note(std::string("the client starts; prefetch ") + (autoFetchAudio ? "on" : "off") + "; the server is " +
             (olderServer_ ? kOlderServerVersion : "newer") + "; polls every " + std::to_string(deletedPollSeconds_) +
             " s (deleted) and " + std::to_string(sentPollSeconds_) + " s (sent)");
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
        // A run that leaves the feature set stopped starts it and takes a few more steps, none of them a stop, so
        // that there is a signed-in client to hold against the server.
        if (stopped_) {
            ASSERT_NO_FATAL_FAILURE(stopOrStart());
            for (const int last = step_ + kStepsAfterAStart; step_ < last && !HasFatalFailure(); ++step_) {
                ASSERT_NO_FATAL_FAILURE(runStep());
                ASSERT_NO_FATAL_FAILURE(checkOwners());
            }
        }
        step_ = 0;
        ASSERT_NO_FATAL_FAILURE(endFaults());
        ASSERT_NO_FATAL_FAILURE(checkConvergence());
        ASSERT_NO_FATAL_FAILURE(checkOwners());
        ASSERT_NO_FATAL_FAILURE(signInAfresh());
        ASSERT_NO_FATAL_FAILURE(checkAgainstTheServer());
        ASSERT_NO_FATAL_FAILURE(checkOwners());
        checkDownloads();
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
            std::printf("MODEL RUN FAILED: seed %u. Replay it with %s=%u. Its steps:\n%s%s", seed_, kSeedVariable,
                        seed_, steps.c_str(), found_.c_str());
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
        notedAt_.push_back(server().rest().requests().size());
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

    std::string nextMessageId(int user) const {
        return std::string(1, alias(user)[0]) + std::to_string(seed_) + "-" + std::to_string(messages_ + 1);
    }

    // Most arrive in the inbox, some in the deleted folder; `folder` chooses.
    std::string addServerMessage(int user, bool muted, std::optional<devserver::Folder> folder = {}) {
        const std::string id = nextMessageId(user);
        ++messages_;
        if (!folder) folder = chance(15) ? devserver::Folder::Deleted : devserver::Folder::Inbox;
        auto message = voiceMessage(id, "Call " + id, chance(30), *folder);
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
            {8, [&] { clientRead(); }},
            {6, [&] { clientDelete(); }},
            {2, [&] { clientPurge(); }},
            {6, [&] { clientAudio(); }},
            {3, [&] { clientSend(); }},
            {2, [&] { clientForward(); }},
            {2, [&] { clientSearch(); }},
            {8, [&] { serverChange(&SeedRun::serverNew); }},
            {5, [&] { serverChange(&SeedRun::serverRead); }},
            {5, [&] { serverChange(&SeedRun::serverDelete); }},
            {2, [&] { serverChange(&SeedRun::serverUndelete); }},
            {1, [&] { serverEmpty(); }},
            {6, [&] { refuse(); }},
            {5, [&] { breakConnection(); }},
            {2, [&] { stall(); }},
            {6, [&] { holdListing(); }},
            {2, [&] { notificationFault(); }},
            {2, [&] { restartServer(); }},
            {2, [&] { sleepOrWake(); }},
            {2, [&] { background(); }},
            {2, [&] { networkChange(); }},
            {2, [&] { switchUser(); }},
            {1, [&] { reset(); }},
            {stopped_ || step_ <= steps_ ? 2 : 0, [&] { stopOrStart(); }},
            {1, [&] { reconnect(); }},
            {6, [&] { passTime(); }},
            {12, [&] { awaitSignIn(); }},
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

    // Whether there was a voicemail to change.
    bool clientRead() {
        const auto voicemail = anyVoicemail();
        if (!voicemail) {
            note("client: nothing to mark read");
            return false;
        }
        const bool read = !voicemail->getRead();
        note("client marks " + voicemail->getUniqueIdentifier() + (read ? " read" : " unread"));
        voicemail->setRead(read);
        return true;
    }

    bool clientDelete() {
        const auto voicemail = anyVoicemail();
        if (!voicemail) {
            note("client: nothing to delete");
            return false;
        }
        const bool deleted = !voicemail->getDeleted();
        note("client " + std::string(deleted ? "deletes " : "undeletes ") + voicemail->getUniqueIdentifier());
        voicemail->setDeleted(deleted);
        return true;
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

    // A change on the server for a user drawn from the seed, with or without its announcement.
    void serverChange(void (SeedRun::*change)(int user, bool muted)) {
        const int user = serverUser();
        const bool muted = chance(30);
        (this->*change)(user, muted);
    }

    void serverNew(int user, bool muted) {
        const auto id = addServerMessage(user, muted);
        note(std::string("server: new message ") + id + " for " + alias(user) + (muted ? ", unannounced" : ""));
    }

    void serverRead(int user, bool muted) {
        const auto message = anyServerMessage(user);
        if (!message) return note("server: nothing to mark read");
        note("server marks " + message->id + (message->read ? " unread" : " read") + (muted ? ", unannounced" : ""));
        server().muteEvents(muted);
        server().markRead(alias(user), message->id, !message->read);
        server().muteEvents(false);
    }

    void serverDelete(int user, bool muted) {
        const auto message = anyServerMessage(user);
        if (!message) return note("server: nothing to delete");
        note("server deletes " + message->id + (message->folder == devserver::Folder::Deleted ? " for good" : "") +
             (muted ? ", unannounced" : ""));
        server().muteEvents(muted);
        server().deleteMessage(alias(user), message->id);
        server().muteEvents(false);
    }

    void serverUndelete(int user, bool muted) {
        const auto message = anyServerMessage(user, devserver::Folder::Deleted);
        if (!message) return note("server: nothing to undelete");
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

    // The longest time until every poll falls due once more.
    std::chrono::seconds pollsDue() const {
        return std::chrono::seconds(std::max(deletedPollSeconds_, sentPollSeconds_) + 5);
    }

    // A folder listing answered as the mailbox stood when it came, while changes on both sides, and their
    // announcements, reach the client before the answer does.
    void holdListing() {
        if (stallSteps_ > 0) return note("server: a held request is still waiting");
        const std::string folder = kFolderNames[pick(3)];
        auto& rest = server().rest();
        rest.addFault("GET", "/vmrest/mailbox/folders/" + folder + "/messages", devserver::Fault::holdAnswer());
        // What has the client list that folder now: a sign-in, a full refresh after a message it could not fetch, or
        // a poll (or a sign-in that time brings on).
        std::chrono::seconds letPass{0};
        bool coming = true;
        switch (pick(3)) {
            case 0:
                note("server holds the next " + folder + " listing; the client asks to reconnect, signing out first");
                service->reconnectOnDemand(1);
                break;
            case 1: {
                const std::string id = nextMessageId(user_);
                note("server holds the next " + folder + " listing; new message " + id + " for " + alias(user_) +
                     ", whose fetch fails once");
                rest.addFault("GET", "/vmrest/messages/" + id, devserver::Fault::respond(500));
                // Without a channel the announcement reaches nobody, and nothing lists.
                coming = !server().listeningCometdClient(alias(user_)).empty();
                addServerMessage(user_, false, devserver::Folder::Inbox);
                break;
            }
            default:
                note("server holds the next " + folder + " listing; time passes until it comes");
                letPass = pollsDue();
                break;
        }
        const bool held = coming && test::waitUntil(
                                        [&] {
                                            if (rest.stalledCount() > 0) return true;
                                            if (letPass.count() > 0) {
                                                zyn::ClockControl::advance(1s);
                                                letPass -= 1s;
                                            }
                                            return false;
                                        },
                                        kChannelPatience);
        if (!held) {
            // The faults still waiting are cleared after this step, as after a stall.
            stallSteps_ = 1;
            return note("no " + folder + " listing came");
        }
        // A sign-in may be bringing the channel up.
        const std::string user = alias(user_);
        const bool listening =
            test::waitUntil([&] { return !server().listeningCometdClient(user).empty(); }, kChannelPatience);
        const std::size_t before = rest.requests().size();
        int clientChanges = 0;
        for (int count = 1 + pick(3); count > 0; --count) {
            switch (pick(6)) {
                case 0:
                    clientChanges += clientRead();
                    break;
                case 1:
                    clientChanges += clientDelete();
                    break;
                case 2:
                    serverRead(user_, false);
                    break;
                case 3:
                    serverDelete(user_, false);
                    break;
                case 4:
                    serverUndelete(user_, false);
                    break;
                default:
                    serverNew(user_, false);
                    break;
            }
        }
        // The client's changes reach the server, and every announcement the client, before the listing's answer;
        // unless the channel is down, or a sign-in waiting for the listing holds the client's changes back.
        const auto changesAnswered = [&] {
            const auto requests = rest.requests();
            int answered = 0;
            for (std::size_t at = before; at < requests.size(); ++at) {
                const auto& request = requests[at];
                answered +=
                    request.path.starts_with("/vmrest/messages/") && request.method != "GET" && request.answeredAt != 0;
            }
            return answered >= clientChanges;
        };
        const bool delivered = test::waitUntil(
            [&] { return changesAnswered() && (!listening || !server().listeningCometdClient(user).empty()); },
            kChannelPatience);
        note(std::string("server answers the held ") + folder + " listing" +
             (delivered ? "" : ", before every change was through"));
        rest.releaseStalled();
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
        handledAtReset_ = server().handledRequests().size();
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

    // Lets the client sign in, as far as the faults still waiting allow, fetch the mailbox and open its channel.
    void awaitSignIn() {
        if (stopped_ || suspended_ || background_) return note("the client cannot sign in now");
        const bool done = advancedUntil([&] { return signedIn(); }, kSignInPatience);
        const bool listening =
            done &&
            test::waitUntil([&] { return !server().listeningCometdClient(alias(user_)).empty(); }, kChannelPatience);
        settleUnlessHeld();
        note(!done       ? "the client did not sign in"
             : listening ? "the client is signed in and listens"
                         : "the client is signed in");
    }

    void passTime() {
        const auto seconds = std::chrono::seconds(1 + pick(120));
        note("time passes: " + std::to_string(seconds.count()) + " s");
        zyn::ClockControl::advance(seconds);
        settleUnlessHeld();
    }

    // ---- The end ----

    void endFaults() {
        note("the faults end");
        for (auto* listener : {&server().rest(), &server().cometdSecure(), &server().cometdPlain()}) {
            listener->clearFaults();
            listener->releaseStalled();
        }
        server().muteEvents(false);
        if (suspended_) SystemMonitorControl::raisePowerEvent(Power::PowerResume);
        if (background_) SystemMonitorControl::raiseAppEvent(App::LeavingBackground);
        suspended_ = background_ = false;
        settle();
    }

    void signInAfresh() {
        note("the client signs in afresh as " + std::string(alias(user_)));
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

    // ---- Convergence without a fresh sign-in ----

    // Which of the signed-in user's messages the client must show as the server holds them, signed in as it is, and
    // which it may not know as they are. A change reaches the client as its own (a change the client made is a change
    // on the server, announced like any other), through its announcement, or through a listing. A sign-in reads the
    // user after the version check and before its first full listing, and nothing else reads the user; a sign-in
    // whose first listing fails signs out again. So the source signed in now has merged a full listing made after
    // the latest read of the user in its session, and its polls make the last listings: a message's state at that
    // read is older than a listing that the source merged. A message is covered when each change of it since then was
    // announced and carried to the notification client that listens now. It is left out
    // - when a change since then was muted, announced while the channel was down, or carried to an earlier
    //   notification client: only a later listing, which may not come, shows it;
    // - when a fetch of the message met a fault: the announcement or the listing that asked for it did not bring it.
    // Messages left out are held against the server after the fresh sign-in.
    struct Coverage {
        std::string listener;     // the notification client that listens now
        std::uint64_t since = 0;  // the last change before the sign-in of the source that listed last
        std::set<std::string> covered;
        std::set<std::string> excluded;
    };

    // `listener` is the notification client that listened when the check began: between two connects of its long poll
    // none listens.
    Coverage coverage(const std::string& listener) {
        Coverage found;
        const std::string user = alias(user_);
        found.listener = listener;
        if (const auto signIn = signInOfTheLastListing()) found.since = signIn->changesBefore;
        std::map<std::string, bool> covered;
        for (const auto& change : server().changes()) {
            if (change.alias != user) continue;
            auto& good = covered.try_emplace(change.messageId, true).first->second;
            if (change.sequence <= found.since) continue;
            const auto& reached = change.deliveredTo;
            if (!change.announced || std::find(reached.begin(), reached.end(), found.listener) == reached.end())
                good = false;
        }
        for (const auto& request : server().rest().requests()) {
            if (request.method != "GET" || !request.fault) continue;
            if (const auto fetched = covered.find(fetchedMessage(request.path)); fetched != covered.end())
                fetched->second = false;
        }
        for (const auto& [id, good] : covered) (good ? found.covered : found.excluded).insert(id);
        return found;
    }

    static bool isFolderListing(const devserver::HandledRequest& request) {
        return request.method == "GET" && request.path.starts_with("/vmrest/mailbox/folders/") &&
               request.path.ends_with("/messages");
    }

    // The read of the user that began the source of the user's last folder listing: the latest in that listing's
    // session before it. Empty when there is none.
    std::optional<devserver::HandledRequest> signInOfTheLastListing() {
        const auto handled = server().handledRequests();
        const std::string user = alias(user_);
        const auto listing = std::find_if(handled.rbegin(), handled.rend(), [&](const auto& request) {
            return request.alias == user && isFolderListing(request);
        });
        if (listing == handled.rend()) return std::nullopt;
        const auto read = std::find_if(listing, handled.rend(), [&](const auto& request) {
            return request.session == listing->session && request.method == "GET" && request.path == "/vmrest/user";
        });
        if (read == handled.rend()) return std::nullopt;
        return *read;
    }

    // The message id of a fetch of one message, "/vmrest/messages/<id>"; empty for any other path.
    static std::string fetchedMessage(const std::string& path) {
        static const std::string kPrefix = "/vmrest/messages/";
        if (!path.starts_with(kPrefix) || path.find('/', kPrefix.size()) != std::string::npos) return {};
        std::string id;
        for (std::size_t at = kPrefix.size(); at < path.size(); ++at) {
            if (path[at] == '%' && at + 2 < path.size()) {
                id += static_cast<char>(std::stoi(path.substr(at + 1, 2), nullptr, 16));
                at += 2;
            } else {
                id += path[at];
            }
        }
        return id;
    }

    // The covered messages as the client shows them against the server, and the counts, which the client's messages
    // left out add to as it shows them.
    std::vector<std::string> convergenceDifferences(const Coverage& coverage) {
        std::vector<std::string> found;
        const auto mailbox = server().mailbox(alias(user_));
        const auto list = service->getVoicemails();
        std::map<std::string, std::shared_ptr<Voicemail>> shown;
        if (list)
            for (const auto& voicemail : *list)
                if (voicemail) shown[voicemail->getUniqueIdentifier()] = voicemail;
        Counts expected;
        const auto count = [&](bool read, bool deleted) {
            ++expected.total;
            expected.deleted += deleted;
            expected.unread += !read && !deleted;
        };
        for (const auto& id : coverage.covered) {
            const auto* message = mailbox.find(id);
            const auto voicemail = shown.find(id);
            const bool isShown = voicemail != shown.end();
            if (message) count(message->read, message->folder == devserver::Folder::Deleted);
            if (message && !isShown) found.push_back("not shown: " + id);
            if (!message && isShown) found.push_back("shown, not on the server: " + id);
            if (!message || !isShown) continue;
            if (voicemail->second->getRead() != message->read)
                found.push_back(id + (message->read ? " is read on the server" : " is unread on the server"));
            const bool deleted = message->folder == devserver::Folder::Deleted;
            if (voicemail->second->getDeleted() != deleted)
                found.push_back(id + (deleted ? " is deleted on the server" : " is not deleted on the server"));
        }
        for (const auto& [id, voicemail] : shown)
            if (!coverage.covered.contains(id)) count(voicemail->getRead(), voicemail->getDeleted());
        if (counts() != expected) {
            std::ostringstream text;
            text << "counts " << counts() << ", expected " << expected;
            found.push_back(text.str());
        }
        std::set<std::string> ids;
        for (const auto& [id, voicemail] : shown) ids.insert(id);
        if (recorder->listedVoicemails() != ids)
            found.push_back("the list changes describe another list than the service's");
        return found;
    }

    // What the server did to the messages that a difference names, and the listings since the sign-in.
    std::string convergenceTrace(const Coverage& coverage, const std::vector<std::string>& found) {
        const std::string user = alias(user_);
        std::ostringstream text;
        text << "\nThe notification client listening: " << coverage.listener << "; changes after " << coverage.since
             << " count.\nThe listings since:";
        for (const auto& request : server().handledRequests())
            if (request.alias == user && isFolderListing(request) && request.changesBefore > coverage.since)
                text << " " << request.path.substr(std::string("/vmrest/mailbox/folders/").size()) << " after "
                     << request.changesBefore << ",";
        const auto names = [](const std::string& line, const std::string& id) {
            std::istringstream words(line);
            for (std::string word; words >> word;)
                if (word == id) return true;
            return false;
        };
        for (const auto& id : coverage.covered) {
            if (std::none_of(found.begin(), found.end(), [&](const auto& line) { return names(line, id); })) continue;
            text << "\n  " << id << ":";
            for (const auto& change : server().changes()) {
                if (change.alias != user || change.messageId != id) continue;
                text << " " << change.sequence << " " << (change.type.empty() ? "(none)" : change.type)
                     << (change.announced ? "" : " muted") << " to";
                for (const auto& client : change.deliveredTo) text << " " << client;
                text << ";";
            }
        }
        return text.str();
    }

    // Every request that the server took up has been answered.
    bool restIdle() {
        const auto requests = server().rest().requests();
        return std::all_of(requests.begin(), requests.end(),
                           [](const auto& request) { return request.answeredAt > 0; });
    }

    // Once the faults end and the channel listens again, with the events delivered and every poll that falls due run
    // on the module's clock, before any stop, start or reconnect: the covered messages as the server holds them.
    void checkConvergence() {
        const std::string user = alias(user_);
        const auto notChecked = [&](const std::string& why) {
            note("no convergence check: " + why);
            std::printf("model run: seed %u converges without a fresh sign-in: not checked, %s\n", seed_, why.c_str());
        };
        if (stopped_) return notChecked("the feature set is stopped");
        note("the client converges without a fresh sign-in as " + user);
        const auto signedInAs = [&] {
            const auto info = service->getUserInfo();
            return signedIn() && info && info->getDisplayName() == kUsers[user_].displayName;
        };
        // A data reset lets the sources go; the register result stays as it was until a sign-in.
        const auto signedInSinceReset = [&] {
            const auto handled = server().handledRequests();
            return std::any_of(
                handled.begin() + static_cast<std::ptrdiff_t>(handledAtReset_), handled.end(),
                [&](const auto& request) { return request.alias == user && request.path == "/vmrest/user"; });
        };
        // The notification client that listens is the signed-in source's only if it handshook after that sign-in.
        const auto freshListener = [&] {
            const auto signIn = signInOfTheLastListing();
            const std::string listener = server().listeningCometdClient(user);
            if (!signIn || listener.empty() || server().cometdHandshake(listener) <= signIn->handshakesBefore)
                return std::string();
            return listener;
        };
        if (!advancedUntil([&] { return signedInAs() && signedInSinceReset() && !freshListener().empty(); },
                           2 * kSignInPatience))
            return notChecked(!signedInAs()           ? "the client is not signed in"
                              : !signedInSinceReset() ? "no sign-in since the data reset"
                                                      : "the notification channel is not up");
        const auto listings = [&] {
            const auto handled = server().handledRequests();
            return std::count_if(handled.begin(), handled.end(), &SeedRun::isFolderListing);
        };
        const auto listed = listings();
        for (auto passed = 0s; passed < pollsDue(); passed += 1s) zyn::ClockControl::advance(1s);
        // The polls are made on the voicemail pool after their ticks; each lists a folder.
        (void)test::waitUntil([&] { return listings() > listed; }, kChannelPatience);
        settle();
        std::string listener;
        if (!test::waitUntil([&] {
                listener = freshListener();
                return restIdle() && !listener.empty();
            }))
            return notChecked(restIdle() ? "the notification channel is not up" : "a request is not answered");
        Coverage covered;
        std::vector<std::string> found;
        if (!test::waitUntil([&] {
                covered = coverage(listener);
                found = convergenceDifferences(covered);
                return found.empty();
            })) {
            settle();
            covered = coverage(listener);
            found = convergenceDifferences(covered);
        }
        std::string lines;
        for (const auto& line : found) lines += "\n  " + line;
        if (!found.empty()) found_ += "Without a fresh sign-in:" + lines + convergenceTrace(covered, found) + "\n";
        EXPECT_TRUE(found.empty()) << "signed in as " << user << " without a fresh sign-in, of "
                                   << covered.covered.size() << " messages covered:" << lines
                                   << convergenceTrace(covered, found) << recorder->dump();
        std::printf("model run: seed %u converges without a fresh sign-in: %zu messages covered, %zu excluded\n", seed_,
                    covered.covered.size(), covered.excluded.size());
    }

    // The step noted last before the request at that place of the REST log came.
    std::string stepOfRequest(std::size_t place) const {
        std::string step = "the start";
        for (std::size_t at = 0; at < notedAt_.size() && at < log_.size(); ++at)
            if (notedAt_[at] <= place) step = log_[at];
        return step;
    }

    // Each recording is downloaded at most once at a time: no download of an attachment came while another of the
    // same attachment was being served, unless a sign-in came between them (a stop gives up the requests on their
    // way, and the next sign-in asks again).
    void checkDownloads() {
        const auto requests = server().rest().requests();
        std::map<std::string, std::vector<std::size_t>> downloads;
        std::vector<std::size_t> signIns;
        for (std::size_t at = 0; at < requests.size(); ++at) {
            const auto& request = requests[at];
            if (request.method != "GET") continue;
            if (request.path == "/vmrest/version") signIns.push_back(at);
            if (request.path.starts_with("/vmrest/messages/") &&
                request.path.find("/attachments/") != std::string::npos)
                downloads[request.path].push_back(at);
        }
        std::size_t total = 0;
        std::size_t most = 0;
        std::string overlaps;
        for (const auto& [path, places] : downloads) {
            total += places.size();
            most = std::max(most, places.size());
            for (std::size_t first = 0; first < places.size(); ++first) {
                const std::size_t answered = requests[places[first]].answeredAt;
                for (std::size_t second = first + 1; second < places.size(); ++second) {
                    if (answered != 0 && places[second] >= answered) break;
                    const auto signIn = std::upper_bound(signIns.begin(), signIns.end(), places[first]);
                    if (signIn != signIns.end() && *signIn < places[second]) continue;
                    overlaps += "\n  " + path + ": request " + std::to_string(places[second]) + " came while request " +
                                std::to_string(places[first]) + " was being served, after \"" +
                                stepOfRequest(places[second]) + "\"; between them:";
                    for (std::size_t at = places[first] + 1; at < places[second]; ++at)
                        overlaps += " " + requests[at].method + " " + requests[at].path + ";";
                }
            }
        }
        if (!overlaps.empty()) found_ += "Downloaded twice at once:" + overlaps + "\n";
        EXPECT_TRUE(overlaps.empty()) << "a recording was downloaded twice at once:" << overlaps;
        std::printf("model run: seed %u downloads %zu times, %zu recordings, one of them %zu times\n", seed_, total,
                    downloads.size(), most);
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
    std::string found_;                 // what the checks found, repeated after the steps when the seed fails
    std::vector<std::size_t> notedAt_;  // for each line of log_, how many REST requests had come by then
    std::size_t handledAtReset_ = 0;    // how many requests the server had handled at the last data reset
    int user_ = 0;                      // whose credentials the client holds
    bool stopped_ = false;
    bool suspended_ = false;
    bool background_ = false;
    int visibility_ = 0;
    int stallSteps_ = 0;  // until the held requests are answered
    bool olderServer_ = false;
    int deletedPollSeconds_ = 0;
    int sentPollSeconds_ = 0;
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
    // What each seed's check without a fresh sign-in covered, from its output.
    int checked = 0;
    std::size_t covered = 0;
    std::size_t excluded = 0;
    std::map<std::string, int> unchecked;
    for (const auto& outcome : outcomes) {
        std::ifstream in(outcome.logFile);
        const std::string prefix =
            "model run: seed " + std::to_string(outcome.seed) + " converges without a fresh sign-in: ";
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with(prefix)) continue;
            std::size_t coveredHere = 0;
            std::size_t excludedHere = 0;
            if (std::sscanf(line.c_str() + prefix.size(), "%zu messages covered, %zu excluded", &coveredHere,
                            &excludedHere) == 2) {
                ++checked;
                covered += coveredHere;
                excluded += excludedHere;
            } else {
                ++unchecked[line.substr(prefix.size())];
            }
        }
    }
    std::string uncheckedText;
    for (const auto& [why, count] : unchecked) uncheckedText += "; " + std::to_string(count) + " " + why;
    std::printf(
        "model run: the check without a fresh sign-in ran in %d of %zu seeds, covering %.1f messages a seed and "
        "leaving out %.1f%s\n",
        checked, outcomes.size(), checked ? static_cast<double>(covered) / checked : 0.0,
        checked ? static_cast<double>(excluded) / checked : 0.0, uncheckedText.c_str());
    std::printf(
        "model run: %zu seeds, %zu failed%s; %lld ms in all, %lld ms a seed on average, %lld ms at most, "
        "%d at once\n",
        outcomes.size(), failed.size(), failedText.c_str(), static_cast<long long>(took.count()),
        static_cast<long long>(outcomes.empty() ? 0 : sum.count() / static_cast<long long>(outcomes.size())),
        static_cast<long long>(longest.count()), jobs);
}

}  // namespace
}  // namespace e2e
