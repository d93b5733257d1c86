/*
 * Tests the writing and reading of encrypted files and the making of a database key, which both
 * rest on one master key file below the app data directory. The fixture gives each test fresh
 * directories, and small helpers turn the calls into plain strings and check that a failed read
 * leaves its output alone. The app data directory is a process-wide setting and the master key
 * stays in memory between calls, so a test that needs the key file read again goes through
 * reloadAppData. One test derives the keys and decrypts the files with OpenSSL directly, as a
 * second opinion on the stored format. The rest damage files, block writes, and let threads and
 * processes race for the first key.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "coreutils/DataDirectoryControl.h"
#include "securestorage/EncryptFileUtils.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zyn::SecureString;
using zyn::storage::EncryptFileUtils;
using Category = zyn::storage::FileCategoryType::FileCategory;
constexpr Category kGeneral = zyn::storage::FileCategoryType::General;
constexpr Category kSession = zyn::storage::FileCategoryType::Session;

// Put into an output before a call that should fail, so that any change to it shows.
constexpr char kUntouched[] = "what the output held before";

std::string textOf(const SecureString& secure) {
    zyn::SecureBuffer buffer;
    secure.get(buffer);
    return std::string(buffer.view());
}

// Gives the permission bits with set-id and sticky bits, or -1 when stat fails, so a file that is
// not there matches no expected mode.
int modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// Sorted, because a directory is listed in no fixed order. Comparing the whole list also reveals
// files that a write left behind.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The loop variable is unsigned so that the shift gives an index from 0 to 15 for bytes above 0x7f
// too: 0xaf becomes "af".
std::string hexOf(const std::string& bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
    return hex;
}

std::string databaseKey() {
    SecureString key;
    EXPECT_TRUE(EncryptFileUtils::getEncryptKeyForSQLite(key));
    return textOf(key);
}

// Passes the size along, so null bytes inside the text are written as well.
bool write(const std::string& path, const std::string& text, Category category = kSession) {
    return EncryptFileUtils::writeDataToFile(path, SecureString(text.data(), text.size()), category);
}

// The text read, or nothing when the read failed; a failed read must leave its output as it was.
std::optional<std::string> read(const std::string& path, Category category = kSession) {
    SecureString data(kUntouched);
    if (EncryptFileUtils::readDataFromFile(path, data, category)) return textOf(data);
    EXPECT_EQ(textOf(data), kUntouched) << "a failed read changed its output";
    return std::nullopt;
}

void useAppData(const std::string& directory) {
    QorCoreUtils::FileUtils::setLocalAppDataDirectory(directory);
}

// Uses the directory, and reads its master key from disk again at the next call.
void reloadAppData(const std::string& directory) {
    const test::TempDir elsewhere;
    useAppData(elsewhere.path());
    // Asking for a key in the other directory puts that directory's master key in memory in place
    // of the old one. Merely switching there and back would not force the key file to be read
    // again.
    databaseKey();
    useAppData(directory);
}

class EncryptFileUtilsTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the directory already exists.
    EncryptFileUtilsTest() { useAppData(appData.path()); }
    // Runs before the members are destroyed, so the process-wide setting no longer names appData
    // when that directory goes.
    ~EncryptFileUtilsTest() override { useAppData(""); }

    std::string keyDirectory() const { return appData / "SecureStorage"; }
    // Where the master key must lie. Tests read, damage and measure this file directly, so the
    // path is part of what they pin down.
    std::string keyFile() const { return keyDirectory() + "/master.key"; }

    test::TempDir appData;
    test::TempDir files;
    // Built from `files`, so it has to stay declared after it.
    const std::string session = files / "user.xml";
};

TEST_F(EncryptFileUtilsTest, ReadsBackExactlyTheLastTextWritten) {
    // Every text goes over the one before. The order matters at the end: "short" after 300 KiB
    // would show a leftover tail if the file were not cut to its new length. The text with bytes
    // that are not UTF-8 starts with a null byte, so its length is given explicitly.
    const std::string texts[] = {
        "<?xml version=\"1.0\"?>\n<SessionStorage><Host>vm.example.com</Host></SessionStorage>\n",
        "",
        std::string("\0bytes\xff\x80 of any kind\0", 20),
        std::string(300 * 1024, 'v'),
        "short",
    };
    for (const auto& text : texts) {
        ASSERT_TRUE(write(session, text)) << text.size();
        EXPECT_EQ(read(session), text) << text.size();
    }
    // Writing a file of the other category must not disturb the session file, though both keys
    // come from the same master key.
    ASSERT_TRUE(write(files / "general", "another category", kGeneral));
    EXPECT_EQ(read(files / "general", kGeneral), "another category");
    EXPECT_EQ(read(session), "short");
}

TEST_F(EncryptFileUtilsTest, StoresFilesEncryptedAndReadableByTheUserAlone) {
    // An existing file with mode 0644 is the hard case: writing into it as it stands would keep
    // the wide permissions.
    test::writeFile(session, "an older file that others could read");
    ASSERT_EQ(::chmod(session.c_str(), 0644), 0);
    const std::string text = "JSESSIONID=0123456789abcdef; the subscription of this user";

    ASSERT_TRUE(write(session, text));
    const std::string first = test::readFile(session);
    // The same text is written twice so that the two stored forms can be compared below.
    ASSERT_TRUE(write(session, text));
    const std::string second = test::readFile(session);

    EXPECT_EQ(modeOf(session), 0600);
    EXPECT_EQ(modeOf(keyFile()), 0600);
    EXPECT_EQ(modeOf(keyDirectory()), 0700);
    EXPECT_EQ(fs::file_size(keyFile()), 32u);
    for (const auto& stored : {first, second}) {
        EXPECT_EQ(stored.find("JSESSIONID"), std::string::npos);
        EXPECT_EQ(stored.find("subscription"), std::string::npos);
    }
    // A fresh nonce each time: the same text never gives the same file.
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    // No temporary file may stay beside the target after two writes.
    EXPECT_EQ(namesIn(files.path()), std::vector<std::string>{"user.xml"});
}

// HKDF-SHA256 of the master key for one purpose, without salt.
std::string derived(const std::string& master, const std::string& purpose) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    // A writable array, since the parameter call takes a char pointer that is not const; the size
    // 0 passed with it makes OpenSSL measure the string.
    char digest[] = OSSL_DIGEST_NAME_SHA2_256;
    // These entries only point at the digest name, the master key and the purpose, all of which
    // must live until the derivation is done.
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(master.data()), master.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(purpose.data()), purpose.size()),
        OSSL_PARAM_construct_end(),
    };
    // 32 bytes, the key length of AES-256.
    std::string key(32, '\0');
    const bool made =
        EVP_KDF_derive(context, reinterpret_cast<unsigned char*>(key.data()), key.size(), parameters) == 1;
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    return made ? key : std::string();
}

// What an AES-256-GCM file of the stored layout (header, nonce, cipher text, tag; the header authenticated) holds.
std::optional<std::string> opened(const std::string& key, const std::string& file) {
    // The frame adds 8 + 12 + 16 = 36 bytes. A file holding "session record", 14 characters, is 50
    // bytes long, and 50 - 36 gives the 14 back.
    constexpr std::size_t kHeader = 8, kNonce = 12, kTag = 16;
    // Must come before the subtraction below, which would wrap around for a file shorter than the
    // frame.
    if (file.size() < kHeader + kNonce + kTag) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const std::size_t length = file.size() - kHeader - kNonce - kTag;
    std::string text(length, '\0');
    // A copy, because the call that sets the tag takes a pointer that is not const.
    std::string tag = file.substr(file.size() - kTag);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    unsigned char last[16];
    // The order is fixed by GCM: key and nonce first, then the header with no output buffer, which
    // only authenticates it, then the cipher text. The tag has to be set before the final call, as
    // that call compares it. The chain stops at the first failure and still reaches the line that
    // frees the context.
    const bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                                       reinterpret_cast<const unsigned char*>(key.data()), bytes + kHeader) == 1 &&
                    EVP_DecryptUpdate(context, nullptr, &written, bytes, kHeader) == 1 &&
                    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(text.data()), &written,
                                      bytes + kHeader + kNonce, static_cast<int>(length)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(context, last, &written) == 1;
    EVP_CIPHER_CTX_free(context);
    // The text is handed out only once the tag has matched; what was decrypted before that proves
    // nothing.
    return ok ? std::optional(text) : std::nullopt;
}

// Files and databases of earlier runs are read with keys derived afresh, so the layout and the derivation may never
// change: this pins them.
TEST_F(EncryptFileUtilsTest, KeepsTheLayoutAndKeysThatStoredFilesAndDatabasesDependOn) {
    // One file of each category, as each has its own header and its own derivation purpose.
    ASSERT_TRUE(write(session, "session record"));
    ASSERT_TRUE(write(files / "general", "general record", kGeneral));
    const std::string master = test::readFile(keyFile());
    ASSERT_EQ(master.size(), 32u);

    const std::string sessionFile = test::readFile(session);
    // The length is given because the header contains null bytes. The two headers differ in their
    // last byte alone: 1 for the session file, 0 for the general one.
    EXPECT_EQ(sessionFile.substr(0, 8), std::string("ZSEF\0\x01\0\x01", 8));
    EXPECT_EQ(opened(derived(master, "secure storage file key: session"), sessionFile), "session record");
    const std::string generalFile = test::readFile(files / "general");
    EXPECT_EQ(generalFile.substr(0, 8), std::string("ZSEF\0\x01\0\0", 8));
    EXPECT_EQ(opened(derived(master, "secure storage file key: general"), generalFile), "general record");
    // The 32 derived bytes become 64 hex digits between x' and ', so the key text is 67 characters
    // long.
    EXPECT_EQ(databaseKey(), "x'" + hexOf(derived(master, "secure storage database key")) + "'");
}

TEST_F(EncryptFileUtilsTest, ReadersSeeTheOldTextOrTheNewWhileTheFileIsReplaced) {
    // Different letters and lengths, 4103 and 8200 bytes, so a cut text or a mix of the two equals
    // neither.
    const std::string texts[] = {"first: " + std::string(4096, 'a'), "second: " + std::string(8192, 'b')};
    ASSERT_TRUE(write(session, texts[0]));
    std::atomic<bool> reading = true;
    std::atomic<int> written = 0;
    std::thread writer([&] {
        while (reading) {
            // Starts with texts[1], as texts[0] is already stored, and then alternates, so each
            // write changes the content.
            EXPECT_TRUE(write(session, texts[(written + 1) % 2]));
            // Counts failed writes too, so the reading loop below ends even when no write works.
            ++written;
        }
    });
    for (int reads = 0; written < 20; ++reads) {
        const auto text = read(session);
        const bool whole = text == texts[0] || text == texts[1];
        EXPECT_TRUE(whole) << "read " << reads << " after " << written << " writes";
        // Leaves the loop and not the function: returning with the writer still joinable would end
        // the process.
        if (!whole) break;
    }
    // Has to come before the join, since the writer runs until it sees this.
    reading = false;
    writer.join();
}

TEST_F(EncryptFileUtilsTest, RejectsAChangedCutOrForeignFileAndLeavesTheOutputAlone) {
    ASSERT_TRUE(write(session, "cookies of the last session"));
    const std::string stored = test::readFile(session);

    // Flips the lowest bit of one byte at a time, through header, nonce, cipher text and tag, so a
    // part that is not authenticated would show up by its position.
    for (std::size_t at = 0; at < stored.size(); ++at) {
        std::string changed = stored;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        test::writeFile(session, changed);
        EXPECT_EQ(read(session), std::nullopt) << "byte " << at << " changed";
    }
    // Tries each shorter length, from the empty file to the one that lacks a single byte.
    for (std::size_t length = 0; length < stored.size(); ++length) {
        test::writeFile(session, stored.substr(0, length));
        EXPECT_EQ(read(session), std::nullopt) << "cut to " << length;
    }
    // A whole file with one byte too many, a plain text, and a block of null bytes.
    for (const auto& foreign : {stored + '\0', std::string("<SessionStorage/>\n"), std::string(4096, '\0')}) {
        test::writeFile(session, foreign);
        EXPECT_EQ(read(session), std::nullopt) << foreign.size();
    }

    // The untouched bytes still open, so the refusals above came from the content and left no
    // lasting trouble.
    test::writeFile(session, stored);
    EXPECT_EQ(read(session), "cookies of the last session");
}

TEST_F(EncryptFileUtilsTest, RejectsAMissingFileAndOneOfAnotherCategoryOrMasterKey) {
    ASSERT_TRUE(write(session, "session record"));
    // A number meant to be no known category; both reading and writing must refuse it.
    const auto unknown = static_cast<Category>(7);

    EXPECT_EQ(read(files / "missing.xml"), std::nullopt);
    // Nobody writes to the pipe: reading it would wait for ever.
    ASSERT_EQ(::mkfifo((files / "pipe.xml").c_str(), 0600), 0);
    EXPECT_EQ(read(files / "pipe.xml"), std::nullopt);
    // The master key is right here, and the category alone makes the read fail.
    EXPECT_EQ(read(session, kGeneral), std::nullopt);
    EXPECT_EQ(read(session, unknown), std::nullopt);
    EXPECT_FALSE(write(files / "unknown", "text", unknown));

    const test::TempDir otherAppData;
    // This directory has no master key yet, so it gets one of its own, which cannot open the file.
    useAppData(otherAppData.path());
    EXPECT_EQ(read(session), std::nullopt);

    reloadAppData(appData.path());
    EXPECT_EQ(read(session), "session record");
}

TEST_F(EncryptFileUtilsTest, MakesANewMasterKeyWhenTheOldOneIsLost) {
    // Records what is logged during the whole test, so that the check at the end of each round can
    // look for keys and texts in it.
    const test::LogCapture log;
    // Builds a damage function for one size. A failing resize throws, so returning true means the
    // file was changed.
    const auto resizeTo = [](std::uintmax_t size) {
        return [size](const std::string& path) {
            fs::resize_file(path, size);
            return true;
        };
    };
    // Each gives false when it cannot take the key from this process.
    const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> losses = {
        {"cut", resizeTo(31)},
        {"grown", resizeTo(33)},
        {"emptied", resizeTo(0)},
        {"unreadable", [](const std::string& path) { return ::geteuid() != 0 && ::chmod(path.c_str(), 0) == 0; }},
        {"a pipe", [](const std::string& path) { return fs::remove(path) && ::mkfifo(path.c_str(), 0600) == 0; }},
    };
    // The sizes 31 and 33 lie one byte either side of the valid 32. Root can read a file with mode
    // 0, so the unreadable case is passed over there.
    for (const auto& [loss, damage] : losses) {
        SCOPED_TRACE(loss);
        const test::TempDir lostAppData;
        useAppData(lostAppData.path());
        const std::string lostKeyFile = lostAppData / "SecureStorage/master.key";
        // The first write makes the master key and leaves a file that only this key opens.
        ASSERT_TRUE(write(session, "cached cookies"));
        const std::string oldDatabaseKey = databaseKey();
        // Taken before the damage, as hex, the form in which the log is searched for it.
        const std::string oldMasterKey = hexOf(test::readFile(lostKeyFile));

        if (!damage(lostKeyFile)) continue;
        // Without this the key in memory would still be used and the damage would go unnoticed.
        reloadAppData(lostAppData.path());

        // What was written under the lost key stays lost. The read fails without harming its
        // output, and a usable key file is in place afterwards.
        EXPECT_EQ(read(session), std::nullopt);
        EXPECT_EQ(modeOf(lostKeyFile), 0600);
        EXPECT_EQ(fs::file_size(lostKeyFile), 32u);
        EXPECT_NE(databaseKey(), oldDatabaseKey);
        ASSERT_TRUE(write(session, "fresh cookies"));
        EXPECT_EQ(read(session), "fresh cookies");
        EXPECT_FALSE(log.contains(oldMasterKey) || log.contains(oldDatabaseKey) || log.contains("cookies"));
    }
}

TEST_F(EncryptFileUtilsTest, KeepsTheOldContentWhenTheNewCannotBeWritten) {
    struct Obstacle {
        const char* name;
        std::function<bool()> raise;  // false when it cannot stop this process
        std::function<void()> remove;
    };
    // Keeps the limits found at the start, so that the obstacle can be taken away again.
    struct rlimit unlimited {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const Obstacle obstacles[] = {
        {"a full disk",
         [&] {
             // Writing past the limit fails with EFBIG instead of raising the signal.
             ::signal(SIGXFSZ, SIG_IGN);
             // Lowers the soft limit alone, since a process without privileges may raise that
             // again up to the hard one. 4096 bytes leave room for the small old file but not for
             // the 64 KiB written below.
             struct rlimit small = unlimited;
             small.rlim_cur = 4096;
             return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &unlimited); }},
        {"a directory that is not writable",
         [&] { return ::geteuid() != 0 && ::chmod(files.path().c_str(), 0500) == 0; },
         [&] { ::chmod(files.path().c_str(), 0700); }},
    };
    // Written before an obstacle is raised, as this is the content that has to survive.
    ASSERT_TRUE(write(session, "old content"));
    for (const auto& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        if (!obstacle.raise()) continue;
        const bool written = write(session, std::string(64 * 1024, 'n'));
        // Taken away before the checks, so that a failing check cannot leave the limit or the mode
        // in force for later tests.
        obstacle.remove();
        EXPECT_FALSE(written);
        EXPECT_EQ(read(session), "old content");
        // A broken-off write must clean up after itself: no partial file may remain.
        EXPECT_EQ(namesIn(files.path()), std::vector<std::string>{"user.xml"});
    }
}

TEST_F(EncryptFileUtilsTest, FailsToWriteWhereNoFileCanBe) {
    test::writeFile(files / "plain", "a file");
    fs::create_directory(files / "directory");

    // The three cases are a parent that does not exist, a parent that is a plain file, and a
    // target that is a directory.
    EXPECT_FALSE(write(files / "missing/user.xml", "text"));
    EXPECT_FALSE(write(files / "plain/user.xml", "text"));
    EXPECT_FALSE(write(files / "directory", "text"));

    // The missing parent was not created on the way, and what stood there before is unchanged.
    EXPECT_EQ(namesIn(files.path()), (std::vector<std::string>{"directory", "plain"}));
    EXPECT_TRUE(fs::is_empty(files / "directory"));
    EXPECT_EQ(test::readFile(files / "plain"), "a file");
}

TEST_F(EncryptFileUtilsTest, GivesARawDatabaseKeyThatLastsAsLongAsTheMasterKey) {
    const std::string key = databaseKey();
    // On a mismatch only the length is printed, not the key.
    EXPECT_TRUE(std::regex_match(key, std::regex("x'[0-9a-f]{64}'"))) << key.size();
    EXPECT_EQ(key.find(hexOf(test::readFile(keyFile()))), std::string::npos) << "the master key itself";
    // The second call has to give the same key, or a database opened with the first could not be
    // opened again.
    EXPECT_EQ(databaseKey(), key);

    const test::TempDir otherAppData;
    useAppData(otherAppData.path());
    EXPECT_NE(databaseKey(), key);

    reloadAppData(appData.path());
    EXPECT_EQ(databaseKey(), key);

    SecureString untouched(kUntouched);
    // The path leads through what becomes a plain file on the next line, so no key directory can
    // be made under it and the request has to fail.
    useAppData(files / "plain/appdata");
    test::writeFile(files / "plain", "a file where the directory should be");
    EXPECT_FALSE(EncryptFileUtils::getEncryptKeyForSQLite(untouched));
    EXPECT_EQ(textOf(untouched), kUntouched);
}

TEST_F(EncryptFileUtilsTest, MakesOneMasterKeyWhenThreadsStartTogether) {
    constexpr int kThreads = 8;
    // Holds the threads until all eight have arrived, so that they ask for the first key of this
    // directory at nearly the same time.
    std::latch start(kThreads);
    std::vector<std::string> keys(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes only its own element of a vector that already has its full size,
            // so no lock is needed.
            keys[i] = databaseKey();
        });
    }
    for (auto& thread : threads) thread.join();

    // Compares with the key on disk. The one in memory would not show that another thread's key
    // had replaced it in the file.
    reloadAppData(appData.path());
    const std::string stored = databaseKey();
    for (const auto& key : keys) EXPECT_EQ(key, stored);
}

TEST_F(EncryptFileUtilsTest, MakesOneMasterKeyWhenProcessesStartTogether) {
    constexpr int kProcesses = 4;
    // A starting signal: the children block on reading it until the last write end is closed.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < kProcesses; ++i) {
        int result[2];
        ASSERT_EQ(::pipe(result), 0);
        // This test has not asked for a key before the fork, so no child inherits the one they are
        // to race for.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must close its own copy of the write end, or its read would never see the end
        // of the pipe. It leaves by _exit, so neither the fixture's destructors nor exit handlers
        // run in it, and the codes 2, 3 and 4 tell which step failed.
        if (child == 0) {
            ::close(start[1]);
            ::close(result[0]);
            char ignored;
            // Returns when the parent closes its end: every child starts at once.
            if (::read(start[0], &ignored, 1) != 0) ::_exit(2);
            SecureString key;
            if (!EncryptFileUtils::getEncryptKeyForSQLite(key)) ::_exit(3);
            const std::string text = textOf(key);
            ::_exit(::write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
        }
        ::close(result[1]);
        children.emplace_back(child, result[0]);
    }
    ::close(start[0]);
    ::close(start[1]);

    std::vector<std::string> keys;
    for (const auto& [child, output] : children) {
        std::string key;
        char buffer[128];
        // Reads until the pipe ends, which works because the parent closed its write end before
        // the next fork: the child holds the last one.
        for (ssize_t got; (got = ::read(output, buffer, sizeof buffer)) > 0;) key.append(buffer, got);
        ::close(output);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        keys.push_back(key);
    }
    // The parent asks last, so it finds the key file that the children made, and each of them must
    // have got that key.
    const std::string stored = databaseKey();
    for (const auto& key : keys) EXPECT_EQ(key, stored);
}

}  // namespace
