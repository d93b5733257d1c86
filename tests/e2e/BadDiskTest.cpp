#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"

// The client on a bad disk. A first start caches the mailbox and its audio; then the disk is damaged (bytes flipped
// in the database or the session file, a file cut short, the master key of the secure storage lost) or fills up,
// and the client starts again. It must not crash, must show the mailbox from the server and must never serve
// partial or wrong audio; once the disk is sound again, a later start plays the server's audio and keeps it.
namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace ZynUnified;

// The case that a second start runs, and the size that its files may not reach (when its disk is full).
constexpr const char* kCaseVariable = "VOICEMAIL_BAD_DISK_CASE";
constexpr const char* kFileSizeLimitVariable = "VOICEMAIL_BAD_DISK_FILE_SIZE_LIMIT";

// The store's pages, as the database keeps them.
constexpr std::uintmax_t kPageSize = 4096;

struct Recording {
    std::string id;
    std::string subject;
    bool read;
    int lengthMs;
    int frequencyHz;
    std::string wav() const { return devserver::makeToneWav(std::chrono::milliseconds(lengthMs), frequencyHz); }
};
// m1 to m3 are on the server at the first start, which plays them in this order; m4 arrives while the client is
// away. Two seconds of audio fill eight pages of the store.
const std::vector<Recording> kRecordings = {
    {"m1", "Unheard call", false, 2000, 523},
    {"m2", "Heard call", true, 2000, 659},
    {"m3", "Another heard call", true, 2000, 784},
    {"m4", "New call", false, 2000, 880},
};
const std::set<std::string> kCachedIds = {"m1", "m2", "m3"};
const std::set<std::string> kServerIds = {"m1", "m2", "m3", "m4"};
const Counts kServerCounts = {.unread = 2, .total = 4, .deleted = 0};

// The client's files of the first start.
struct Files {
    std::string database;
    std::string sessionFile;
    std::string masterKey;
    std::string userDirectory;
};

void flipByte(const std::string& path, std::uintmax_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const int byte = file.get();
    ASSERT_NE(byte, EOF) << path << " has no byte at " << offset;
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(byte ^ 0x5A));
    ASSERT_TRUE(file.good()) << path;
}

void cutTo(const std::string& path, std::uintmax_t size) {
    ASSERT_LT(size, fs::file_size(path)) << path;
    fs::resize_file(path, size);
}

std::uintmax_t pagesOf(const std::string& path) {
    return fs::file_size(path) / kPageSize;
}

// What the damaged start shows before the server answers.
enum class Cache { Kept, Lost, Either };
// Where the damaged start takes the audio of the first start from: all of it from the store, some of it (what the
// damage hit) or all of it from the server.
enum class Audio { Stored, SomeDownloaded, Downloaded };
// Where the disk of the damaged start is full: the size that no file may reach, given the first start's files.
using FullAt = std::uintmax_t (*)(const Files&);
constexpr FullAt kNoRoom = [](const Files&) -> std::uintmax_t { return 0; };

struct Case {
    const char* name;
    std::function<void(const Files&)> damage;
    Cache cache;
    Audio audio;
    // None for a sound disk.
    FullAt fullAt = nullptr;
};

const Case kCases[] = {
    {"FlippedInTheDatabasesFirstPage", [](const Files& files) { flipByte(files.database, 200); }, Cache::Lost,
     Audio::Downloaded},
    {"FlippedInEveryPagePastTheDatabasesFirst",
     [](const Files& files) {
         for (std::uintmax_t page = 1; page < pagesOf(files.database); ++page)
             flipByte(files.database, page * kPageSize + 300);
     },
     Cache::Lost, Audio::Downloaded},
    // The last audio written lies in the last pages; the first start reads none of it.
    {"FlippedInAnAudioRow",
     [](const Files& files) { flipByte(files.database, (pagesOf(files.database) - 4) * kPageSize + 1000); },
     Cache::Kept, Audio::SomeDownloaded},
    {"DatabaseCutToNothing", [](const Files& files) { cutTo(files.database, 0); }, Cache::Lost, Audio::Downloaded},
    {"DatabaseCutToAFewBytes", [](const Files& files) { cutTo(files.database, 7); }, Cache::Lost, Audio::Downloaded},
    {"DatabaseCutMidPage",
     [](const Files& files) { cutTo(files.database, pagesOf(files.database) / 2 * kPageSize + 1500); }, Cache::Either,
     Audio::SomeDownloaded},
    {"FlippedInTheSessionFile",
     [](const Files& files) { flipByte(files.sessionFile, fs::file_size(files.sessionFile) / 2); }, Cache::Kept,
     Audio::Stored},
    {"SessionFileCutToNothing", [](const Files& files) { cutTo(files.sessionFile, 0); }, Cache::Kept, Audio::Stored},
    {"SessionFileCutInHalf", [](const Files& files) { cutTo(files.sessionFile, fs::file_size(files.sessionFile) / 2); },
     Cache::Kept, Audio::Stored},
    {"MasterKeyLost", [](const Files& files) { ASSERT_TRUE(fs::remove(files.masterKey)); }, Cache::Lost,
     Audio::Downloaded},
    {"MasterKeyCutShort", [](const Files& files) { cutTo(files.masterKey, 16); }, Cache::Lost, Audio::Downloaded},
    // A key of the right size, but another one: every file reads as written under another key.
    {"FlippedInTheMasterKey", [](const Files& files) { flipByte(files.masterKey, 5); }, Cache::Lost, Audio::Downloaded},
    {"DiskFullAtTheFirstSignIn", [](const Files& files) { fs::remove_all(files.userDirectory); }, Cache::Lost,
     Audio::Downloaded, kNoRoom},
    // Room for the store's first pages, not for all of them.
    {"DiskFillsDuringTheFirstSignIn", [](const Files& files) { fs::remove_all(files.userDirectory); }, Cache::Lost,
     Audio::Downloaded, [](const Files&) { return 3 * kPageSize; }},
    // Without space for a new master key the client has no key for its files at all.
    {"MasterKeyLostOnAFullDisk", [](const Files& files) { ASSERT_TRUE(fs::remove(files.masterKey)); }, Cache::Lost,
     Audio::Downloaded, kNoRoom},
    {"DiskFullWithTheCache", [](const Files&) {}, Cache::Kept, Audio::Stored, kNoRoom},
    // The files may change in place but not grow: the new audio fails part way through its writing.
    {"CacheCannotGrow", [](const Files&) {}, Cache::Kept, Audio::Stored,
     [](const Files& files) { return fs::file_size(files.database); }},
};

void PrintTo(const Case& damage, std::ostream* out) {
    *out << damage.name;
}

const Case* findCase(const std::string& name) {
    for (const auto& each : kCases)
        if (name == each.name) return &each;
    return nullptr;
}

std::string bytesOf(const VoicemailAttachmentList& attachments) {
    if (!attachments || attachments->empty()) return {};
    const auto data = attachments->front()->getData();
    if (!data || !data->getBytes()) return {};
    return std::string(static_cast<const char*>(data->getBytes()), data->getSize());
}

class BadDiskFixture : public ModuleFixture {
protected:
    // Plays the voicemail: its audio once fetched, or empty when the fetch failed.
    std::string played(const std::string& id) {
        const auto held = voicemail(id);
        if (!held) return "<no voicemail " + id + ">";
        held->fetchAudioAttachments();
        std::string bytes;
        const bool ended = test::waitUntil([&] {
            const auto state = held->getAttachmentsState();
            bytes = bytesOf(held->getAttachments());
            if (state == AttachmentsStateEnum::Fetched && !bytes.empty()) return true;
            bytes.clear();
            return state == AttachmentsStateEnum::FetchFailed || state == AttachmentsStateEnum::Undefined;
        });
        return ended ? bytes : "<still fetching " + id + ">";
    }

    // Signs in, and waits until the service shows the server's mailbox.
    void showsTheServersMailbox() {
        ASSERT_NO_FATAL_FAILURE(startModule());
        ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
        ASSERT_TRUE(waitForVoicemails(kServerIds)) << recorder->dump();
        ASSERT_TRUE(waitForCounts(kServerCounts)) << counts() << recorder->dump();
        EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::NoError}) << recorder->dump();
    }

    std::string firstListChange() const {
        const auto lines = recorder->linesOf("Voicemails");
        return lines.empty() ? "<none>" : lines.front();
    }

    int downloads(const std::string& id) const { return requestCount("/vmrest/messages/" + id + "/attachments"); }
};

class BadDisk : public BadDiskFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(BadDisk, ShowsTheMailboxServesNoWrongAudioAndPlaysOnceTheDiskIsSound) {
    const Case& damage = GetParam();
    for (const auto& recording : kRecordings) {
        if (!kCachedIds.contains(recording.id)) continue;
        auto message = voiceMessage(recording.id, recording.subject, recording.read);
        message.attachments = {devserver::Attachment::audio(recording.wav())};
        server().addMessage("alice", message);
    }
    ASSERT_NO_FATAL_FAILURE(signIn(kCachedIds));
    for (const auto& recording : kRecordings) {
        if (kCachedIds.contains(recording.id)) {
            ASSERT_EQ(played(recording.id), recording.wav()) << recording.id;
        }
    }
    settle();
    const int oneDownload = downloads("m1");
    ASSERT_GT(oneDownload, 0);
    ASSERT_NO_FATAL_FAILURE(shutDown());

    const Files files{userDirectory() + "/alice.db.v2", userDirectory() + "/alice.xml",
                      dataDirectory() + "/SecureStorage/master.key", userDirectory()};
    for (const auto& path : {files.database, files.sessionFile, files.masterKey})
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
    ASSERT_EQ(fs::file_size(files.database) % kPageSize, 0u);
    ASSERT_GE(pagesOf(files.database), 16u) << "the audio should fill most of the store";

    // While the client is away a message arrives, so that the next start has a row and audio to write.
    const auto& arriving = kRecordings.back();
    auto message = voiceMessage(arriving.id, arriving.subject, arriving.read);
    message.attachments = {devserver::Attachment::audio(arriving.wav())};
    server().addMessage("alice", message);

    const std::string limit = damage.fullAt ? std::to_string(damage.fullAt(files)) : "";
    ASSERT_NO_FATAL_FAILURE(damage.damage(files));
    ::setenv(kCaseVariable, damage.name, 1);
    ::setenv(kFileSizeLimitVariable, limit.c_str(), 1);
    std::map<std::string, int> beforeDamaged;
    for (const auto& id : kCachedIds) beforeDamaged[id] = downloads(id);
    EXPECT_EQ(runSecondStart("OnTheDamagedDisk"), 0);
    // The damage landed where the case says: the damaged start downloaded none, some or all of the cached audio.
    std::size_t downloadedAgain = 0;
    for (const auto& id : kCachedIds) downloadedAgain += downloads(id) > beforeDamaged[id];
    switch (damage.audio) {
        case Audio::Stored:
            EXPECT_EQ(downloadedAgain, 0u);
            break;
        case Audio::SomeDownloaded:
            EXPECT_GE(downloadedAgain, 1u);
            break;
        case Audio::Downloaded:
            EXPECT_EQ(downloadedAgain, kCachedIds.size());
            break;
    }

    // The disk is sound again: every message plays, each downloaded at most once.
    std::map<std::string, int> before;
    for (const auto& recording : kRecordings) before[recording.id] = downloads(recording.id);
    EXPECT_EQ(runSecondStart("OnTheSoundDisk"), 0);
    for (const auto& recording : kRecordings)
        EXPECT_LE(downloads(recording.id) - before[recording.id], oneDownload) << recording.id;
}

INSTANTIATE_TEST_SUITE_P(Damage, BadDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The start on the damaged disk, in a process of its own. A full disk is a limit on the size of this process's
// files: writes beyond it fail as on a disk without space.
class DamagedStart : public BadDiskFixture {
public:
    void TestBody() override {
        const char* name = std::getenv(kCaseVariable);
        const char* limit = std::getenv(kFileSizeLimitVariable);
        ASSERT_TRUE(name && limit);
        const Case* damage = findCase(name);
        ASSERT_NE(damage, nullptr) << name;
        const bool full = *limit != '\0';
        if (full) {
            ASSERT_NE(std::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
            rlimit files{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &files), 0);
            files.rlim_cur = static_cast<rlim_t>(std::strtoull(limit, nullptr, 10));
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &files), 0);
        }
        ASSERT_NO_FATAL_FAILURE(showsTheServersMailbox());
        switch (damage->cache) {
            case Cache::Kept:
                EXPECT_EQ(firstListChange(), "Voicemails +m1 +m2 +m3") << recorder->dump();
                break;
            case Cache::Lost:
                EXPECT_EQ(firstListChange(), "Voicemails +m1 +m2 +m3 +m4") << recorder->dump();
                break;
            case Cache::Either:
                break;
        }
        // What the list offers before anything is played: the cached audio whole, or none.
        for (const auto& recording : kRecordings) {
            const auto held = voicemail(recording.id);
            ASSERT_NE(held, nullptr) << recording.id;
            const std::string cached = bytesOf(held->getAttachments());
            if (!cached.empty()) {
                EXPECT_TRUE(cached == recording.wav()) << recording.id << ": " << cached.size() << " bytes cached";
            }
        }
        for (const auto& recording : kRecordings) {
            const std::string bytes = played(recording.id);
            // A disk that cannot take the audio may keep it from playing, but what plays is the server's.
            if (!full || !bytes.empty()) {
                EXPECT_TRUE(bytes == recording.wav()) << recording.id << ": " << bytes.size() << " bytes played";
            }
        }
        settle();
    }
};
[[maybe_unused]] const bool damagedStartRegistered = registerSecondStart<DamagedStart>("OnTheDamagedDisk");

// A later start on the sound disk: every message plays the server's audio, the second time from the store.
class SoundStart : public BadDiskFixture {
public:
    void TestBody() override {
        ASSERT_NO_FATAL_FAILURE(showsTheServersMailbox());
        for (int round = 0; round < 2; ++round)
            for (const auto& recording : kRecordings)
                EXPECT_TRUE(played(recording.id) == recording.wav()) << recording.id << " in round " << round;
        settle();
    }
};
[[maybe_unused]] const bool soundStartRegistered = registerSecondStart<SoundStart>("OnTheSoundDisk");

}  // namespace
}  // namespace e2e
