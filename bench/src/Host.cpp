#include "Host.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Common.h"
#include "Quiet.h"
#include "coreutils/DataDirectoryControl.h"
#include "framework/FrameworkControl.h"
#include "framework/UnifiedFactory.h"
#include "netutils/EdgeControl.h"
#include "netutils/NetControl.h"
#include "runtime/ClockControl.h"
#include "services/Voicemail.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"
#include "services/VoicemailService.h"

namespace bench {
namespace {

using namespace ZynUnified;

constexpr std::uint32_t kFeatureSet = 1404;
constexpr std::uint32_t kCredentialsIdentifier = 14040;
constexpr const char* kEntry = "InjectVoicemailService";
// Long enough for ten thousand downloads under a sanitizer; only a broken run waits this long.
constexpr auto kPatience = std::chrono::seconds(900);

// The module beside this program: <directory of the program>/../lib/libVoicemailService.so.
std::string modulePath() {
    std::error_code failure;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failure);
    return (program.parent_path().parent_path() / "lib" / "libVoicemailService.so").string();
}

// The process's CPU time so far, all threads, user and system.
std::int64_t cpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_usec) * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// The peak resident memory of this process's own image, VmHWM. Not getrusage's ru_maxrss: that keeps the high
// water mark of the image that exec replaced, which for a child spawned without copying is its parent's.
long peakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

// Lines to the parent, one whole line per write.
class Reporter {
public:
    explicit Reporter(FILE* out) : out_(out) {}
    void line(const std::string& text) {
        std::fputs((text + "\n").c_str(), out_);
        std::fflush(out_);
    }

private:
    FILE* out_;
};

// What the voicemail service has told the client: its voicemail list and the audio state of each voicemail, with
// the moments that matter. Notified on the services dispatcher; read on the host's thread.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    // Following the audio state costs a connection per voicemail on the services dispatcher, so only a host
    // that asks about audio does it.
    Watch(int expected, bool followAudio) : expected_(expected), followingAudio_(followAudio) {}

    void follow(VoicemailService& service) {
        const std::weak_ptr<Watch> weak = weak_from_this();
        connections_.push_back(service.getVoicemailServiceNotifiers()->getVoicemailsNotifier()->connect(
            [weak](bool, VoicemailList added, VoicemailList removed) {
                if (const auto watch = weak.lock()) watch->onVoicemails(added, removed);
            }));
    }

    // From now on, the audio state of every listed voicemail; the moment every one is fetched counts afresh.
    void followAudio() {
        std::lock_guard lock(mutex_);
        followingAudio_ = true;
        for (auto& [id, entry] : entries_) followAudioOf(entry);
        expected_ = static_cast<int>(entries_.size());
        allFetchedAt_ = 0;
        noteProgress();
    }

    // When the list first held the expected count.
    std::int64_t waitShown() {
        return waitFor("the service did not list the expected voicemails", [&] { return shownAt_; });
    }
    // When every listed voicemail's audio had arrived.
    std::int64_t waitAllFetched() {
        return waitFor("the audio of every voicemail did not arrive", [&] { return allFetchedAt_; });
    }
    std::int64_t waitAdded(const std::string& id) {
        return waitFor("the voicemail " + id + " was not listed", [&]() -> std::int64_t {
            const auto found = entries_.find(id);
            return found == entries_.end() ? 0 : found->second.addedAt;
        });
    }

    // The listed voicemails in the order of their ids.
    std::vector<std::shared_ptr<Voicemail>> voicemails() {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::shared_ptr<Voicemail>> byId;
        for (const auto& [id, entry] : entries_) byId.emplace(id, entry.voicemail);
        std::vector<std::shared_ptr<Voicemail>> listed;
        for (auto& [id, voicemail] : byId) listed.push_back(std::move(voicemail));
        return listed;
    }
    bool isFetched(const std::string& id) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        return found != entries_.end() && found->second.fetched;
    }

private:
    struct Entry {
        std::shared_ptr<Voicemail> voicemail;
        std::weak_ptr<PropertyNotifierConnection> connection;
        std::int64_t addedAt = 0;
        bool fetched = false;
    };

    void onVoicemails(const VoicemailList& added, const VoicemailList& removed) {
        const std::int64_t now = nowNs();
        std::lock_guard lock(mutex_);
        if (removed) {
            for (const auto& voicemail : *removed) {
                if (!voicemail) continue;
                const auto found = entries_.find(voicemail->getUniqueIdentifier());
                if (found == entries_.end()) continue;
                if (const auto connection = found->second.connection.lock()) connection->disconnect();
                fetchedCount_ -= found->second.fetched;
                entries_.erase(found);
            }
        }
        if (added) {
            for (const auto& voicemail : *added) {
                if (!voicemail) continue;
                Entry& entry = entries_[voicemail->getUniqueIdentifier()];
                entry.voicemail = voicemail;
                entry.addedAt = now;
                if (followingAudio_) followAudioOf(entry);
            }
        }
        noteProgress();
    }

    // Under the mutex. Connects to the voicemail's audio state and takes the state it has now.
    void followAudioOf(Entry& entry) {
        if (!entry.connection.expired()) return;
        const std::weak_ptr<Watch> weak = weak_from_this();
        const std::shared_ptr<Voicemail>& voicemail = entry.voicemail;
        entry.connection = voicemail->getVoicemailNotifiers()->getAttachmentsStateNotifier()->connect(
            [weak, id = voicemail->getUniqueIdentifier(), voicemail = std::weak_ptr<Voicemail>(voicemail)] {
                const auto watch = weak.lock();
                const auto held = voicemail.lock();
                if (watch && held) watch->onAttachmentsState(id, held->getAttachmentsState());
            });
        const bool fetched = voicemail->getAttachmentsState() == AttachmentsStateEnum::Fetched;
        fetchedCount_ += static_cast<int>(fetched) - static_cast<int>(entry.fetched);
        entry.fetched = fetched;
    }

    void onAttachmentsState(const std::string& id, AttachmentsStateEnum::AttachmentsState state) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end()) return;
        const bool fetched = state == AttachmentsStateEnum::Fetched;
        fetchedCount_ += static_cast<int>(fetched) - static_cast<int>(found->second.fetched);
        found->second.fetched = fetched;
        noteProgress();
    }

    // Under the mutex.
    void noteProgress() {
        const int listed = static_cast<int>(entries_.size());
        if (!shownAt_ && listed == expected_) shownAt_ = nowNs();
        if (followingAudio_ && !allFetchedAt_ && listed == expected_ && fetchedCount_ == listed)
            allFetchedAt_ = nowNs();
        changed_.notify_all();
    }

    std::int64_t waitFor(const std::string& failure, const std::function<std::int64_t()>& moment) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [&] { return moment() != 0; })) throw Failure(failure);
        return moment();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int expected_;
    bool followingAudio_;
    std::unordered_map<std::string, Entry> entries_;
    int fetchedCount_ = 0;
    std::int64_t shownAt_ = 0;
    std::int64_t allFetchedAt_ = 0;
    std::vector<std::weak_ptr<PropertyNotifierConnection>> connections_;
};

// The client: the framework with the module loaded and feature set 1404 started, as the desktop client sets it up.
// Its operations run on the host's main thread; the framework's threads reach only its watch.
class Client {
public:
    explicit Client(const HostOptions& options)
        : options_(options), watch_(std::make_shared<Watch>(options.expected, options.prefetch)) {
        // Before the module makes its one-second tick: from now on the module's time passes only when the host
        // moves it on, so nothing but the work measured runs.
        zyn::ClockControl::freeze();
        zyn::netutils::NetControl::setCaFile(options.caFile);
        zyn::netutils::NetControl::mapHost(options.serverName, "127.0.0.1");
        zyn::netutils::NetControl::mapPort(443, options.restPort);
        zyn::netutils::NetControl::mapPort(7443, options.cometdSecurePort);
        zyn::netutils::NetControl::mapPort(7080, options.cometdPlainPort);
        zyn::netutils::EdgeControl::initialize(std::make_shared<zyn::edge::SettableEdgeState>());
        QorCoreUtils::FileUtils::setLocalAppDataDirectory(options.dataDirectory);

        factory_ = std::make_shared<UnifiedFactory>();
        FrameworkControl::setConfigValue(*factory_, "VVM_Mailstore_Server_0", options.serverName);
        FrameworkControl::setCredentials(*factory_, kFeatureSet,
                                         {.identifier = kCredentialsIdentifier,
                                          .username = options.user,
                                          .password = zyn::SecureString(options.password)});
        if (!factory_->loadModule(modulePath(), kEntry)) throw Failure("cannot load " + modulePath());
        service_ = factory_->getService<VoicemailService>();
        if (!service_) throw Failure("the module gives no voicemail service");
        watch_->follow(*service_);
        if (!factory_->startFeatureSet(kFeatureSet)) throw Failure("the voicemail feature set did not start");
    }

    ~Client() { shutDown(); }

    Watch& watch() { return *watch_; }

    std::string signIn() {
        const std::int64_t init = nowNs();
        if (!service_->init("", options_.prefetch)) throw Failure("init refused");
        const std::int64_t shown = watch_->waitShown();
        const std::int64_t fetched = options_.prefetch ? watch_->waitAllFetched() : 0;
        const std::int64_t quiet = waitUntilQuiet();
        std::ostringstream out;
        out << "signed-in " << init << " " << shown << " " << std::max(quiet, shown) << " " << fetched;
        return out.str();
    }

    std::string cacheAudio() {
        watch_->followAudio();
        const auto voicemails = watch_->voicemails();
        for (const auto& voicemail : voicemails)
            if (!watch_->isFetched(voicemail->getUniqueIdentifier())) voicemail->fetchAudioAttachments();
        watch_->waitAllFetched();
        waitUntilQuiet();
        return "cached " + std::to_string(voicemails.size());
    }

    // The client asks a voicemail for its attachments and takes the bytes of each: the store's read, on this
    // thread.
    void readAudio(int count, Reporter& reporter) {
        const auto voicemails = watch_->voicemails();
        if (voicemails.empty()) throw Failure("no voicemail to read the audio of");
        for (int i = 0; i < count; ++i) {
            const auto& voicemail = voicemails[static_cast<std::size_t>(i) * 7919 % voicemails.size()];
            const std::int64_t start = nowNs();
            std::size_t bytes = 0;
            if (const auto attachments = voicemail->getAttachments()) {
                for (const auto& attachment : *attachments) {
                    const auto data = attachment ? attachment->getData() : nullptr;
                    if (data && data->getBytes()) bytes += data->getSize();
                }
            }
            const std::int64_t took = nowNs() - start;
            if (bytes == 0) throw Failure("no cached audio for " + voicemail->getUniqueIdentifier());
            reporter.line("read " + std::to_string(took) + " " + std::to_string(bytes) + " " +
                          voicemail->getUniqueIdentifier());
        }
        reporter.line("done");
    }

    std::string idle(int realSeconds, int moduleSeconds) {
        waitUntilQuiet();
        std::int64_t cpuStill = 0;
        std::int64_t realStill = 0;
        if (realSeconds > 0) {
            const std::int64_t cpuBefore = cpuNs();
            const std::int64_t realBefore = nowNs();
            std::this_thread::sleep_for(std::chrono::seconds(realSeconds));
            cpuStill = cpuNs() - cpuBefore;
            realStill = nowNs() - realBefore;
        }

        // The ticks run on this thread, and the timers they wake hand their work to the module's threads.
        const std::int64_t cpuAdvancing = cpuNs();
        for (int second = 0; second < moduleSeconds; ++second) zyn::ClockControl::advance(std::chrono::seconds(1));
        waitUntilQuiet();
        std::ostringstream out;
        out << "idle " << cpuStill << " " << realStill << " " << cpuNs() - cpuAdvancing << " "
            << static_cast<std::int64_t>(moduleSeconds) * 1'000'000'000;
        return out.str();
    }

    void shutDown() {
        if (!factory_ || shutDown_) return;
        shutDown_ = true;
        factory_->shutDown();
    }

private:
    const HostOptions options_;
    const std::shared_ptr<Watch> watch_;
    std::shared_ptr<UnifiedFactory> factory_;
    std::shared_ptr<VoicemailService> service_;
    bool shutDown_ = false;
};

}  // namespace

int runHost(const HostOptions& options) {
    FILE* const out = fdopen(kReportDescriptor, "w");
    if (!out) {
        std::fprintf(stderr, "voicemail-bench: a host runs only as the benchmark's child\n");
        return 2;
    }
    Reporter reporter(out);
    try {
        Client client(options);
        reporter.line("loaded");
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "init") {
                reporter.line(client.signIn());
            } else if (command == "cache-audio") {
                reporter.line(client.cacheAudio());
            } else if (command == "read-audio") {
                int count = 0;
                words >> count;
                client.readAudio(count, reporter);
            } else if (command == "expect") {
                std::string id;
                words >> id;
                reporter.line("added " + id + " " + std::to_string(client.watch().waitAdded(id)));
            } else if (command == "idle") {
                int realSeconds = 0;
                int moduleSeconds = 0;
                words >> realSeconds >> moduleSeconds;
                reporter.line(client.idle(realSeconds, moduleSeconds));
            } else if (command == "quit") {
                client.shutDown();
                reporter.line("rss " + std::to_string(peakRssKb()));
                return 0;
            } else {
                throw Failure("unknown command: " + line);
            }
        }
        throw Failure("the parent went away");
    } catch (const std::exception& failure) {
        reporter.line(std::string("failed ") + failure.what());
        return 1;
    }
}

}  // namespace bench
