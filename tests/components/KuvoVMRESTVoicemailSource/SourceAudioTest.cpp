#include <gtest/gtest.h>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "support/VoicemailSourceFixture.h"

// How the parts of a message become the attachments that its observers receive: a delivery receipt's
// transcriptions travel as attachments of their own and its failed downloads do not hold back what arrived; and a
// recording is downloaded once at a time, however often it is asked for meanwhile.
namespace test {
namespace {

using devserver::Attachment;
using devserver::Fault;

class SourceAudio : public VoicemailSourceTest {
protected:
    // Receipts reach the store only through the server's events.
    void startListening() {
        startSource();
        ASSERT_TRUE(waitForChannel()) << refusals();
    }

    // A message of `type` with these parts, once the source has stored it.
    zyn::KuvoVMRESTVoicemailPtr deliver(const std::string& id, const std::string& type,
                                        std::vector<Attachment> attachments) {
        auto message = devserver::voiceMessage("parts of " + id, {"Mail Daemon", "daemon@vm.test"});
        message.id = id;
        message.type = type;
        message.attachments = std::move(attachments);
        server->addMessage("alice", std::move(message));
        EXPECT_TRUE(waitUntil([&] { return stored(id) != nullptr; })) << recorder->dump();
        return stored(id);
    }

    // One word per attachment: "text:<transcription>=<data>" for a transcription, the data alone otherwise.
    static std::string describe(const std::vector<zyn::VoicemailAttachmentPtr>& attachments) {
        std::string text;
        for (const auto& attachment : attachments) {
            if (!text.empty()) text += " ";
            if (attachment->isTranscription()) text += "text:" + attachment->getTranscription() + "=";
            text += attachment->getData() ? std::string(attachment->getData()->view()) : "<none>";
        }
        return text;
    }
};

TEST_F(SourceAudio, DeliversAReceiptsTranscriptionsAsAttachmentsOfTheirOwnAndPassesOverItsErrors) {
    startListening();
    const auto text = [](const char* words) { return Attachment::transcription(words); };
    const auto audio = [](const char* bytes) { return Attachment::audio(bytes); };
    struct Case {
        const char* name;
        const char* type;
        std::vector<Attachment> parts;
        const char* failing;  // the path suffix refused once, or null
        const char* outcome;  // the last callback
        const char* delivered;
    };
    const std::vector<Case> cases{
        {"a receipt's transcription stands alone",
         "NDR",
         {text("undeliverable"), audio("wav-1")},
         nullptr,
         "didFetch",
         "text:undeliverable=undeliverable wav-1"},
        // Its first three parts are its own; a transcription after them is also filled by the next audio part.
        {"a late transcription of a receipt carries the next audio",
         "NDR",
         {audio("wav-1"), audio("wav-2"), audio("wav-3"), text("late"), audio("wav-4")},
         nullptr,
         "didFetch",
         "wav-1 wav-2 wav-3 text:late=wav-4 text:late=wav-4"},
        {"a receipt keeps what arrived before a failed download",
         "NDR",
         {text("undeliverable"), audio("wav-1")},
         "/attachments/1",
         "didFetch",
         "text:undeliverable=undeliverable"},
        {"a receipt whose parts cannot be listed has none",
         "NDR",
         {text("undeliverable")},
         "",
         "fetchDidFail vmrest.ErrorDomain 15 Zero voicemail attachments found.",
         ""},
        {"a voicemail fails with a failed download",
         "Voice",
         {text("call me"), audio("wav-1"), audio("wav-2")},
         "/attachments/1",
         "fetchDidFail vmrest.ErrorDomain 4",
         ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "parts-" + std::to_string(++index);
        const auto voicemail = deliver(id, c.type, c.parts);
        ASSERT_NE(voicemail, nullptr);
        ASSERT_EQ(voicemail->getMessageType(), c.type);
        const auto messages = std::make_shared<MessageRecorder>();
        voicemail->addObserver(messages);
        if (c.failing) server->rest().addFault("GET", "/vmrest/messages/" + id + c.failing, Fault::respond(500));
        voicemail->fetchAudioAttachments();
        ASSERT_TRUE(waitUntil([&] { return messages->count("didFetch") + messages->count("fetchDidFail") == 1; }));
        const auto lines = messages->lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "willFetch");
        EXPECT_TRUE(lines[1].starts_with(c.outcome)) << lines[1];
        const bool fetched = lines[1] == "didFetch";
        EXPECT_EQ(describe(messages->attachments.get()), c.delivered);
        EXPECT_EQ(voicemail->getAudioAttachmentsFetchProgress(), fetched ? 1.0 : 0.0);
        EXPECT_EQ(voicemail->hasCachedAudioAttachments(), fetched);
    }
}

// The prefetch after every refresh and the user's own fetch ask for the same recording while its download is on its
// way: they share that download and hear its one outcome. A failed download may be asked for again.
TEST_F(SourceAudio, FetchesMadeWhileADownloadIsOnItsWayShareItAndAFailedOneMayBeAskedForAgain) {
    const std::string id = addVoicemail("Played twice");
    startSource();
    const auto voicemail = stored(id);
    ASSERT_NE(voicemail, nullptr);
    const auto messages = std::make_shared<MessageRecorder>();
    voicemail->addObserver(messages);
    // The message has one audio part: one request of its data per download.
    const auto downloads = [&] {
        const auto all = requestsTo("/vmrest/messages/");
        return std::count_if(all.begin(), all.end(), [&](const auto& request) {
            return request.path.find("/attachments/") != std::string::npos;
        });
    };

    const std::string attachments = "/vmrest/messages/" + id + "/attachments/";
    server->rest().addFault("GET", attachments, Fault::respond(503));
    voicemail->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("fetchDidFail"));
    server->rest().addFault("GET", attachments, Fault::stall());
    voicemail->fetchAudioAttachments();
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    for (int again = 0; again < 3; ++again) voicemail->fetchAudioAttachments();
    server->rest().releaseStalled();
    ASSERT_TRUE(messages->waitFor("didFetch"));
    waitForIdlePool();
    // The failed download and the one that four fetches shared; nothing was queued behind it.
    EXPECT_EQ(downloads(), 2);
    EXPECT_EQ(messages->count("willFetch"), 2);
    EXPECT_EQ(messages->count("didFetch"), 1);
    // Cached now: a later fetch is answered at once, without a download.
    voicemail->fetchAudioAttachments();
    EXPECT_EQ(messages->count("didFetch"), 2);
    EXPECT_EQ(downloads(), 2);
    const auto cached = source->getStorage()->getAudioAttachmentsForVoicemail(voicemail);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0]->getData()->view(), server->mailbox("alice").find(id)->attachments.back().data);
}

}  // namespace
}  // namespace test
