#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ModuleFixture.h"
#include "logging/LogControl.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailComposeAttachment.h"
#include "services/VoicemailContactSearchCompletionCallback.h"

// What the client keeps and logs of a user's secrets: after a whole run with debug logging (a sign-in with the
// password and one with a single sign-on token, plain and secure audio played, a recording sent, a search, a
// sign-out, a stop and a second start from the cache), no file of the data directory and no log line holds a
// password, a token, a session cookie, a subject or a stretch of audio, as it is or in an encoding that the
// client uses on the wire or on disk.
namespace e2e {
namespace {

using namespace ZynUnified;

// Where the second start writes its log; set by the first start for the process it runs.
constexpr const char* kSecondLogVariable = "VOICEMAIL_SECRETS_TEST_LOG";

// Distinctive secrets, each unlikely to appear by chance. The password does not fit ASCII, so that the client
// sends it in ISO-8859-1.
const std::string kPassword = "Marzipan-\xc3\x96lfeld-40417";
const std::string kToken = "tok.Heliotrope.99231.ZxQv";
const std::string kRefusedToken = "tok.Cinnabar.70352.WqYe";
const std::string kPlainSubject = "Zebrawood quarterly Quokkas";
const std::string kSecureSubject = "Obsidian Tamarind Cipher";
const std::string kSentSubject = "Periwinkle Mongoose Reply";
const std::string kRefusedSubject = "Tangerine Ocelot Undeliverable";
const std::string kPlainWav = devserver::makeToneWav(std::chrono::milliseconds(400), 523);
const std::string kSecureWav = devserver::makeToneWav(std::chrono::milliseconds(400), 697);
const std::string kRecordingWav = devserver::makeToneWav(std::chrono::milliseconds(400), 811);

std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const auto byte = [&](std::size_t i) {
            return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0u;
        };
        const unsigned int group = (byte(0) << 16) | (byte(1) << 8) | byte(2);
        const std::size_t chars = std::min<std::size_t>(4, (bytes.size() - at) * 4 / 3 + 1);
        for (std::size_t i = 0; i < 4; ++i) text += i < chars ? kAlphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
    return text;
}

// The base64 text that `secret` gives wherever it starts in a longer text: for each of the three offsets modulo
// three, the characters that only the secret's bytes decide.
std::vector<std::string> base64Cores(const std::string& secret) {
    std::vector<std::string> cores;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::string encoded = base64(std::string(offset, '\0') + secret);
        const std::size_t begin = offset == 0 ? 0 : 4;
        const std::size_t end = (offset + secret.size()) / 3 * 4;
        if (end > begin + 8) cores.push_back(encoded.substr(begin, end - begin));
    }
    return cores;
}

std::string urlEncoded(const std::string& text, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            encoded += c;
        else if (c == ' ' && spaceAsPlus)
            encoded += '+';
        else
            encoded += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return encoded;
}

// UTF-8 to UTF-16 code units; the texts here lie in the basic plane.
std::u16string utf16(const std::string& text) {
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            units += static_cast<char16_t>(byte);
            at += 1;
        } else if ((byte & 0xe0) == 0xc0) {
            units += static_cast<char16_t>(((byte & 0x1f) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3f));
            at += 2;
        } else {
            units +=
                static_cast<char16_t>(((byte & 0x0f) << 12) | ((static_cast<unsigned char>(text[at + 1]) & 0x3f) << 6) |
                                      (static_cast<unsigned char>(text[at + 2]) & 0x3f));
            at += 3;
        }
    }
    return units;
}

std::string utf16Bytes(const std::string& text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : utf16(text)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Code points below 256 as one byte each.
std::string latin1(const std::string& text) {
    std::string bytes;
    for (const char16_t unit : utf16(text)) bytes += static_cast<char>(unit);
    return bytes;
}

// One secret and the forms in which a file or a log line must not hold it, by the name of the form.
struct Secret {
    std::string what;
    std::map<std::string, std::string> forms;
};

// A text (a password, a token, a word of a subject): as it is, in ISO-8859-1, URL-encoded, in UTF-16 of both
// byte orders, and in base64 of its UTF-8 and ISO-8859-1 bytes.
Secret textSecret(const std::string& what, const std::string& text) {
    Secret secret{what, {{"as it is", text}}};
    if (latin1(text) != text) secret.forms["ISO-8859-1"] = latin1(text);
    for (const bool plus : {false, true}) {
        if (urlEncoded(text, plus) != text)
            secret.forms[plus ? "form-encoded" : "URL-encoded"] = urlEncoded(text, plus);
    }
    secret.forms["UTF-16LE"] = utf16Bytes(text, false);
    secret.forms["UTF-16BE"] = utf16Bytes(text, true);
    for (const auto& [encoding, bytes] : {std::pair{"UTF-8", text}, std::pair{"ISO-8859-1", latin1(text)}}) {
        if (encoding == std::string("ISO-8859-1") && bytes == text) continue;
        int offset = 0;
        for (const auto& core : base64Cores(bytes))
            secret.forms["base64 of " + std::string(encoding) + " at offset " + std::to_string(offset++)] = core;
    }
    return secret;
}

// Audio: a long stretch from its middle, as it is and in base64.
Secret audioSecret(const std::string& what, const std::string& wav) {
    const std::string stretch = wav.substr(wav.size() / 2, 256);
    Secret secret{what, {{"as it is", stretch}}};
    int offset = 0;
    for (const auto& core : base64Cores(stretch)) secret.forms["base64 " + std::to_string(offset++)] = core;
    return secret;
}

// Every regular file below `directory`, with its content; its path counts as content too. While the client runs it
// replaces its session file and opens and drops its store's journal: a file that goes is passed over, and a walk
// that loses its way (a directory that went) is made again.
std::map<std::string, std::string> filesBelow(const std::string& directory) {
    namespace fs = std::filesystem;
    for (int walk = 0; walk < 10; ++walk) {
        std::map<std::string, std::string> files;
        std::error_code error;
        fs::recursive_directory_iterator entry(directory, fs::directory_options::skip_permission_denied, error);
        for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            std::error_code gone;
            if (!entry->is_regular_file(gone)) continue;
            std::ifstream file(entry->path(), std::ios::binary);
            files[entry->path().string()] =
                entry->path().string() + "\n" +
                std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        }
        if (!error) return files;
    }
    ADD_FAILURE() << "no walk through " << directory << " reached its end";
    return {};
}

// Each form of each secret that `content` holds, with what surrounds it.
std::vector<std::string> leaksIn(const std::string& content, const std::vector<Secret>& secrets) {
    std::vector<std::string> leaks;
    for (const auto& secret : secrets) {
        for (const auto& [form, bytes] : secret.forms) {
            const auto at = content.find(bytes);
            if (at == std::string::npos) continue;
            const auto from = at < 80 ? 0 : at - 80;
            const auto around = content.substr(from, std::min(at - from + bytes.size() + 80, content.size() - from));
            leaks.push_back(secret.what + " (" + form + ") at " + std::to_string(at) + ": " +
                            testing::PrintToString(around));
        }
    }
    return leaks;
}

// The scan finds a secret wherever the client could put it: in an Authorization header, in a query, in a file of
// UTF-16 text, and in a base64 body at every offset.
TEST(SecretScan, FindsEachSecretInTheEncodingsThatTheClientUses) {
    const std::vector<Secret> password{textSecret("the password", kPassword)};
    const std::vector<Secret> subject{textSecret("a subject", kPlainSubject)};
    const std::vector<Secret> audio{audioSecret("the audio", kPlainWav)};
    const struct {
        std::string content;
        const std::vector<Secret>& secrets;
    } cases[] = {
        {"Authorization: Basic " + base64("alice:" + latin1(kPassword)), password},
        {"Authorization: Basic " + base64("bob:" + kPassword), password},
        {"GET /vmrest/x?password=" + urlEncoded(kPassword, false) + "&y", password},
        {"subject=" + urlEncoded(kPlainSubject, true), subject},
        {std::string("\xff\xfe") + utf16Bytes("x" + kPlainSubject, false), subject},
        {"<Subject>" + kPlainSubject + "</Subject>", subject},
        {"{\"a\":\"" + base64("z" + kPlainWav) + "\"}", audio},
        {"\x01\x02" + kPlainWav.substr(1000), audio},
    };
    for (const auto& scanned : cases)
        EXPECT_FALSE(leaksIn(scanned.content, scanned.secrets).empty()) << scanned.content;
    EXPECT_TRUE(leaksIn("Authorization: Basic ***; " + kPlainWav.substr(0, 1000), password).empty());
    EXPECT_TRUE(leaksIn("Subject: *** *** ***", subject).empty());
}

class Answers : public VoicemailContactSearchCompletionCallback {
public:
    void onContactSearchCompleted(std::shared_ptr<std::vector<std::shared_ptr<VoicemailContact>>> contacts) override {
        calls_.with([&](int& calls) { calls += contacts ? 1 : 0; });
    }
    int calls() const { return calls_.get(); }

private:
    zyn::Guarded<int> calls_{0};
};

std::string bytesOf(const VoicemailAttachmentList& attachments) {
    if (!attachments || attachments->empty()) return {};
    const auto data = attachments->front()->getData();
    if (!data || !data->getBytes()) return {};
    return std::string(static_cast<const char*>(data->getBytes()), data->getSize());
}

class Secrets : public ModuleFixture {
protected:
    Secrets() {
        config["SSO_VVM_Mailstore_Server_0"] = "vm1.test";
        config["VVM_Secure_Attachments_Policy"] = "IN_MEMORY";
        credentials->password = zyn::SecureString(kPassword);
    }

    // Debug logging into a file of this test's own, outside the data directory.
    static void logAtDebugTo(const std::string& path) {
        zyn::LogControl::setLevel(ZynLogLevel::Debug);
        ASSERT_TRUE(zyn::LogControl::logToFile(path)) << path;
    }

    static FrameworkControl::CredentialsValues tokenCredentials(const std::string& token) {
        FrameworkControl::CredentialsValues values;
        values.identifier = 7;
        values.username = "alice";
        values.oauthToken = zyn::SecureString(token);
        values.ssoEnabled = true;
        values.credentialsVerified = true;
        values.tokenExpiryTime = 2000000000;
        return values;
    }

    // Until the voicemail of that id holds its audio, and returns it.
    std::string playedAudio(const std::string& id) {
        const auto held = voicemail(id);
        if (!held) return "<no voicemail " + id + ">";
        held->fetchAudioAttachments();
        std::string bytes;
        (void)test::waitUntil([&] {
            bytes = bytesOf(held->getAttachments());
            return !bytes.empty() && static_cast<int>(held->getAttachmentsState()) == 2;
        });
        return bytes;
    }

    // The values of the session cookies that the client sent back to the server, in any start.
    std::set<std::string> sessionCookieValues() {
        std::set<std::string> values;
        for (const auto& request : server().rest().requests()) {
            std::string header = request.header("Cookie");
            for (std::size_t at = 0; at < header.size();) {
                std::size_t end = header.find(';', at);
                if (end == std::string::npos) end = header.size();
                std::string piece = header.substr(at, end - at);
                piece.erase(0, piece.find_first_not_of(' '));
                const auto equals = piece.find('=');
                const std::string name = piece.substr(0, equals);
                if (equals != std::string::npos && (name == "JSESSIONID" || name == "REQUEST_TOKEN_KEY"))
                    values.insert(piece.substr(equals + 1));
                at = end + 1;
            }
        }
        return values;
    }
};

TEST_F(Secrets, NoFileOfTheDataDirectoryAndNoLogLineHoldsOneAfterAWholeRun) {
    const test::TempDir logs;
    ASSERT_NO_FATAL_FAILURE(logAtDebugTo(logs / "first.log"));
    server().addUser({.alias = "alice", .password = kPassword, .displayName = "Alice Archer"});
    auto plain = voiceMessage("m1", kPlainSubject);
    plain.attachments = {devserver::Attachment::audio(kPlainWav)};
    server().addMessage("alice", plain);
    auto secure = voiceMessage("s1", kSecureSubject);
    secure.secure = true;
    secure.attachments = {devserver::Attachment::audio(kSecureWav)};
    server().addMessage("alice", secure);
    server().addContact({.displayName = "Beth One", .smtpAddress = "beth1@outside.test", .extension = "2001"});

    // Signed in with the password: both messages played, a recording sent, a search made.
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "s1"}));
    // The first download of the plain audio is cut short; the next one stores it.
    server().rest().addFault("GET", "/vmrest/messages/m1/attachments",
                             devserver::Fault::cutBody(kPlainWav.size() * 3 / 4));
    voicemail("m1")->fetchAudioAttachments();
    ASSERT_TRUE(test::waitUntil([&] {
        return requestCount("/vmrest/messages/m1/attachments") == 1 &&
               static_cast<int>(voicemail("m1")->getAttachmentsState()) != 1;
    }));
    settle();
    EXPECT_EQ(playedAudio("m1"), kPlainWav);
    EXPECT_EQ(playedAudio("s1"), kSecureWav);
    auto recording = service->createVoicemailComposeAttachment();
    recording->setAttachmentBytes(kRecordingWav.data(), static_cast<unsigned int>(kRecordingWav.size()));
    service->sendVoicemail(
        false, false, false, false, kSentSubject, recording,
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{server().user("bob")->smtpAddress}),
        nullptr, nullptr, 0);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->count("Outgoing -" + kSentSubject + " sent") == 1; }))
        << recorder->dump();
    // A send that the server refuses.
    service->sendVoicemail(false, false, false, false, kRefusedSubject, recording,
                           std::make_shared<std::vector<std::string>>(std::vector<std::string>{"nobody@vm1.test"}),
                           nullptr, nullptr, 0);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->count("Outgoing -" + kRefusedSubject + " error") == 1; }))
        << recorder->dump();
    const auto answers = std::make_shared<Answers>();
    service->AddContactSearchCompletionCallback(answers);
    service->search("beth", 0);
    ASSERT_TRUE(test::waitUntil([&] { return answers->calls() == 1; }));
    // The files as the live client holds them, scanned with the rest at the end.
    std::map<std::string, std::string> liveFiles;
    for (auto& [path, content] : filesBelow(dataDirectory()))
        liveFiles["while signed in, " + path] = std::move(content);

    // Signed out and in again, then stopped, and started with a single sign-on token.
    service->reconnectOnDemand(1);
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();
    ASSERT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet));
    // Each start signs in to a session of its own, so that each has cookies of its own.
    server().expireSessions();
    server().setOAuthToken("alice", kToken);
    // The first token is refused; the framework's next one is taken.
    FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, tokenCredentials(kRefusedToken));
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::SSOAuthenticationFailed)) << recorder->dump();
    settle();
    FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, tokenCredentials(kToken));
    FrameworkControl::setOAuthToken(*factory, kVoicemailFeatureSet, zyn::SecureString(kToken));
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 3)) << recorder->dump();
    // The list holds the sent message as well.
    ASSERT_TRUE(waitForVoicemails(serverIds())) << recorder->dump();
    EXPECT_EQ(playedAudio("s1"), kSecureWav);
    const auto requests = server().rest().requests();
    const auto tokenSignIns = std::count_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.header("Authorization") == "Bearer " + kToken;
    });
    EXPECT_GE(tokenSignIns, 1);
    ASSERT_NO_FATAL_FAILURE(shutDown());
    server().expireSessions();

    // A second start from the cache, with the password again, plays the stored audio.
    const int downloads = requestCount("/vmrest/messages/m1/attachments");
    ::setenv(kSecondLogVariable, (logs / "second.log").c_str(), 1);
    EXPECT_EQ(runSecondStart("PlaysFromTheCacheWithDebugLogging"), 0);
    EXPECT_EQ(requestCount("/vmrest/messages/m1/attachments"), downloads);

    std::vector<Secret> secrets{
        textSecret("the password", kPassword),          textSecret("the token", kToken),
        textSecret("the refused token", kRefusedToken), audioSecret("the plain audio", kPlainWav),
        audioSecret("the secure audio", kSecureWav),    audioSecret("the recording", kRecordingWav)};
    for (const auto& subject : {kPlainSubject, kSecureSubject, kSentSubject, kRefusedSubject}) {
        secrets.push_back(textSecret("a subject", subject));
        std::istringstream words(subject);
        for (std::string word; words >> word;) secrets.push_back(textSecret("a word of a subject", word));
    }
    const auto cookies = sessionCookieValues();
    EXPECT_GE(cookies.size(), 6u) << "the client sent back fewer session cookies than three sessions give";
    for (const auto& value : cookies) secrets.push_back(textSecret("a session cookie", value));

    const auto dataFiles = filesBelow(dataDirectory());
    EXPECT_FALSE(dataFiles.empty());
    EXPECT_FALSE(liveFiles.empty());
    const auto logFiles = filesBelow(logs.path());
    std::size_t logged = 0;
    for (const auto& [path, content] : logFiles) logged += content.size();
    // The run logged at debug level, in both starts.
    EXPECT_EQ(logFiles.count(logs / "first.log"), 1u);
    EXPECT_EQ(logFiles.count(logs / "second.log"), 1u);
    EXPECT_GT(logged, 10000u);

    // What the module left for the client's problem reports and its telemetry, which leave the machine.
    std::map<std::string, std::string> records;
    for (const auto& record : zyn::LogControl::diagnosticsRecords())
        records["diagnostics record " + record.name] =
            record.name + "\n" + record.value + "\n" + record.detail + "\n" + record.remark;
    for (const auto& event : FrameworkControl::submittedTelemetryEvents(*factory)) {
        for (const auto& [key, value] : event.strings) records["telemetry " + event.name] += key + "=" + value + "\n";
    }

    for (const auto* holders : {&std::as_const(liveFiles), &dataFiles, &logFiles, &std::as_const(records)}) {
        for (const auto& [name, content] : *holders) {
            for (const auto& leak : leaksIn(content, secrets)) ADD_FAILURE() << name << " holds " << leak;
        }
    }
}

// The second start, in a process of its own: shows the cache, signs in with the password and plays the audio
// that the first start stored.
class SecretsSecondStart : public Secrets {
public:
    void TestBody() override {
        const char* log = std::getenv(kSecondLogVariable);
        ASSERT_NE(log, nullptr);
        ASSERT_NO_FATAL_FAILURE(logAtDebugTo(log));
        ASSERT_NO_FATAL_FAILURE(startModule());
        ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
        ASSERT_TRUE(test::waitUntil([&] { return voicemail("m1") != nullptr; })) << recorder->dump();
        EXPECT_EQ(playedAudio("m1"), kPlainWav);
        ASSERT_NO_FATAL_FAILURE(shutDown());
    }
};
[[maybe_unused]] const bool secondStartRegistered =
    registerSecondStart<SecretsSecondStart>("PlaysFromTheCacheWithDebugLogging");

}  // namespace
}  // namespace e2e
