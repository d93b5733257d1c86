#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "ModuleFixture.h"
#include "services/BroadcastMessage.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"

// What the client does with its mailbox: reading, deleting and purging messages, playing their audio (secure audio
// under both policies) and the server's broadcast messages.
namespace e2e {
namespace {

using namespace ZynUnified;
using Attachments = std::shared_ptr<std::vector<std::shared_ptr<VoicemailAttachment>>>;

std::string bytesOf(const std::shared_ptr<VoicemailAttachment>& attachment) {
    const auto data = attachment ? attachment->getData() : nullptr;
    if (!data || !data->getBytes()) return {};
    return std::string(static_cast<const char*>(data->getBytes()), data->getSize());
}

std::vector<std::string> bytesOf(const Attachments& attachments) {
    std::vector<std::string> all;
    if (attachments) {
        for (const auto& attachment : *attachments) all.push_back(bytesOf(attachment));
    }
    return all;
}

std::string audioOf(const devserver::Message& message) {
    for (const auto& attachment : message.attachments) {
        if (attachment.contentType == "audio/wav") return attachment.data;
    }
    return {};
}

// The files below `directory` that hold `bytes` anywhere. The live client replaces its session file and opens and
// drops its store's journal meanwhile: a file that goes is passed over, and a walk that loses its way (a directory
// that went) is made again, so that no file is left unread.
std::vector<std::string> filesHolding(const std::string& directory, const std::string& bytes) {
    namespace fs = std::filesystem;
    for (int walk = 0; walk < 10; ++walk) {
        std::vector<std::string> found;
        std::error_code error;
        fs::recursive_directory_iterator entry(directory, fs::directory_options::skip_permission_denied, error);
        for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            std::error_code gone;
            if (!entry->is_regular_file(gone)) continue;
            std::ifstream file(entry->path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (content.find(bytes) != std::string::npos) found.push_back(entry->path().string());
        }
        if (!error) return found;
    }
    ADD_FAILURE() << "no walk through " << directory << " reached its end";
    return {};
}

// What the client heard of one message's audio, in order: "state 2", "attachments +1 -0". Notified on the
// services dispatcher; read from the test's thread. The functions share what they note, so that a late
// notification finds it alive.
class AudioRecorder {
public:
    template <typename Message>
    explicit AudioRecorder(const std::shared_ptr<Message>& message) {
        const auto notifiers = notifiersOf(message);
        connections_.push_back(
            notifiers->getAttachmentsStateNotifier()->connect([heard = heard_, weak = std::weak_ptr<Message>(message)] {
                const auto held = weak.lock();
                heard->note("state " + std::to_string(held ? static_cast<int>(held->getAttachmentsState()) : 99));
            }));
        connections_.push_back(
            notifiers->getAttachmentsNotifier()->connect([heard = heard_](bool, auto added, auto removed) {
                heard->handedOver.set(added);
                heard->note("attachments +" + std::to_string(added ? added->size() : 0) + " -" +
                            std::to_string(removed ? removed->size() : 0));
            }));
    }
    ~AudioRecorder() {
        for (const auto& connection : connections_) {
            if (const auto live = connection.lock()) live->disconnect();
        }
    }
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    std::vector<std::string> lines() const { return heard_->lines.get(); }
    int count(const std::string& line) const {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    // The attachments that the last Attachments change added.
    Attachments handedOver() const { return heard_->handedOver.get(); }
    [[nodiscard]] bool waitFor(const std::string& line, int times = 1) const {
        return test::waitUntil([&] { return count(line) >= times; });
    }

private:
    struct Heard {
        void note(const std::string& line) {
            lines.with([&](auto& all) { all.push_back(line); });
        }
        zyn::Guarded<std::vector<std::string>> lines;
        zyn::Guarded<Attachments> handedOver;
    };

    static auto notifiersOf(const std::shared_ptr<Voicemail>& voicemail) { return voicemail->getVoicemailNotifiers(); }
    static auto notifiersOf(const std::shared_ptr<BroadcastMessage>& message) {
        return message->getBroadcastMessageNotifiers();
    }

    const std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    std::vector<std::weak_ptr<PropertyNotifierConnection>> connections_;
};

class Mailbox : public ModuleFixture {};

TEST_F(Mailbox, ReadDeleteAndPurgeReachTheServerAndKeepTheCountsTrue) {
    server().addMessage("alice", voiceMessage("m1", "First call"));
    server().addMessage("alice", voiceMessage("m2", "Second call"));
    auto fax = voiceMessage("f1", "A fax");
    fax.type = "Fax";
    server().addMessage("alice", fax);
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2", "f1"}));
    ASSERT_TRUE(waitForCounts({.unread = 3, .total = 3, .deleted = 0})) << counts() << recorder->dump();
    // The server announces the purge's removals on the notification channel.
    ASSERT_TRUE(waitForNotificationChannel());

    // Every counted type leaves the unread count when it is read, a fax as much as a voice message.
    voicemail("m1")->setRead(true);
    voicemail("f1")->setRead(true);
    ASSERT_TRUE(waitForCounts({.unread = 1, .total = 3, .deleted = 0})) << counts() << recorder->dump();
    EXPECT_TRUE(server().mailbox("alice").find("m1")->read);
    EXPECT_TRUE(voicemail("f1")->getRead());

    voicemail("m2")->setDeleted(true);
    ASSERT_TRUE(waitForCounts({.unread = 0, .total = 3, .deleted = 1})) << counts() << recorder->dump();
    ASSERT_EQ(server().mailbox("alice").deleted.size(), 1u);
    EXPECT_TRUE(voicemail("m2")->getDeleted());

    // The purge empties the server's deleted folder; the client is told of the removal once.
    service->purgeDeletedVoicemails();
    ASSERT_TRUE(waitForVoicemails({"m1", "f1"})) << recorder->dump();
    ASSERT_TRUE(waitForCounts({.unread = 0, .total = 2, .deleted = 0})) << counts() << recorder->dump();
    EXPECT_TRUE(server().mailbox("alice").deleted.empty());
    EXPECT_EQ(recorder->linesOf("Voicemails -"), std::vector<std::string>{"Voicemails -m2"});

    // A change made on the server reaches the client too.
    server().markRead("alice", "m1", false);
    ASSERT_TRUE(waitForCounts({.unread = 1, .total = 2, .deleted = 0})) << counts() << recorder->dump();
    EXPECT_FALSE(voicemail("m1")->getRead());
    settle();
    EXPECT_EQ(counts(), serverCounts());
}

// A server of 10.4.9999 or older announces nothing of a purge; the client lists the deleted folder again.
TEST_F(Mailbox, PurgeOnAnOlderServerTakesTheDeletedOutOnce) {
    server().setVersion("vmrest", "10.0.1.10000-1");
    server().addMessage("alice", voiceMessage("m1", "Kept call"));
    server().addMessage("alice", voiceMessage("m2", "Deleted call", false, devserver::Folder::Deleted));
    server().addMessage("alice", voiceMessage("m3", "Heard deleted call", true, devserver::Folder::Deleted));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2", "m3"}));
    ASSERT_TRUE(waitForCounts({.unread = 1, .total = 3, .deleted = 2})) << counts() << recorder->dump();

    service->purgeDeletedVoicemails();
    ASSERT_TRUE(waitForVoicemails({"m1"})) << recorder->dump();
    ASSERT_TRUE(waitForCounts({.unread = 1, .total = 1, .deleted = 0})) << counts() << recorder->dump();
    settle();
    // Each leaves the list once, in one list change or in two: the component reports the removals together or one
    // by one, as its refetch of the deleted folder and the server's events come in.
    std::multiset<std::string> removed;
    for (const auto& line : recorder->linesOf("Voicemails -")) {
        std::istringstream words(line.substr(std::string("Voicemails ").size()));
        for (std::string word; words >> word;) removed.insert(word);
    }
    EXPECT_EQ(removed, (std::multiset<std::string>{"-m2", "-m3"})) << recorder->dump();
    EXPECT_TRUE(server().mailbox("alice").deleted.empty());
    EXPECT_EQ(counts(), serverCounts());
}

TEST_F(Mailbox, AudioIsDownloadedOnceAndThenReadFromTheStore) {
    const auto message = voiceMessage("m1", "A call");
    const std::string wav = audioOf(message);
    ASSERT_FALSE(wav.empty());
    server().addMessage("alice", message);
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));
    const auto held = voicemail("m1");
    EXPECT_EQ(held->getAudioAttachmentsCount(), 0u);
    const AudioRecorder heard(held);

    held->fetchAudioAttachments();
    ASSERT_TRUE(heard.waitFor("state 2")) << recorder->dump();
    EXPECT_EQ(heard.lines(), (std::vector<std::string>{"state 1", "state 2"}));
    EXPECT_EQ(bytesOf(held->getAttachments()), std::vector<std::string>{wav});
    EXPECT_EQ(held->getAudioAttachmentsCount(), 1u);
    const int downloads = requestCount("/vmrest/messages/m1/attachments");
    EXPECT_EQ(downloads, 1);

    // The store answers at once: the state goes straight to Fetched and nothing is downloaded again.
    held->fetchAudioAttachments();
    settle();
    EXPECT_EQ(heard.lines(), (std::vector<std::string>{"state 1", "state 2", "state 2"}));
    EXPECT_EQ(requestCount("/vmrest/messages/m1/attachments"), downloads);
    EXPECT_EQ(bytesOf(held->getAttachments()), std::vector<std::string>{wav});
}

// A secure message's audio may be played, never kept: the store holds none, no file holds it, and the client gets
// it only as the policy says.
class SecureAudio : public ModuleFixture {
protected:
    struct Outcome {
        std::vector<std::string> heard;
        std::vector<std::string> handedOver;
        std::vector<std::string> kept;
    };

    Outcome playSecureMessage(const std::string& policy) {
        config["VVM_Secure_Attachments_Policy"] = policy;
        autoFetchAudio = true;  // the prefetch passes secure messages over
        auto secure = voiceMessage("s1", "Secure call");
        secure.secure = true;
        secureWav = audioOf(secure);
        server().addMessage("alice", secure);
        server().addMessage("alice", voiceMessage("p1", "Plain call"));
        Outcome outcome;
        signIn({"s1", "p1"});
        if (HasFatalFailure()) return outcome;

        // The plain message's audio is fetched ahead and kept in the store.
        EXPECT_TRUE(test::waitUntil([&] { return voicemail("p1")->getAudioAttachmentsCount() == 1; }));
        const auto held = voicemail("s1");
        EXPECT_TRUE(held->getSecure());
        EXPECT_EQ(requestCount("/vmrest/messages/s1/attachments"), 0);
        const AudioRecorder heard(held);
        held->fetchAudioAttachments();
        EXPECT_TRUE(heard.waitFor("state 2")) << recorder->dump();
        settle();
        outcome.heard = heard.lines();
        outcome.handedOver = bytesOf(heard.handedOver());
        outcome.kept = bytesOf(held->getAttachments());
        EXPECT_EQ(held->getAudioAttachmentsCount(), 0u);

        // Fetched again, it is downloaded again: nothing of it was kept.
        held->fetchAudioAttachments();
        EXPECT_TRUE(heard.waitFor("state 2", 2)) << recorder->dump();
        EXPECT_EQ(requestCount("/vmrest/messages/s1/attachments"), 2);
        EXPECT_EQ(held->getAudioAttachmentsCount(), 0u);
        return outcome;
    }

    // No file of the client's holds a stretch of the secure audio, also once the module has ended.
    void expectNoCopyOnDisk() {
        ASSERT_GT(secureWav.size(), 1024u);
        const std::string stretch = secureWav.substr(secureWav.size() / 2, 256);
        EXPECT_EQ(filesHolding(dataDirectory(), stretch), std::vector<std::string>{});
        ASSERT_NO_FATAL_FAILURE(shutDown());
        EXPECT_EQ(filesHolding(dataDirectory(), stretch), std::vector<std::string>{});
    }

    std::string secureWav;
};

TEST_F(SecureAudio, OnDemandHandsTheAudioOverWithEachFetchAndKeepsNone) {
    const auto outcome = playSecureMessage("ON_DEMAND");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(outcome.heard, (std::vector<std::string>{"state 1", "attachments +1 -0", "state 2"}));
    EXPECT_EQ(outcome.handedOver, std::vector<std::string>{secureWav});
    EXPECT_TRUE(outcome.kept.empty());
    expectNoCopyOnDisk();
}

TEST_F(SecureAudio, InMemoryKeepsTheAudioOnTheVoicemailOnly) {
    const auto outcome = playSecureMessage("IN_MEMORY");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(outcome.heard, (std::vector<std::string>{"state 1", "state 2"}));
    EXPECT_EQ(outcome.kept, std::vector<std::string>{secureWav});
    expectNoCopyOnDisk();
}

class Broadcasts : public ModuleFixture {};

TEST_F(Broadcasts, AreListedAndCountedPlayedAndLeaveOnceHeard) {
    config["VVM_Use_Broadcast"] = "true";
    const std::string announcement = devserver::makeToneWav(std::chrono::milliseconds(300), 660);
    server().addBroadcast({.objectId = "b1", .audio = announcement});
    server().addBroadcast({.objectId = "b2"});
    ASSERT_NO_FATAL_FAILURE(signIn({}));
    ASSERT_TRUE(test::waitUntil([&] { return recorder->count("BroadcastMessages +") == 1; })) << recorder->dump();
    EXPECT_EQ(service->getBroadcastMessagesCount(), 2u);
    const auto listed = [&] {
        std::map<std::string, std::shared_ptr<BroadcastMessage>> messages;
        for (const auto& message : *service->getBroadcastMessages()) messages[message->getUniqueIdentifier()] = message;
        return messages;
    };
    ASSERT_EQ(listed().size(), 2u);
    EXPECT_EQ(recorder->linesOf("BroadcastMessages"),
              (std::vector<std::string>{"BroadcastMessagesCount 2", "BroadcastMessages +b1 +b2"}));

    const auto b1 = listed().at("b1");
    const AudioRecorder heard(b1);
    b1->fetchAudioAttachments();
    ASSERT_TRUE(heard.waitFor("state 2")) << recorder->dump();
    EXPECT_EQ(heard.lines(), (std::vector<std::string>{"state 1", "state 2"}));
    EXPECT_EQ(bytesOf(b1->getAttachments()), std::vector<std::string>{announcement});

    // A message marked heard is no longer listed by the server, and leaves the client's list and count.
    listed().at("b2")->markAsHeard();
    ASSERT_TRUE(test::waitUntil([&] { return recorder->count("BroadcastMessages -") == 1; })) << recorder->dump();
    EXPECT_EQ(service->getBroadcastMessagesCount(), 1u);
    EXPECT_EQ(server().mailbox("alice").heardBroadcasts, std::vector<std::string>{"b2"});
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(listed().count("b1"), 1u);
    EXPECT_EQ(recorder->linesOf("BroadcastMessages"),
              (std::vector<std::string>{"BroadcastMessagesCount 2", "BroadcastMessages +b1 +b2",
                                        "BroadcastMessagesCount 1", "BroadcastMessages -b2"}));
}

}  // namespace
}  // namespace e2e
