/*
 * Checks a voicemail's observer calls, the sender details it reads from an address, and equality
 * by identifier. The observer records identifiers and adds up attachments, so a missed call and a
 * doubled one both show in the numbers. The tests own the observers through shared pointers, and
 * dropping the last of these counts as leaving.
 */
#include <gtest/gtest.h>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "storage/StorageTestSupport.h"

namespace {

using storagetest::makeVoicemail;
using zyn::Voicemail;

class RecordingObserver : public zyn::VoicemailObserver {
public:
    void voicemailDidChange(std::shared_ptr<Voicemail> voicemail) override {
        seen.push_back(voicemail->getUniqueIdentifier());
        if (onChange) onChange();
    }
    void voicemailDidFetchAudioAttachments(std::shared_ptr<Voicemail>,
                                           std::vector<zyn::VoicemailAttachmentPtr> attachments) override {
        fetched += static_cast<int>(attachments.size());
    }
    std::vector<std::string> seen;
    int fetched = 0;
    std::function<void()> onChange;
};

TEST(Voicemail, CallsEachLiveObserverOnceAndForgetsTheDead) {
    const auto voicemail = makeVoicemail("m-1");
    const auto twice = std::make_shared<RecordingObserver>();
    auto dying = std::make_shared<RecordingObserver>();
    voicemail->addObserver(twice);
    voicemail->addObserver(twice);
    voicemail->addObserver(dying);
    dying.reset();
    voicemail->notifyVoicemailDidChange();
    voicemail->notifyVoicemailDidFetchAudioAttachments(storagetest::audio({"a", "b"}));
    EXPECT_EQ(twice->seen, std::vector<std::string>{"m-1"});
    EXPECT_EQ(twice->fetched, 2);
    voicemail->removeObserver(twice);
    voicemail->notifyVoicemailDidChange();
    EXPECT_EQ(twice->seen.size(), 1u);
}

TEST(Voicemail, LetsAnObserverLeaveFromItsOwnCallback) {
    const auto voicemail = makeVoicemail("m-1");
    const auto leaving = std::make_shared<RecordingObserver>();
    const auto staying = std::make_shared<RecordingObserver>();
    // The removal happens in the middle of a notification and must not cost the other observer its
    // call: that one hears both changes, the leaving one just the first.
    leaving->onChange = [&] { voicemail->removeObserver(leaving); };
    voicemail->addObserver(leaving);
    voicemail->addObserver(staying);
    voicemail->notifyVoicemailDidChange();
    voicemail->notifyVoicemailDidChange();
    EXPECT_EQ(leaving->seen.size(), 1u);
    EXPECT_EQ(staying->seen.size(), 2u);
}

TEST(Voicemail, TellsTheSendersUserPartAndWhetherTheSystemSentIt) {
    struct Case {
        std::string address;
        std::string userPart;
        bool system;
    };
    // The user part is what stands before the first @: "the-brevan-box@a@b" gives
    // "the-brevan-box", and an address without an @, or with nothing before it, gives an empty
    // one. The system flag looks for "brevan" anywhere in that part, whatever the case of its
    // letters. So "@brevan" fails, its match being after the @, and "bre-van" fails for the
    // hyphen.
    const std::vector<Case> cases{
        {"alice@example.test", "alice", false},
        {"BrEvAn@example.test", "BrEvAn", true},
        {"the-brevan-box@a@b", "the-brevan-box", true},
        {"bre-van@example.test", "bre-van", false},
        {"brevan.example.test", "", false},
        {"@brevan", "", false},
    };
    for (const auto& c : cases) {
        auto message = storagetest::makeMessage("m-1");
        message->setFromSmtpAddress(c.address);
        zyn::KuvoVMRESTVoicemail voicemail;
        voicemail.setMessage(message);
        voicemail.setDataFromMessage(message);
        EXPECT_EQ(voicemail.getFromSmtpUserPart(), c.userPart) << c.address;
        EXPECT_EQ(voicemail.isFromAddressBrevanSystemID(), c.system) << c.address;
    }
}

TEST(Voicemail, EqualsAnyStoredObjectWithTheSameIdentifier) {
    const auto voicemail = makeVoicemail("id-1");
    EXPECT_TRUE(voicemail->isEqualTo(makeVoicemail("id-1")));
    // Equality looks at the identifier and not at the type, so a voicemail and a broadcast are
    // equal in both directions. Letter case counts, and null is equal to no voicemail.
    EXPECT_TRUE(voicemail->isEqualTo(storagetest::makeBroadcast("id-1")));
    EXPECT_TRUE(storagetest::makeBroadcast("id-1")->isEqualTo(voicemail));
    EXPECT_FALSE(voicemail->isEqualTo(makeVoicemail("ID-1")));
    EXPECT_FALSE(voicemail->isEqualTo(nullptr));
}

}  // namespace
