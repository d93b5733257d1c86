#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ModuleFixture.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"

// The client killed at any moment of a first sign-in and of its audio writes. The killed client runs in a process
// of its own, which the test ends with SIGKILL at a moment drawn from a seed: once the server has seen the k-th
// request of the run, then at times once the store is next seen writing, then a drawn number of microseconds; or
// anywhere in the time that a whole run takes. Another process then starts the client anew on what the killed one
// left: it signs in, lists the server's mailbox, and gets the server's audio byte for byte, whether the store or the
// server serves it.
namespace e2e {
namespace {

using namespace ZynUnified;
using Clock = std::chrono::steady_clock;

// Kills in a plain run; VOICEMAIL_KILLS asks for more (the long run of docs/testing.md), VOICEMAIL_KILL_SEED for
// the seeds from a given one on.
constexpr int kDefaultKills = 3;
// Longest wait after the moment's request, in microseconds: about the time between two requests of a run.
constexpr int kMaxDelayMicroseconds = 4000;
// Longest wait after the store was seen writing: a row's write and its commit.
constexpr int kMaxWriteDelayMicroseconds = 400;

constexpr const char* kPrefetchVariable = "VOICEMAIL_KILL_PREFETCH";
constexpr const char* kExpectedVariable = "VOICEMAIL_KILL_EXPECTED";
// The moment of the kill, for the next start's failure messages.
constexpr const char* kMomentVariable = "VOICEMAIL_KILL_MOMENT";
// Written by the killed client once it has shown the mailbox and holds every message's audio.
constexpr const char* kDoneFile = "killed-client-done";

// The mailbox: audio of several lengths, so that downloads and the store's audio rows take time worth hitting.
struct Stored {
    const char* id;
    const char* subject;
    int seconds;
    bool read;
    devserver::Folder folder;
};
constexpr Stored kMailbox[] = {
    {"m1", "Morning call", 14, false, devserver::Folder::Inbox},
    {"m2", "Heard call", 3, true, devserver::Folder::Inbox},
    {"m3", "Long call", 24, false, devserver::Folder::Inbox},
    {"m4", "Deleted call", 6, true, devserver::Folder::Deleted},
    {"m5", "Short call", 1, false, devserver::Folder::Inbox},
    {"m6", "Sent call", 9, true, devserver::Folder::Sent},
};

devserver::Message messageOf(const Stored& stored) {
    auto message = devserver::voiceMessage(stored.subject, {"Carol Caller", "carol@outside.test"},
                                           std::chrono::seconds(stored.seconds));
    message.id = stored.id;
    message.read = stored.read;
    message.folder = stored.folder;
    return message;
}

std::string serverAudio(const std::string& id) {
    for (const auto& stored : kMailbox) {
        if (id != stored.id) continue;
        for (const auto& attachment : messageOf(stored).attachments)
            if (attachment.contentType == "audio/wav") return attachment.data;
    }
    return {};
}

std::set<std::string> mailboxIds() {
    std::set<std::string> ids;
    for (const auto& stored : kMailbox) ids.insert(stored.id);
    return ids;
}

std::string bytesOf(const std::shared_ptr<VoicemailAttachment>& attachment) {
    const auto data = attachment ? attachment->getData() : nullptr;
    if (!data || !data->getBytes()) return {};
    return std::string(static_cast<const char*>(data->getBytes()), data->getSize());
}

int numberFrom(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// Asks for every message's audio, and waits until the client holds it; false when it does not in time.
[[nodiscard]] bool fetchEveryAudio(const std::function<std::shared_ptr<Voicemail>(const std::string&)>& find) {
    for (const auto& stored : kMailbox)
        if (const auto held = find(stored.id)) held->fetchAudioAttachments();
    return test::waitUntil([&] {
        for (const auto& stored : kMailbox) {
            const auto held = find(stored.id);
            if (!held || held->getAttachmentsState() != AttachmentsStateEnum::Fetched) return false;
        }
        return true;
    });
}

// ---- The processes of one kill ----

// The client that is killed: a first sign-in, then every message's audio asked for, with or without the prefetch.
// Once done it waits to be killed.
class KilledClient : public ModuleFixture {
public:
    void TestBody() override {
        const char* prefetch = std::getenv(kPrefetchVariable);
        autoFetchAudio = prefetch && std::string(prefetch) == "1";
        ASSERT_NO_FATAL_FAILURE(startModule());
        ASSERT_TRUE(waitForVoicemails(mailboxIds())) << recorder->dump();
        ASSERT_TRUE(fetchEveryAudio([&](const std::string& id) { return voicemail(id); })) << recorder->dump();
        std::ofstream(dataDirectory() + "/" + kDoneFile) << "done\n";
        // The test kills this process now; should it not, the process ends by itself.
        (void)test::waitUntil([] { return false; });
    }
};
[[maybe_unused]] const bool killedRegistered = registerSecondStart<KilledClient>("KilledClient");

// The next start, on what the killed client left.
class StartAfterKill : public ModuleFixture {
public:
    void TestBody() override {
        // "<id> <id> ...;<unread> <total> <deleted>": the server's mailbox when the client was killed.
        const char* moment = std::getenv(kMomentVariable);
        SCOPED_TRACE(std::string("the client was killed ") + (moment ? moment : "at no known moment"));
        const char* text = std::getenv(kExpectedVariable);
        ASSERT_NE(text, nullptr);
        const std::string expected = text;
        std::istringstream idsIn(expected.substr(0, expected.find(';')));
        std::set<std::string> ids;
        for (std::string id; idsIn >> id;) ids.insert(id);
        std::istringstream countsIn(expected.substr(expected.find(';') + 1));
        Counts serverCounts;
        countsIn >> serverCounts.unread >> serverCounts.total >> serverCounts.deleted;

        ASSERT_NO_FATAL_FAILURE(startModule());
        ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
        ASSERT_TRUE(waitForVoicemails(ids)) << recorder->dump();
        EXPECT_TRUE(waitForCounts(serverCounts)) << counts() << recorder->dump();
        // What the killed client stored is served from the store, the rest from the server: all of it whole.
        ASSERT_TRUE(fetchEveryAudio([&](const std::string& id) { return voicemail(id); })) << recorder->dump();
        for (const auto& id : ids) {
            const auto attachments = voicemail(id)->getAttachments();
            ASSERT_TRUE(attachments && attachments->size() == 1) << id;
            const std::string bytes = bytesOf(attachments->front());
            EXPECT_TRUE(bytes == serverAudio(id))
                << id << ": " << bytes.size() << " bytes, the server's " << serverAudio(id).size();
        }
    }
};
[[maybe_unused]] const bool startRegistered = registerSecondStart<StartAfterKill>("StartAfterKill");

// ---- The killer ----

// When one client is killed, drawn from its seed.
struct Moment {
    std::uint64_t seed = 0;
    int request = 0;            // once the server has seen this many requests of the run
    bool atStoreWrite = false;  // then once the store is seen writing (its journal exists)
    int delayMicroseconds = 0;  // then this long
    bool prefetch = false;      // the killed client prefetches audio
};

std::string describe(const std::optional<Moment>& moment) {
    if (!moment) return "once done";
    return "seed " + std::to_string(moment->seed) + ": after request " + std::to_string(moment->request) +
           (moment->atStoreWrite ? ", at a store write" : "") + ", +" + std::to_string(moment->delayMicroseconds) +
           " us" + (moment->prefetch ? ", prefetch on" : "");
}

// A third of the moments fall at a drawn request, a third at a store write after it, and a third anywhere in the
// run, reckoned from its first request.
Moment draw(std::uint64_t seed, int requestsOfARun, int microsecondsOfARun) {
    std::mt19937_64 random(seed);
    const auto upTo = [&](int last) { return std::uniform_int_distribution<int>(0, std::max(0, last))(random); };
    Moment moment;
    moment.seed = seed;
    moment.prefetch = upTo(1) == 1;
    switch (upTo(2)) {
        case 0:
            moment.request = 1 + upTo(requestsOfARun - 1);
            moment.delayMicroseconds = upTo(kMaxDelayMicroseconds);
            break;
        case 1:
            moment.request = 1 + upTo(requestsOfARun - 1);
            moment.atStoreWrite = true;
            moment.delayMicroseconds = upTo(kMaxWriteDelayMicroseconds);
            break;
        default:
            moment.request = 1;
            moment.delayMicroseconds = upTo(microsecondsOfARun);
            break;
    }
    return moment;
}

// What the client was doing when it was killed, from the last request the server had seen.
std::string phaseOf(const std::string& path) {
    static const std::vector<std::pair<std::string, std::string>> kPhases{
        {"/vmrest/version", "version"},         {"/vmrest/user", "user"},         {"/vmrest/mailbox/folders", "lists"},
        {"/vmrest/broadcastmessages", "lists"}, {"/vmrest/messages/", "details"},
    };
    if (path.find("/attachments") != std::string::npos) return "audio";
    for (const auto& [prefix, phase] : kPhases)
        if (path.starts_with(prefix)) return phase;
    return path.empty() ? "start" : path;
}

class Kills : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& stored : kMailbox) server().addMessage("alice", messageOf(stored));
    }

    // From the first request of a whole run to its end, as the first kill measured it.
    int microsecondsOfARun = 0;

    std::string doneFile() const { return dataDirectory() + "/" + kDoneFile; }
    std::string journal() const { return userDirectory() + "/alice.db.v2-journal"; }

    // Starts a killed client on an empty data directory and kills it at `moment` (or, with none, once it is done).
    // Returns what it was doing then, or empty after a failure.
    std::string killClient(const std::optional<Moment>& moment) {
        std::filesystem::remove_all(voicemailDirectory());
        std::filesystem::remove(doneFile());
        server().clearRequests();
        const bool prefetch = moment && moment->prefetch;
        const int child =
            startSecondStart("KilledClient", {std::string(kPrefetchVariable) + "=" + (prefetch ? "1" : "0")});
        if (child <= 0) {
            ADD_FAILURE() << "no killed client started";
            return {};
        }
        int status = -1;
        const auto ended = [&] { return waitpid(child, &status, WNOHANG) == child; };
        // Spins rather than waits, so that the kill comes as close after the moment as the machine allows.
        const auto deadline = Clock::now() + test::kPatience;
        bool reached = false;
        bool done = false;
        bool endedAlone = false;
        const auto spinUntil = [&](const std::function<bool()>& condition) {
            for (;;) {
                if (condition()) return true;
                if (std::filesystem::exists(doneFile())) {
                    done = true;
                    return false;
                }
                if (ended()) {
                    endedAlone = true;
                    return false;
                }
                if (Clock::now() > deadline) return false;
                std::this_thread::yield();
            }
        };
        if (moment) {
            reached = spinUntil([&] {
                const auto requests = server().rest().requests();
                return static_cast<int>(requests.size()) >= moment->request;
            });
            if (reached && moment->atStoreWrite)
                reached = spinUntil([&] { return std::filesystem::exists(journal()); });
            if (reached) {
                const auto until = Clock::now() + std::chrono::microseconds(moment->delayMicroseconds);
                (void)spinUntil([&] { return Clock::now() >= until; });
            }
        } else {
            // Timed from the first request to the end, for the moments drawn anywhere in a run.
            Clock::time_point first;
            if (spinUntil([&] { return !server().rest().requests().empty(); })) first = Clock::now();
            (void)spinUntil([] { return false; });
            if (done)
                microsecondsOfARun = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - first).count());
        }
        const bool writing = std::filesystem::exists(journal());
        const bool late = !endedAlone && Clock::now() > deadline;
        if (endedAlone) {
            ADD_FAILURE() << "The killed client ended by itself, status "
                          << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << "; "
                          << describe(moment);
            return {};
        }
        kill(child, SIGKILL);
        if (const int killed = waitForSecondStart(child); killed != 128 + SIGKILL) {
            ADD_FAILURE() << "The killed client ended with status " << killed << "; " << describe(moment);
            return {};
        }
        if (late) {
            ADD_FAILURE() << "The killed client neither came to the moment nor finished in time; " << describe(moment);
            return {};
        }
        const auto requests = server().rest().requests();
        if (done) return "done";
        return phaseOf(requests.empty() ? "" : requests.back().path) + (writing ? ", store writing" : "");
    }

    // The next start on what the killed client left; true when it did all it should. Counts in `fromStore` the
    // messages whose audio it did not download.
    bool startAgain(const std::string& moment, int& fromStore) {
        std::string expected;
        for (const auto& id : serverIds()) expected += id + " ";
        const Counts now = serverCounts();
        expected +=
            ";" + std::to_string(now.unread) + " " + std::to_string(now.total) + " " + std::to_string(now.deleted);
        server().clearRequests();
        const int status =
            waitForSecondStart(startSecondStart("StartAfterKill", {std::string(kExpectedVariable) + "=" + expected,
                                                                   std::string(kMomentVariable) + "=" + moment}));
        for (const auto& id : serverIds()) fromStore += requestCount("/vmrest/messages/" + id + "/attachments") == 0;
        return status == 0;
    }
};

TEST_F(Kills, TheNextStartAfterAKillAtAnyMomentSignsInAndServesTheServersAudio) {
    // A run that is killed only once it is done, to learn how many requests a whole run makes.
    const std::string calibration = killClient(std::nullopt);
    ASSERT_EQ(calibration, "done");
    const int requestsOfARun = static_cast<int>(server().rest().requests().size());
    int fromStore = 0;
    ASSERT_TRUE(startAgain(describe(std::nullopt), fromStore)) << "after a kill once the client was done";
    EXPECT_EQ(fromStore, static_cast<int>(std::size(kMailbox))) << "a client killed once done had stored all audio";
    fromStore = 0;

    const int kills = numberFrom("VOICEMAIL_KILLS", kDefaultKills);
    const char* seedText = std::getenv("VOICEMAIL_KILL_SEED");
    const std::uint64_t firstSeed = seedText ? std::strtoull(seedText, nullptr, 10) : std::random_device()();
    std::map<std::string, int> phases;
    int failures = 0;
    for (int round = 0; round < kills && failures < 3; ++round) {
        const Moment moment = draw(firstSeed + static_cast<std::uint64_t>(round), requestsOfARun, microsecondsOfARun);
        const std::string phase = killClient(moment);
        if (phase.empty()) {
            ++failures;
            continue;
        }
        ++phases[phase];
        if (!startAgain(describe(moment) + " (" + phase + ")", fromStore)) {
            ++failures;
            ADD_FAILURE() << "The start after a kill failed; killed at " << describe(moment) << " (" << phase << ")";
        }
    }
    std::printf("%d kills from seed %llu; a whole run makes %d requests in %d us; killed while:\n", kills,
                static_cast<unsigned long long>(firstSeed), requestsOfARun, microsecondsOfARun);
    for (const auto& [phase, count] : phases) std::printf("  %4d  %s\n", count, phase.c_str());
    std::printf("The next starts served %d of %d recordings from the store.\n", fromStore,
                kills * static_cast<int>(std::size(kMailbox)));
}

}  // namespace
}  // namespace e2e
