#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VMREST/VMRESTSessionStorage.h"
#include "coreutils/DataDirectoryControl.h"
#include "coreutils/FileUtils.h"
#include "coreutils/TimeUtils.h"
#include "runtime/ClockControl.h"
#include "securestorage/EncryptFileUtils.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using zyn::common::Cookie;
using Storage = zyn::VMRESTSessionStorage;
using Type = Storage::StorageType;
using Capability = Storage::SSLCapability;
using QorCoreUtils::FileUtils::kFileSeparator;
using zyn::storage::EncryptFileUtils;

constexpr auto kSession = zyn::storage::FileCategoryType::Session;
constexpr std::int32_t kCookieInterval = 1788;
constexpr std::int32_t kSubscriptionInterval = 86040;
const std::string kHost = "vm.example.test";

std::int64_t now() {
    return QorCoreUtils::TimeUtils::getCurrentTimeInSeconds();
}

void later(std::chrono::seconds duration) {
    zyn::ClockControl::advance(duration);
}

std::vector<std::string> rawsOf(const std::vector<Cookie>& cookies) {
    std::vector<std::string> raws;
    for (const Cookie& cookie : cookies) raws.push_back(cookie.getRawFormat());
    return raws;
}

// Raw texts of the valid cookies; empty when there are none.
std::vector<std::string> validCookies(const Storage& storage) {
    std::vector<Cookie> cookies;
    return storage.getValidCookies(cookies) ? rawsOf(cookies) : std::vector<std::string>{};
}

std::optional<std::string> validId(const Storage& storage) {
    std::string id;
    if (!storage.getValidSubscriptionID(id)) return std::nullopt;
    return id;
}

// The file as it stands in the per-user directory that the session gives it, on a frozen clock.
class SessionStorageTest : public ::testing::Test {
protected:
    SessionStorageTest() {
        QorCoreUtils::FileUtils::setLocalAppDataDirectory(dir_ / "appdata");
        zyn::ClockControl::freeze();
    }
    ~SessionStorageTest() override { QorCoreUtils::FileUtils::setLocalAppDataDirectory(""); }

    std::unique_ptr<Storage> open() const { return std::make_unique<Storage>(path_); }

    // What the session does when it sets the file up.
    std::unique_ptr<Storage> openForSession() const {
        auto storage = open();
        storage->setHost(kHost, true);
        storage->setIntervel(kCookieInterval, Type::Cookies, true);
        storage->setIntervel(kSubscriptionInterval, Type::Subscription, true);
        return storage;
    }

    // The decrypted text; empty when it cannot be read.
    std::string plaintext() const {
        zyn::SecureString secure;
        if (!EncryptFileUtils::readDataFromFile(path_, secure, kSession)) return {};
        zyn::SecureBuffer buffer;
        secure.get(buffer);
        return std::string(buffer.view());
    }
    void writePlaintext(const std::string& text) const {
        QorCoreUtils::FileUtils::createDirectory(QorCoreUtils::FileUtils::getParentDirectory(path_));
        ASSERT_TRUE(EncryptFileUtils::writeDataToFile(path_, zyn::SecureString(text), kSession));
    }

    test::TempDir dir_;
    const std::string path_ =
        dir_.path() + kFileSeparator + "Voicemail" + kFileSeparator + "ann@" + kHost + kFileSeparator + "ann.xml";
};

// A file in the shape the storage writes, with the given times.
std::string sessionXml(const std::string& cookieAttributes, const std::string& subscriptionAttributes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SessionStorage><Host>" + kHost + "</Host><Cookies " +
           cookieAttributes + "><CookieItem>JSESSIONID=abc; Path=/vmrest</CookieItem></Cookies><Subscription " +
           subscriptionAttributes + "><SubscriptionID>sub-1</SubscriptionID></Subscription>" +
           "<SSLCapability>SSL</SSLCapability></SessionStorage>\n";
}

TEST_F(SessionStorageTest, KeepsEverythingInTheEncryptedFileAcrossARestart) {
    test::LogCapture log;
    // After 2038, so that a time read in 32 bits would show.
    zyn::ClockControl::shiftDate(std::chrono::seconds(2'200'000'000 - now()));
    const std::int64_t stored = now();
    {
        auto storage = openForSession();
        storage->updateCookies(
            {Cookie("JSESSIONID=s3cr3t&<1>; Path=/vmrest; Secure"), Cookie("REQUEST_TOKEN_KEY=t0k3n")}, true);
        storage->setSubscriptionID("sub-1", true);
        storage->setSSLCapability(Capability::NoSSL, true);
    }
    const std::string time = std::to_string(stored);
    EXPECT_EQ(plaintext(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SessionStorage><Host>vm.example.test</Host>"
              "<Cookies updateTime=\"" +
                  time +
                  "\" intervelTime=\"1788\">"
                  "<CookieItem>JSESSIONID=s3cr3t&amp;&lt;1&gt;; Path=/vmrest; Secure</CookieItem>"
                  "<CookieItem>REQUEST_TOKEN_KEY=t0k3n</CookieItem></Cookies>"
                  "<Subscription updateTime=\"" +
                  time +
                  "\" intervelTime=\"86040\"><SubscriptionID>sub-1</SubscriptionID>"
                  "</Subscription><SSLCapability>NOSSL</SSLCapability></SessionStorage>\n");
    const std::string onDisk = test::readFile(path_);
    EXPECT_FALSE(onDisk.empty());
    EXPECT_EQ(onDisk.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(onDisk.find("t0k3n"), std::string::npos);

    later(1000s);
    const auto storage = open();
    EXPECT_TRUE(storage->isSameHost(kHost));
    EXPECT_FALSE(storage->isSameHost("VM.example.test"));
    EXPECT_EQ(validCookies(*storage),
              (std::vector<std::string>{"JSESSIONID=s3cr3t&<1>; Path=/vmrest; Secure", "REQUEST_TOKEN_KEY=t0k3n"}));
    EXPECT_EQ(validId(*storage), "sub-1");
    EXPECT_EQ(storage->getSSLCapability(), Capability::NoSSL);
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), kCookieInterval - 1000);
    EXPECT_EQ(storage->getRemainingValidTime(Type::Subscription), kSubscriptionInterval - 1000);
    EXPECT_FALSE(log.contains("s3cr3t")) << log.text();
    EXPECT_FALSE(log.contains("t0k3n")) << log.text();
}

TEST_F(SessionStorageTest, ContentIsValidUpToAndIncludingTheLastSecondOfItsWindow) {
    const auto storage = openForSession();
    storage->updateCookies({Cookie("JSESSIONID=abc")}, true);
    storage->setSubscriptionID("sub-1", true);
    struct Row {
        std::int64_t at;
        bool cookiesValid;
        std::int32_t cookiesLeft;
        bool idValid;
        std::int32_t idLeft;
    };
    const std::vector<Row> rows{
        {0, true, 1788, true, 86040},  {1000, true, 788, true, 85040}, {1788, true, 0, true, 84252},
        {1789, false, 0, true, 84251}, {2000, false, 0, true, 84040},  {86040, false, 0, true, 0},
        {86041, false, 0, false, 0},
    };
    std::int64_t elapsed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        later(std::chrono::seconds(row.at - elapsed));
        elapsed = row.at;
        EXPECT_EQ(!validCookies(*storage).empty(), row.cookiesValid);
        EXPECT_EQ(storage->isStorageValid(Type::Cookies), row.cookiesValid);
        EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), row.cookiesLeft);
        EXPECT_EQ(validId(*storage).has_value(), row.idValid);
        EXPECT_EQ(storage->isStorageValid(Type::Subscription), row.idValid);
        EXPECT_EQ(storage->getRemainingValidTime(Type::Subscription), row.idLeft);
    }
    for (const Type other : {Type::Other, Type::SSLCapability, Type::Host}) {
        EXPECT_FALSE(storage->isStorageValid(other));
        EXPECT_EQ(storage->getRemainingValidTime(other), 0);
    }
}

TEST_F(SessionStorageTest, TheSameSubscriptionIdRenewsItsWindowInMemoryButNotInTheFile) {
    openForSession()->setSubscriptionID("sub-1", true);
    later(1000s);
    {
        const auto storage = open();
        storage->setSubscriptionID("sub-1", true);
        EXPECT_EQ(storage->getRemainingValidTime(Type::Subscription), kSubscriptionInterval);
    }
    EXPECT_EQ(open()->getRemainingValidTime(Type::Subscription), kSubscriptionInterval - 1000);
}

TEST_F(SessionStorageTest, CookiesOfOneNameAreOneEntryWhateverTheirPath) {
    const auto storage = openForSession();
    storage->updateCookies({Cookie("A=1; Path=/x"), Cookie("B=1"), Cookie("A=2; Path=/y")}, true);
    EXPECT_EQ(validCookies(*storage), (std::vector<std::string>{"B=1", "A=2; Path=/y"}));

    later(100s);
    storage->updateCookies({Cookie("B=2")}, true);
    EXPECT_EQ(validCookies(*open()), (std::vector<std::string>{"A=2; Path=/y", "B=2"}));
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), kCookieInterval);

    // Nothing to store leaves even the window alone.
    later(100s);
    storage->updateCookies({}, true);
    storage->updateCookies({Cookie("no name")}, true);
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), kCookieInterval - 100);
    EXPECT_EQ(validCookies(*storage), (std::vector<std::string>{"A=2; Path=/y", "B=2"}));
}

TEST_F(SessionStorageTest, ClearingKeepsHostAndIntervalsAndRestartsBothWindows) {
    const std::int64_t start = now();
    {
        auto storage = openForSession();
        storage->updateCookies({Cookie("JSESSIONID=abc")}, true);
        storage->setSubscriptionID("sub-1", true);
        storage->setSSLCapability(Capability::SSL, true);
        later(500s);
        storage->cleanAllCache();
        EXPECT_FALSE(storage->isStorageValid(Type::Cookies));
        EXPECT_FALSE(validId(*storage));
        EXPECT_EQ(storage->getSSLCapability(), Capability::Unknown);
        EXPECT_TRUE(storage->isSameHost(kHost));
    }
    const std::string cleared = std::to_string(start + 500);
    EXPECT_EQ(plaintext(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SessionStorage><Host>vm.example.test</Host>"
              "<Cookies updateTime=\"" +
                  cleared +
                  "\" intervelTime=\"1788\"/>"
                  "<Subscription updateTime=\"" +
                  cleared +
                  "\" intervelTime=\"86040\">"
                  "<SubscriptionID></SubscriptionID></Subscription>"
                  "<SSLCapability>UNKNOWN</SSLCapability></SessionStorage>\n");
}

TEST_F(SessionStorageTest, AnotherHostStartsAnEmptyCacheAndTheSameHostChangesNothing) {
    {
        auto storage = openForSession();
        storage->updateCookies({Cookie("JSESSIONID=abc")}, true);
        storage->setSubscriptionID("sub-1", true);
        storage->setSSLCapability(Capability::SSL, true);
        const std::string before = plaintext();
        storage->setHost(kHost, true);
        EXPECT_EQ(plaintext(), before);
        EXPECT_EQ(validCookies(*storage), std::vector<std::string>{"JSESSIONID=abc"});
    }
    open()->setHost("vm2.example.test", true);
    const auto storage = open();
    EXPECT_TRUE(storage->isSameHost("vm2.example.test"));
    EXPECT_FALSE(storage->isSameHost(kHost));
    EXPECT_TRUE(validCookies(*storage).empty());
    EXPECT_FALSE(validId(*storage));
    EXPECT_EQ(storage->getSSLCapability(), Capability::Unknown);
    // The intervals stay.
    storage->updateCookies({Cookie("JSESSIONID=def")}, false);
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), kCookieInterval);
}

TEST_F(SessionStorageTest, OnlyAChangeWithSavingRequestedReachesTheFile) {
    const auto storage = openForSession();
    const std::string before = plaintext();
    storage->updateCookies({Cookie("JSESSIONID=abc")}, false);
    storage->setSubscriptionID("sub-1", false);
    storage->setSSLCapability(Capability::SSL, false);
    storage->setIntervel(60, Type::Cookies, false);
    storage->setIntervel(60, Type::Other, true);
    storage->clearCookies(false);
    EXPECT_EQ(plaintext(), before);
    EXPECT_EQ(storage->getSSLCapability(), Capability::SSL);
    EXPECT_EQ(validId(*storage), "sub-1");
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), 60);
}

TEST_F(SessionStorageTest, ADisabledStorageChangesNothingAndStillAnswers) {
    const auto storage = openForSession();
    storage->updateCookies({Cookie("JSESSIONID=abc")}, true);
    storage->setSubscriptionID("sub-1", true);
    storage->setSSLCapability(Capability::SSL, true);
    const std::string before = plaintext();
    storage->disableStorageCap();

    test::LogCapture log;
    storage->setHost("vm2.example.test", true);
    storage->setIntervel(60, Type::Cookies, true);
    storage->setSSLCapability(Capability::NoSSL, true);
    storage->setSubscriptionID("sub-2", true);
    storage->updateCookies({Cookie("JSESSIONID=def")}, true);
    storage->clearCookies(true);
    storage->cleanAllCache();
    EXPECT_EQ(log.count("storage disabled"), 9);
    EXPECT_TRUE(log.contains("cleanAllCache"));

    EXPECT_EQ(plaintext(), before);
    EXPECT_TRUE(storage->isSameHost(kHost));
    EXPECT_EQ(validCookies(*storage), std::vector<std::string>{"JSESSIONID=abc"});
    EXPECT_EQ(validId(*storage), "sub-1");
    EXPECT_EQ(storage->getSSLCapability(), Capability::SSL);
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), kCookieInterval);
}

TEST_F(SessionStorageTest, ADamagedFileLeavesTheCacheEmptyUntilTheSessionWritesAFreshOne) {
    const std::string good = sessionXml("updateTime=\"" + std::to_string(now()) + "\" intervelTime=\"1788\"",
                                        "updateTime=\"" + std::to_string(now()) + "\" intervelTime=\"86040\"");
    struct Row {
        const char* what;
        std::function<void()> damage;
        const char* warning;
    };
    const auto encryptedBytes = [&](const std::function<void(std::string&)>& change) {
        return [&, change] {
            writePlaintext(good);
            std::string bytes = test::readFile(path_);
            change(bytes);
            test::writeFile(path_, bytes);
        };
    };
    const auto text = [&](std::string xml) { return [&, xml] { writePlaintext(xml); }; };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::vector<Row> rows{
        {"no file", [] {}, "Session storage not exist"},
        {"a flipped byte", encryptedBytes([](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x01; }),
         "Session storage read error"},
        {"cut short", encryptedBytes([](std::string& bytes) { bytes.resize(bytes.size() / 2); }),
         "Session storage read error"},
        {"empty", text(""), "Session storage empty"},
        {"not XML", text("JSESSIONID=abc; Path=/vmrest"), "Session storage damaged"},
        {"XML cut short", text(good.substr(0, good.find("</CookieItem>") + 4)), "Session storage damaged"},
        {"XML with more after the root", text(good + "<SessionStorage/>"), "Session storage damaged"},
        {"an internal entity",
         text(declaration + "<!DOCTYPE SessionStorage [<!ENTITY h \"" + kHost +
              "\">]><SessionStorage><Host>&h;</Host><SSLCapability>SSL</SSLCapability></SessionStorage>"),
         "Session storage damaged"},
        {"an external entity",
         text(declaration + "<!DOCTYPE SessionStorage [<!ENTITY h SYSTEM \"file:///etc/hostname\">]>"
                            "<SessionStorage><Host>&h;</Host><SSLCapability>SSL</SSLCapability></SessionStorage>"),
         "Session storage damaged"},
        {"an external DTD",
         text(declaration + "<!DOCTYPE SessionStorage SYSTEM \"http://127.0.0.1:9/session.dtd\">" +
              good.substr(declaration.size())),
         "Session storage damaged"},
        {"nested entities",
         text(declaration + "<!DOCTYPE SessionStorage [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><SessionStorage><Host>&c;</Host></SessionStorage>"),
         "Session storage damaged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QorCoreUtils::FileUtils::removeFile(path_);
        row.damage();
        {
            test::LogCapture log;
            const auto storage = open();
            EXPECT_TRUE(log.contains(row.warning)) << log.text();
            EXPECT_TRUE(storage->isSameHost(""));
            EXPECT_TRUE(validCookies(*storage).empty());
            EXPECT_FALSE(validId(*storage));
            EXPECT_EQ(storage->getSSLCapability(), Capability::Unknown);
            EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), 0);
            storage->setHost(kHost, true);
            storage->updateCookies({Cookie("JSESSIONID=def")}, true);
        }
        EXPECT_TRUE(open()->isSameHost(kHost));
    }
    // The undamaged text reads.
    writePlaintext(good);
    EXPECT_EQ(validCookies(*open()), std::vector<std::string>{"JSESSIONID=abc; Path=/vmrest"});
}

TEST_F(SessionStorageTest, LeavesOutOnlyTheServerTextsThatTheFileCannotHold) {
    // Bytes that XML cannot carry: a control character, bytes that are not UTF-8, a zero byte.
    const std::vector<std::string> unstorable{"a\x01b", "caf\xE9", "\xBA\xBA", std::string("a\0b", 3)};
    for (const std::string& text : unstorable) {
        SCOPED_TRACE(::testing::PrintToString(text));
        {
            auto storage = openForSession();
            storage->updateCookies(
                {Cookie("JSESSIONID=abc"), Cookie("BAD=" + text), Cookie("UTF8=caf\xC3\xA9 \xF0\x9F\x98\x80")}, true);
            storage->setSubscriptionID("sub-" + text, true);
            storage->setSSLCapability(Capability::SSL, true);
        }
        const auto storage = open();
        EXPECT_TRUE(storage->isSameHost(kHost));
        EXPECT_EQ(validCookies(*storage),
                  (std::vector<std::string>{"JSESSIONID=abc", "UTF8=caf\xC3\xA9 \xF0\x9F\x98\x80"}));
        EXPECT_FALSE(validId(*storage));
        EXPECT_EQ(storage->getSSLCapability(), Capability::SSL);
    }
}

TEST_F(SessionStorageTest, ReadsWhatItKnowsInDocumentOrderAndSkipsTheRest) {
    const std::string time = std::to_string(now());
    writePlaintext(
        "<SessionStorage><Host updateTime=\"1\">old.example.test</Host><Extra intervelTime=\"5\">x</Extra>"
        "<Cookies updateTime=\"1\" intervelTime=\"1\" other=\"2\"><CookieItem>A=1</CookieItem>"
        "<CookieItem/><Wrapper><CookieItem>W=1</CookieItem></Wrapper></Cookies>"
        "<SSLCapability>SSL</SSLCapability>"
        "<Cookies updateTime=\"" +
        time +
        "\" intervelTime=\"1788\"><CookieItem>A=2; Path=/b</CookieItem>"
        "<CookieItem>noname</CookieItem></Cookies>"
        "<Subscription updateTime=\"" +
        time +
        "\" intervelTime=\"600\"><SubscriptionID>sub-1</SubscriptionID>"
        "<SubscriptionID/><SubscriptionID>sub-2</SubscriptionID></Subscription>"
        "<Host>" +
        kHost + "</Host><SSLCapability>NOSSL</SSLCapability></SessionStorage>");
    const auto storage = open();
    EXPECT_TRUE(storage->isSameHost(kHost));
    EXPECT_EQ(validCookies(*storage), (std::vector<std::string>{"A=1", "A=2; Path=/b"}));
    EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), 1788);
    EXPECT_EQ(validId(*storage), "sub-2");
    EXPECT_EQ(storage->getRemainingValidTime(Type::Subscription), 600);
    EXPECT_EQ(storage->getSSLCapability(), Capability::NoSSL);
}

TEST_F(SessionStorageTest, ReadsTheChildrenOfARootOfAnyName) {
    writePlaintext("<Session><Host>" + kHost + "</Host><SSLCapability>SSL</SSLCapability></Session>");
    const auto storage = open();
    EXPECT_TRUE(storage->isSameHost(kHost));
    EXPECT_EQ(storage->getSSLCapability(), Capability::SSL);
}

TEST_F(SessionStorageTest, ReadsTheSslCapabilityOnlyFromItsExactTexts) {
    const std::vector<std::pair<std::string, Capability>> cases{
        {"SSL", Capability::SSL},     {"NOSSL", Capability::NoSSL},   {"UNKNOWN", Capability::Unknown},
        {"ssl", Capability::Unknown}, {" SSL ", Capability::Unknown}, {"", Capability::Unknown},
        {"2", Capability::Unknown},
    };
    for (const auto& [text, capability] : cases) {
        SCOPED_TRACE(text);
        writePlaintext("<SessionStorage><SSLCapability>" + text + "</SSLCapability></SessionStorage>");
        EXPECT_EQ(open()->getSSLCapability(), capability);
    }
}

TEST_F(SessionStorageTest, ReadsTimesInSixtyFourBitsAndSaturatesNumbersTooLargeForTheirField) {
    const std::string t = std::to_string(now());
    const std::string earlier = std::to_string(now() - 1000);
    struct Row {
        std::string attributes;
        bool valid;
        std::int32_t left;
    };
    const std::vector<Row> rows{
        {"updateTime=\"" + earlier + "\" intervelTime=\"1788\"", true, 788},
        {"updateTime=\" \t+" + earlier + "s\" intervelTime=\"1788x\"", true, 788},
        {"updateTime=\"99999999999999999999\" intervelTime=\"1788\"", true, 1788},
        {"updateTime=\"-99999999999999999999\" intervelTime=\"1788\"", false, 0},
        {"updateTime=\"" + t + "\" intervelTime=\"99999999999\"", true, INT_MAX},
        {"updateTime=\"" + t + "\" intervelTime=\"-99999999999\"", false, 0},
        {"updateTime=\"soon\" intervelTime=\"1788\"", false, 0},
        {"updateTime=\"" + t + "\"", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        writePlaintext(sessionXml(row.attributes, row.attributes));
        const auto storage = open();
        EXPECT_EQ(!validCookies(*storage).empty(), row.valid);
        EXPECT_EQ(storage->getRemainingValidTime(Type::Cookies), row.left);
        EXPECT_EQ(validId(*storage).has_value(), row.valid);
        EXPECT_EQ(storage->getRemainingValidTime(Type::Subscription), row.left);
    }
}

TEST_F(SessionStorageTest, AFileWithoutAnIntervalKeepsNothingValidUntilTheSessionSetsOne) {
    writePlaintext(
        sessionXml("updateTime=\"" + std::to_string(now()) + "\"", "updateTime=\"" + std::to_string(now()) + "\""));
    later(1s);
    const auto storage = open();
    EXPECT_TRUE(validCookies(*storage).empty());
    storage->setIntervel(kCookieInterval, Type::Cookies, true);
    EXPECT_EQ(validCookies(*open()), std::vector<std::string>{"JSESSIONID=abc; Path=/vmrest"});
}

TEST_F(SessionStorageTest, ConcurrentSaversLeaveTheFileAsMemoryEnds) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    const auto storage = openForSession();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&storage, t] {
            const std::string name = "C" + std::to_string(t) + "=";
            for (int round = 0; round < kRounds; ++round) {
                storage->updateCookies({Cookie(name + std::to_string(round))}, true);
                storage->setSubscriptionID("sub-" + std::to_string(t), true);
                EXPECT_FALSE(validCookies(*storage).empty());
                EXPECT_TRUE(validId(*storage));
                EXPECT_TRUE(storage->isSameHost(kHost));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto inMemory = validCookies(*storage);
    auto inFile = validCookies(*open());
    EXPECT_EQ(inFile, inMemory);
    std::sort(inFile.begin(), inFile.end());
    EXPECT_EQ(inFile, (std::vector<std::string>{"C0=9", "C1=9", "C2=9", "C3=9"}));
    EXPECT_EQ(validId(*open()), validId(*storage));
}

}  // namespace
