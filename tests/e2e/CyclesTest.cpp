#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ModuleFixture.h"
#include "netutils/NetControl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VOICEMAIL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOICEMAIL_SANITIZER_ALLOCATOR 1
#endif
#ifdef VOICEMAIL_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

// The module over a long life: sign-ins and sign-outs without end leave no thread, descriptor or memory behind, and
// once destroyed the module unloads and the process ends cleanly. The client runs in a process of its own, so that
// what it counts holds none of the servers' threads, sockets and memory.
namespace e2e {
namespace {

using namespace ZynUnified;

// Measured cycles; VOICEMAIL_CYCLES asks for more (the long run of docs/testing.md).
constexpr int kDefaultCycles = 4;
// Cycles before the first measure, which fill the pools, caches and connections that a client keeps while it runs.
constexpr int kWarmUpCycles = 3;

// How far the last measure may lie above the first. Once the signed-out source's threads have ended, threads and
// descriptors return to exactly the first count, so a leak of one per cycle shows within the default cycles. A
// sanitizer's allocator counts the bytes in use exactly, and they vary by a few KiB: a leak of 256 bytes per cycle
// exceeds the slack within the long run. The C library's count holds what its per-thread caches keep and grows by
// some hundred KiB over a long run; the resident size is the measure there, and a coarse one.
constexpr int kThreadSlack = 0;
constexpr int kDescriptorSlack = 0;
#ifdef VOICEMAIL_SANITIZER_ALLOCATOR
constexpr std::size_t kHeapSlack = 48 * 1024;
#else
constexpr std::size_t kResidentSlack = 8 * 1024 * 1024;
#endif

const std::set<std::string> kMailbox{"m1", "m2"};

int cyclesToRun() {
    const char* text = std::getenv("VOICEMAIL_CYCLES");
    const int cycles = text ? std::atoi(text) : 0;
    return cycles > 0 ? cycles : kDefaultCycles;
}

int entriesOf(const char* directory) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}

// The module's utility pool starts three workers, adds more up to six while tasks wait, and lets an added one go
// only after a minute idle: how many it holds at a measure depends on how the last sign-in's tasks overlapped.
constexpr int kPoolWorkersAtMost = 6;

// What the process holds.
struct Usage {
    int threads = 0;  // those of the utility pool not counted
    int poolWorkers = 0;
    int descriptors = 0;       // the one that counts them included
    std::size_t heap = 0;      // bytes allocated and not freed, as the allocator counts them
    std::size_t resident = 0;  // bytes of memory resident
};

// What the process holds, without the idle connections that its network layer keeps for later exchanges: how
// many it keeps, each with its TLS state, depends on how the exchanges of the last sign-in overlapped.
Usage usage() {
    zyn::netutils::NetControl::closeIdleConnections();
    Usage now;
    now.poolWorkers = test::countThreads("zyn-voicemailut");
    now.threads = entriesOf("/proc/self/task") - now.poolWorkers;
    now.descriptors = entriesOf("/proc/self/fd");
#ifdef VOICEMAIL_SANITIZER_ALLOCATOR
    now.heap = __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    now.heap = info.uordblks + info.hblkhd;
#endif
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t pages = 0;
    statm >> size >> pages;
    now.resident = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return now;
}

// The names of the process's threads and the targets of its descriptors, for a failure to show what stayed.
std::string holdings() {
    std::string text = "; threads:";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        text += " " + name;
    }
    text += "; descriptors:";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        text += " " + std::filesystem::read_symlink(entry.path(), error).string();
    }
    return text;
}

std::string describe(const Usage& before, const Usage& after) {
    const auto kib = [](std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; };
    return "threads " + std::to_string(before.threads) + " -> " + std::to_string(after.threads) + ", pool workers " +
           std::to_string(before.poolWorkers) + " -> " + std::to_string(after.poolWorkers) + ", descriptors " +
           std::to_string(before.descriptors) + " -> " + std::to_string(after.descriptors) + ", heap " +
           kib(before.heap) + " -> " + kib(after.heap) + ", resident " + kib(before.resident) + " -> " +
           kib(after.resident) + holdings();
}

// The client's side, run by runSecondStart against the first process's server.
class ClientProcess : public ModuleFixture {
protected:
    // Loads the module without the fixture's recorder, whose log grows with every notification.
    void load() {
        ASSERT_NO_FATAL_FAILURE(loadModule());
        service->removeObserver(std::weak_ptr<VoicemailServiceObserver>(recorder));
        recorder.reset();
    }

    // Signs in, waits until the mailbox is listed, signs out.
    void signInAndOut() {
        ASSERT_NO_FATAL_FAILURE(startFeatureSet());
        ASSERT_NO_FATAL_FAILURE(init());
        ASSERT_TRUE(test::waitUntil([&] {
            return service->getRegisterResult() == VoicemailErrorEnum::NoError && voicemailIds() == kMailbox;
        })) << "register result "
            << service->getRegisterResult();
        returnsPromptly("signing out", [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
        ASSERT_TRUE(test::waitUntil([&] { return service->getRegisterResult() == VoicemailErrorEnum::NotRegistered; }));
        settle();
        // The signed-out source's threads end soon after the stop has returned, and their connections with them; so
        // do its last tasks, which a pool worker runs under the task's name.
        const auto sourceThreads = [] {
            return test::countThreads("KuvoVMREST") + test::countThreads("zyn::KuvoVMREST");
        };
        ASSERT_TRUE(test::waitUntil([&] { return sourceThreads() == 0 && test::countThreads("VMTimer") == 0; }))
            << "threads of the source " << sourceThreads() << ", of timers " << test::countThreads("VMTimer");
        // The framework's records keep every state and telemetry event for the tests to read; a client reports
        // and drops them.
        FrameworkControl::forgetRecords(*factory);
    }
};

class SignInCycles : public ClientProcess {
public:
    void TestBody() override {
        ASSERT_NO_FATAL_FAILURE(load());
        for (int cycle = 0; cycle < kWarmUpCycles; ++cycle) ASSERT_NO_FATAL_FAILURE(signInAndOut());
        const Usage first = usage();
        const int cycles = cyclesToRun();
        Usage last = first;
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            ASSERT_NO_FATAL_FAILURE(signInAndOut()) << "cycle " << cycle;
            if (cycle % 50 == 0) std::printf("cycle %d: %s\n", cycle, describe(first, usage()).c_str());
        }
        last = usage();
        EXPECT_LE(last.threads, first.threads + kThreadSlack) << describe(first, last);
        EXPECT_LE(last.poolWorkers, kPoolWorkersAtMost) << describe(first, last);
        EXPECT_LE(last.descriptors, first.descriptors + kDescriptorSlack) << describe(first, last);
#ifdef VOICEMAIL_SANITIZER_ALLOCATOR
        EXPECT_LE(last.heap, first.heap + kHeapSlack) << describe(first, last);
#else
        // A sanitizer's shadow memory and quarantine make the resident size no measure of the client's.
        EXPECT_LE(last.resident, first.resident + kResidentSlack) << describe(first, last);
#endif
        std::printf("After %d cycles: %s\n", cycles, describe(first, last).c_str());
    }
};

[[maybe_unused]] const bool secondStartRegistered = registerSecondStart<SignInCycles>("SignInCycles");

class UnloadAfterDestroy : public ClientProcess {
public:
    void TestBody() override {
        // A thread sanitizer starts a thread of its own with the process's second thread: start that one first.
        std::thread([] {}).join();
        const Usage before = usage();
        ASSERT_NO_FATAL_FAILURE(load());
        for (int cycle = 0; cycle < 2; ++cycle) ASSERT_NO_FATAL_FAILURE(signInAndOut());
        ASSERT_NO_FATAL_FAILURE(startFeatureSet());
        ASSERT_NO_FATAL_FAILURE(init());
        ASSERT_TRUE(test::waitUntil([&] { return voicemailIds() == kMailbox; }));
        ASSERT_TRUE(playsAudio("m1"));

        // Destroy while signed in; then every object of the module is let go, the factory too, which the module holds.
        const auto modules = FrameworkControl::takeModules(*factory);
        ASSERT_EQ(modules.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(shutDown());
        service.reset();
        factory.reset();
        EXPECT_TRUE(FrameworkControl::unloadModule(modules.front())) << modules.front().path;

        // No thread of the module runs on, nor does a descriptor of its stay open.
        const auto ended = [&] {
            const Usage now = usage();
            return now.threads <= before.threads && now.poolWorkers == 0 && now.descriptors <= before.descriptors;
        };
        EXPECT_TRUE(test::waitUntil(ended)) << describe(before, usage());

        // Loaded anew, the module works again, its store too: the audio that the first load kept is played from it.
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(startFeatureSet());
        ASSERT_NO_FATAL_FAILURE(init());
        ASSERT_TRUE(test::waitUntil([&] { return voicemailIds() == kMailbox; }));
        ASSERT_TRUE(playsAudio("m1"));
        returnsPromptly("shutting the framework down again", [&] { factory->shutDown(); });
        const auto reloaded = FrameworkControl::takeModules(*factory);
        service.reset();
        factory.reset();
        ASSERT_EQ(reloaded.size(), 1u);
        EXPECT_TRUE(FrameworkControl::unloadModule(reloaded.front()));
    }

private:
    bool playsAudio(const std::string& id) {
        const auto held = voicemail(id);
        if (!held) return false;
        held->fetchAudioAttachments();
        return test::waitUntil([&] { return held->getAttachmentsState() == AttachmentsStateEnum::Fetched; });
    }
};

[[maybe_unused]] const bool unloadRegistered = registerSecondStart<UnloadAfterDestroy>("UnloadAfterDestroy");

class Cycles : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        server().addMessage("alice", voiceMessage("m1", "First call"));
        server().addMessage("alice", voiceMessage("m2", "Heard call", true));
    }
};

TEST_F(Cycles, SignInAndSignOutLeaveThreadsDescriptorsAndMemoryLevel) {
    EXPECT_EQ(runSecondStart("SignInCycles"), 0);
}

TEST_F(Cycles, AfterDestroyTheModuleUnloadsAndTheProcessExitsCleanly) {
    EXPECT_EQ(runSecondStart("UnloadAfterDestroy"), 0);
    EXPECT_EQ(requestCount("/vmrest/messages/m1/attachments"), 1)
        << "the module loaded anew did not play from its store";
}

}  // namespace
}  // namespace e2e
