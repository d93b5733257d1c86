#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "StorageTestSupport.h"
#include "support/LogCapture.h"

namespace storagetest {
namespace {

// What every damage test starts from: two voicemails, one with recipients and audio, and a broadcast message.
void writeSample(DatabaseVoicemailStorage& store) {
    const auto addressed = makeVoicemail("m-addressed", 2);
    store.addVoicemails({makeVoicemail("m-plain"), addressed, makeBroadcast("b-1")});
    ASSERT_TRUE(
        store.setAudioAttachmentsforVoicemail(audio({std::string(6000, 'a'), std::string(6000, 'b')}), addressed));
}

void flipByte(const std::string& path, std::uintmax_t at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(at));
    const char byte = static_cast<char>(file.get());
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(byte ^ 0x5a));
}

// Takes from this thread the power to pass over file permissions, which root has and an ordinary user has not.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        if (syscall(SYS_capset, &header_, reduced) != 0) throw std::runtime_error("capset");
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

// Lets no regular file of the process grow beyond `bytes`: writes past it fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

// Holds the write lock of a database file as a connection in another process holds it: a lock of an open file of
// its own, which conflicts with the locks of this process's connections. Readers may still come in.
class ForeignWriteLock {
public:
    explicit ForeignWriteLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000001;  // the byte that a connection locks while it changes the file
        lock.l_len = 1;
        if (fd_ < 0 || fcntl(fd_, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("no lock on " + path);
    }
    ~ForeignWriteLock() { ::close(fd_); }
    ForeignWriteLock(const ForeignWriteLock&) = delete;
    ForeignWriteLock& operator=(const ForeignWriteLock&) = delete;

private:
    int fd_;
};

using StorageRecoveryTest = StorageTest;

TEST_F(StorageRecoveryTest, DeletesAFileItCannotReadAndStartsEmpty) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> damage;
        std::function<std::shared_ptr<DatabaseVoicemailStorage>(const StorageTest&)> reopen;
    };
    // Keys in the raw form that secure storage gives: a passphrase would cost a key derivation at every open.
    const std::string first = "x'" + std::string(64, 'a') + "'";
    const std::string second = "x'" + std::string(64, 'b') + "'";
    const auto sameKey = [&](const StorageTest& test) { return test.openWithKey(first); };
    const std::vector<Case> cases{
        {"another key", [](const std::string&) {}, [&](const StorageTest& test) { return test.openWithKey(second); }},
        {"not a database", [](const std::string& path) { test::writeFile(path, std::string(20000, 'x')); }, sameKey},
        {"a byte of the first page flipped", [](const std::string& path) { flipByte(path, 100); }, sameKey},
        {"a byte of every later page flipped",
         [](const std::string& path) {
             for (std::uintmax_t at = 4096 + 2000; at < std::filesystem::file_size(path); at += 4096)
                 flipByte(path, at);
         },
         sameKey},
        {"cut in half",
         [](const std::string& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); },
         sameKey},
        {"cut inside its first page", [](const std::string& path) { std::filesystem::resize_file(path, 100); },
         sameKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path());
        writeSample(*openWithKey(first));
        c.damage(path());
        test::LogCapture log;
        const auto store = c.reopen(*this);
        EXPECT_EQ(store->getStorageObjectCount(), 0);
        EXPECT_TRUE(log.contains("Voicemail database corrupted or user password is changed, deleting database"));
        // The fresh file takes new messages at once, and keeps them.
        store->addVoicemail(makeVoicemail("m-new"));
        EXPECT_EQ(idsOf(c.reopen(*this)->getVoicemails()), std::vector<std::string>{"m-new"});
    }
}

TEST_F(StorageRecoveryTest, ForgetsTheCachedAudioOfAFileThatItDeletesWhileItLives) {
    const auto store = open();
    writeSample(*store);
    ASSERT_TRUE(store->hasCachedAudioAttachments(makeVoicemail("m-addressed")));
    test::writeFile(path(), std::string(20000, 'x'));
    test::LogCapture log;
    store->addVoicemail(makeVoicemail("m-new"));
    ASSERT_TRUE(log.contains("Voicemail database corrupted or user password is changed, deleting database"));
    EXPECT_FALSE(store->hasCachedAudioAttachments(makeVoicemail("m-addressed"))) << "its audio went with the file";
    EXPECT_EQ(store->getStorageObjectCount(), 4);
}

// Damage past the first page shows only when a statement reads it, and it never heals: the file goes at the end of
// that burst, none of its audio is served, and the fresh file keeps what comes next.
TEST_F(StorageRecoveryTest, DeletesAFileThatALaterReadFindsDamagedPastItsFirstPage) {
    const auto store = open();
    writeSample(*store);
    const auto addressed = makeVoicemail("m-addressed");
    ASSERT_TRUE(store->hasCachedAudioAttachments(addressed));
    for (std::uintmax_t at = 4096 + 2000; at < std::filesystem::file_size(path()); at += 4096) flipByte(path(), at);
    test::LogCapture log;
    EXPECT_TRUE(store->getAudioAttachmentsForVoicemail(addressed).empty());
    EXPECT_TRUE(log.contains("Voicemail database corrupted or user password is changed, deleting database"));
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_FALSE(store->hasCachedAudioAttachments(addressed)) << "its audio went with the file";
    store->addVoicemail(makeVoicemail("m-new"));
    EXPECT_EQ(idsOf(open()->getVoicemails()), std::vector<std::string>{"m-new"});
}

TEST_F(StorageRecoveryTest, WithoutAKeyWritesNothingAndLeavesTheFileAlone) {
    writeSample(*open());
    const std::string before = test::readFile(path());
    test::LogCapture log;
    const auto store = openWithKey("");
    EXPECT_EQ(store->getStorageObjectCount(), 0);
    const auto voicemail = makeVoicemail("m-new", 1);
    store->addVoicemail(voicemail);
    EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(audio({"audio"}), voicemail));
    // Memory still serves what was added.
    EXPECT_TRUE(store->isVoicemailInStorage(voicemail));
    store->removeAllVoicemails();
    EXPECT_TRUE(log.contains("Database key missing"));
    // The file is byte for byte what it was, and still opens with its key.
    EXPECT_EQ(test::readFile(path()), before);
    EXPECT_EQ(open()->getStorageObjectCount(), 3);

    std::filesystem::remove(path());
    openWithKey("")->addVoicemail(makeVoicemail("m-new"));
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(StorageRecoveryTest, KeepsMessagesInMemoryWhenTheDiskIsFullAndTheFileAsItWas) {
    writeSample(*open());
    const auto store = open();
    StorageObjectSet added;
    for (int index = 0; index < 20; ++index) added.insert(makeVoicemail("m-full-" + std::to_string(index), 3));
    const auto addressed = store->getStoredVoicemail(makeVoicemail("m-addressed"));
    test::LogCapture log;
    {
        FileSizeLimit full(std::filesystem::file_size(path()));
        store->addVoicemails(added);
        EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(audio({std::string(50000, 'z')}), addressed));
        EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(audio({std::string(50000, 'z')}), *added.begin()));
    }
    // A file that may not grow fails as an input/output error, a full disk as disk full.
    EXPECT_TRUE(log.contains("Error occured while executing transaction with code : 7") ||
                log.contains("Error occured while executing transaction with code : 9"))
        << log.text();
    EXPECT_FALSE(log.contains("cannot rollback"));
    EXPECT_EQ(store->getVoicemails().size(), 2u + 20u);
    EXPECT_FALSE(store->hasCachedAudioAttachments(*added.begin()));
    // The old recording stays, whole; the file holds what it held before.
    EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(addressed)),
              (std::vector<std::string>{std::string(6000, 'a'), std::string(6000, 'b')}));
    const auto reopened = open();
    EXPECT_EQ(idsOf(reopened->getVoicemails()), (std::vector<std::string>{"m-addressed", "m-plain"}));
    EXPECT_EQ(reopened->getAudioAttachmentsForVoicemail(addressed).size(), 2u);
}

TEST_F(StorageRecoveryTest, FailsAtOnceWhileAnotherProgramHoldsTheFileAndKeepsMemory) {
    writeSample(*open());
    const std::string before = test::readFile(path());
    const auto store = open();
    const auto addressed = store->getStoredVoicemail(makeVoicemail("m-addressed"));
    {
        ForeignWriteLock other(path());
        test::LogCapture log;
        const auto added = makeVoicemail("m-new", 1);
        store->addVoicemail(added);
        EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(audio({"new audio"}), added));
        store->updateVoicemailInStorage(addressed);
        store->removeVoicemail(addressed);
        // Busy, at once: nothing waits for the other program.
        EXPECT_EQ(log.count("Error occured while executing transaction with code : 4"), 3) << log.text();
        EXPECT_TRUE(log.contains("Error occured while executing statement with code : 4"));
        EXPECT_EQ(idsOf(store->getVoicemails()), (std::vector<std::string>{"m-new", "m-plain"}));
        EXPECT_FALSE(store->hasCachedAudioAttachments(added));
        EXPECT_TRUE(store->hasCachedAudioAttachments(addressed)) << "its rows are still in the file";
        // What the file holds still reads.
        EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(addressed)).size(), 2u);
    }
    EXPECT_EQ(test::readFile(path()), before);
    EXPECT_EQ(open()->getStorageObjectCount(), 3);
}

TEST_F(StorageRecoveryTest, WorksFromMemoryInADirectoryItMayNotWrite) {
    const std::string locked = dir_ / "locked";
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0500);
    {
        WithoutFileOverride asUser;
        test::LogCapture log;
        DatabaseVoicemailStorage store(locked, kUser, zyn::DatabaseKey{zyn::SecureString(realKey())}, true);
        const auto voicemail = makeVoicemail("m-1");
        store.addVoicemail(voicemail);
        EXPECT_FALSE(store.setAudioAttachmentsforVoicemail(audio({"audio"}), voicemail));
        EXPECT_EQ(idsOf(store.getVoicemails()), std::vector<std::string>{"m-1"});
        EXPECT_TRUE(log.contains("Error occured while executing openDB with code : 10"));
        EXPECT_FALSE(std::filesystem::exists(locked + "/" + kUser + ".db.v2"));
    }

    // A file that is there already still reads; a change fails, since no journal can be made beside it.
    writeSample(*open());
    chmod(dir_.path().c_str(), 0500);
    const std::string before = test::readFile(path());
    {
        WithoutFileOverride asUser;
        test::LogCapture log;
        const auto store = open();
        EXPECT_EQ(store->getStorageObjectCount(), 3);
        const auto addressed = store->getStoredVoicemail(makeVoicemail("m-addressed"));
        EXPECT_EQ(store->getAudioAttachmentsForVoicemail(addressed).size(), 2u);
        store->addVoicemail(makeVoicemail("m-2"));
        store->removeVoicemail(addressed);
        EXPECT_EQ(idsOf(store->getVoicemails()), (std::vector<std::string>{"m-2", "m-plain"}));
        EXPECT_TRUE(log.contains("and description : ")) << log.text();
    }
    chmod(dir_.path().c_str(), 0700);
    EXPECT_EQ(test::readFile(path()), before);
}

}  // namespace
}  // namespace storagetest
