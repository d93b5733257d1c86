/*
 * Checks the service-side wrappers for voicemails, broadcast messages, contacts and compose
 * attachments against real component objects, a real database store in a temporary directory and a
 * source that merely journals requests. The fixture builds component messages tied to one shared
 * source, and a test wraps them and compares what the wrapper answers. The store comes into being
 * at the first call to store(), which also hands it to the source, so a test chooses when cached
 * audio can be found. Requests made through a wrapper end up in source->journal, compared in
 * order; those that go through the background dispatcher need a drain first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ServiceTestSupport.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/storage/DatabaseVoicemailStorage.h"
#include "coreutils/MicrosecondTime.h"
#include "services/impl/BroadcastMessageImpl.h"
#include "services/impl/VoicemailAttachmentImpl.h"
#include "services/impl/VoicemailComposeImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailImpl.h"
#include "support/TempDir.h"

// The service side over the component's own voicemails, broadcast messages and encrypted store.
namespace ZynUnified {
namespace {

using Attachments = std::shared_ptr<std::vector<std::shared_ptr<VoicemailAttachment>>>;

// Whole seconds. The fixture appends three digits to get milliseconds, and the date test
// multiplies by 1000000 to get microseconds.
constexpr long long kArrivalSeconds = 1700000000;
// A raw key spares the store the key derivation that a passphrase costs.
constexpr const char* kRawKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

// Members are destroyed in reverse order of declaration, after the destructor body: store_,
// source, factory and at last dir. Keep that order when adding members, because the database lives
// inside dir.
class ServiceSideTest : public testing::Test {
protected:
    // Runs while the members still exist, so the factory is shut down before the source and the
    // store are released.
    ~ServiceSideTest() override { factory->shutDown(); }

    // Creates the store once and returns the same one afterwards. Until a test calls this, the
    // source has no storage, and several tests rely on that state, so do not move the creation
    // into a constructor.
    std::shared_ptr<zyn::VoicemailStorage> store() {
        if (!store_) {
            store_ = std::make_shared<zyn::DatabaseVoicemailStorage>(
                dir.path(), "ann", zyn::DatabaseKey{zyn::SecureString(std::string(kRawKey))}, true);
            // Messages reach their cached audio through their source, so a store that the source
            // was not given would never be consulted.
            source->setStorage(store_);
        }
        return store_;
    }

    // Builds an unread, non-secure inbox message by default; a test overrides just the property it
    // is about. The record is filled completely before setDataFromMessage receives it, and source
    // and message are set first.
    std::shared_ptr<zyn::KuvoVMRESTVoicemail> voicemail(const std::string& id, bool read = false,
                                                        const std::string& folder = "Inbox", bool secure = false,
                                                        const std::string& type = "Voice") {
        auto message = std::make_shared<zyn::VMRESTMessage>();
        message->setMsgId(id);
        message->setRead(read);
        message->setFolder(folder);
        message->setSecure(secure);
        message->setMsgType(type);
        message->setSubject("Subject of " + id);
        // Joins text, not numbers: "1700000000" and "123" give "1700000000123", a time in
        // milliseconds. The tests expect the wrapper's date to be 1700000000000000 microseconds,
        // so the last 123 milliseconds must not show.
        message->setArrivalTime(std::to_string(kArrivalSeconds) + "123");
        message->setDuration(42);
        message->setPriority(zyn::VMRESTPriority::Urgent);
        message->setSensitivity(zyn::VMRESTSensitivity::Private);
        message->setFromDisplayName("Bob");
        message->setFromSmtpAddress("bob@example");
        message->setCallerName("Bob B");
        message->setCallerNumber("+1 555");
        auto recipient = std::make_shared<zyn::VMRESTRecipient>();
        recipient->setType("TO");
        recipient->setDisplayName("Ann");
        recipient->setSmtpAddress("ann@example");
        recipient->setDtmfAccessId("1234");
        message->setRecipients({recipient});
        auto made = std::make_shared<zyn::KuvoVMRESTVoicemail>();
        made->setSource(source);
        made->setMessage(message);
        made->setDataFromMessage(message);
        return made;
    }

    // Returns a list of one attachment with the given bytes, so "abc" must come back from the
    // store as one attachment of size 3.
    static std::vector<zyn::VoicemailAttachmentPtr> audio(const std::string& bytes) {
        auto attachment = std::make_shared<zyn::SimpleVoicemailAttachment>();
        attachment->setData(std::make_shared<zyn::Data>(bytes));
        return {attachment};
    }

    test::TempDir dir;
    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
    // Shared by the messages a test builds with this fixture, so the journal shows their requests
    // in one common order.
    const std::shared_ptr<servicetest::RecordingSource> source = std::make_shared<servicetest::RecordingSource>();

private:
    std::shared_ptr<zyn::VoicemailStorage> store_;
};

TEST_F(ServiceSideTest, AVoicemailTakesTheComponentsValuesWhenItIsMade) {
    const auto component = voicemail("m1");
    const auto made = std::make_shared<VoicemailImpl>(factory, component);
    EXPECT_FALSE(made->getRead());
    EXPECT_TRUE(made->getExclusive());
    EXPECT_TRUE(made->getUrgent());
    EXPECT_FALSE(made->getSecure());
    // The component keeps the arrival as local fields; the two dates are the same moment on two time lines.
    EXPECT_EQ(made->getDate(), kArrivalSeconds * 1000000);
    // The expected local date is rebuilt from the component's own calendar fields, so the check
    // holds in whatever time zone the test runs. The sub-second argument is 0 because the wrapper
    // drops the 123 milliseconds.
    const auto date = component->getDate();
    EXPECT_EQ(made->getLocalDate(),
              QorCoreUtils::MicrosecondTime(date->getYear(), date->getMonth(), date->getDay(), date->getHour(),
                                            date->getMinute(), date->getSecond(), 0, true)
                  .GetLocal());
    EXPECT_EQ(made->getSubject(), "Subject of m1");
    EXPECT_EQ(made->getDuration(), 42);
    EXPECT_EQ(made->getCallerName(), "Bob B");
    EXPECT_EQ(made->getCallerNumber(), "+1 555");
    EXPECT_EQ(made->getSenderInfo()->getDisplayName(), "Bob");
    EXPECT_EQ(made->getSenderInfo()->getSmtpAddress(), "bob@example");
    EXPECT_EQ(made->getUniqueIdentifier(), "m1");
    // The storage identifier is the message id behind a "REST_" prefix; isEqual goes by this
    // value.
    EXPECT_EQ(made->getUniqueStorageIdentifier(), "REST_m1");
    EXPECT_EQ(made->getFolderType(), VoicemailFolderTypeEnum::Inbox);
    // The record's type is "Voice", which is expected to come out as Unknown and does not exclude
    // the message from the unread count, unlike "NDR" in a later test.
    EXPECT_EQ(made->getVoicemailMessageType(), VoicemailMessageTypeEnum::Unknown);
    EXPECT_EQ(made->getAttachmentsState(), AttachmentsStateEnum::NotFetched);
    EXPECT_FALSE(made->getExcludedFromUnreadCount());

    ASSERT_EQ(made->getRecipients()->size(), 1u);
    const auto recipient = made->getRecipients()->front();
    EXPECT_EQ(recipient->getDisplayName(), "Ann");
    EXPECT_EQ(recipient->getSmtpAddress(), "ann@example");
    EXPECT_EQ(recipient->getDtmfAccessId(), "1234");
    EXPECT_EQ(recipient->getType(), "TO");
    // The recipient record was given no object id, so the contact answers an empty string.
    EXPECT_EQ(recipient->getObjectId(), "");
}

// The match is case-sensitive, and a name that matches nothing, even an empty one, becomes Other
// instead of falling back to Inbox.
TEST_F(ServiceSideTest, TheFolderNameDecidesTheFolderTypeExactly) {
    const std::vector<std::pair<std::string, VoicemailFolderTypeEnum::VoicemailFolderType>> folders{
        {"Inbox", VoicemailFolderTypeEnum::Inbox},
        {"inbox", VoicemailFolderTypeEnum::Other},
        {"Deleted", VoicemailFolderTypeEnum::Deleted},
        {"Sent", VoicemailFolderTypeEnum::Sent},
        {"", VoicemailFolderTypeEnum::Other}};
    for (const auto& [folder, type] : folders) {
        EXPECT_EQ(std::make_shared<VoicemailImpl>(factory, voicemail("m", false, folder))->getFolderType(), type)
            << folder;
    }
}

TEST_F(ServiceSideTest, CachedAudioMakesAVoicemailFetchedUnlessItIsSecure) {
    const auto plain = voicemail("plain");
    const auto secure = voicemail("secure", false, "Inbox", true);
    ASSERT_TRUE(store()->setAudioAttachmentsforVoicemail(audio("abc"), plain));
    // The result is not asserted: whether or not the store accepts audio for a secure message, the
    // wrapper has to answer NotFetched.
    store()->setAudioAttachmentsforVoicemail(audio("abc"), secure);
    EXPECT_EQ(std::make_shared<VoicemailImpl>(factory, plain)->getAttachmentsState(), AttachmentsStateEnum::Fetched);
    EXPECT_EQ(std::make_shared<VoicemailImpl>(factory, secure)->getAttachmentsState(),
              AttachmentsStateEnum::NotFetched);
    EXPECT_EQ(std::make_shared<VoicemailImpl>(factory, voicemail("none"))->getAttachmentsState(),
              AttachmentsStateEnum::NotFetched);
}

// The setters act as requests to the server side: they leave the wrapper's value alone until the
// component itself changes.
TEST_F(ServiceSideTest, SettingReadOrDeletedAsksTheComponentLaterAndAnnouncesNothing) {
    const auto component = voicemail("m1");
    // The client holds the voicemail by its interface, where Read and Deleted are writable.
    const std::shared_ptr<Voicemail> made = std::make_shared<VoicemailImpl>(factory, component);
    int announced = 0;
    made->getVoicemailNotifiers()->getReadNotifier()->connect([&] { ++announced; });
    made->setRead(true);
    made->setDeleted(true);
    made->setDeleted(false);
    made->setRead(false);
    // The requests run on the background dispatcher, so the journal is complete only after the
    // drain. The four entries must keep the order of the setter calls, since swapping two of them
    // would leave the server in another final state.
    ASSERT_TRUE(factory->getBackgroundDispatcher()->drain());
    EXPECT_EQ(source->journal.entries(),
              (std::vector<std::string>{"markRead m1", "delete m1", "undelete m1", "markUnread m1"}));
    EXPECT_FALSE(made->getRead());
    // getRead follows the component at once, without a call to updateProperties. The notifier
    // stays silent, because announcing is left to updateProperties.
    component->setRead(true);
    EXPECT_TRUE(made->getRead());
    EXPECT_EQ(announced, 0);
}

// updateProperties compares the component with what the wrapper held before, announces each
// difference and returns the effect on the service's two counts.
TEST_F(ServiceSideTest, UpdatingPropertiesAnnouncesTheChangesAndReportsWhatTheCountsGainOrLose) {
    struct Case {
        bool read, deleted, newRead, newDeleted;
        int unread, removed;
        std::vector<std::string> announced;
    };
    // A message counts as unread while it is neither read nor deleted, and the expected numbers
    // are after minus before. An unread message that gets deleted goes from 1 to 0, hence -1
    // unread and +1 removed. One that was read and turns unread and deleted together counted 0
    // before and counts 0 after, so unread stays 0 although both changes are announced, Read
    // first.
    const std::vector<Case> cases{
        {false, false, false, false, 0, 0, {}},
        {false, false, false, true, -1, 1, {"Deleted"}},
        {true, false, false, true, 0, 1, {"Read", "Deleted"}},
        {true, false, false, false, 1, 0, {"Read"}},
        {false, true, false, false, 1, -1, {"Deleted"}},
    };
    for (const auto& c : cases) {
        // The starting deleted state comes from the folder name, not from a setter, so the wrapper
        // already holds it when the changes below are made.
        const auto component = voicemail("m", c.read, c.deleted ? "Deleted" : "Inbox");
        const auto made = std::make_shared<VoicemailImpl>(factory, component);
        std::vector<std::string> announced;
        const auto notifiers = made->getVoicemailNotifiers();
        notifiers->getReadNotifier()->connect([&] { announced.push_back("Read"); });
        notifiers->getDeletedNotifier()->connect([&] { announced.push_back("Deleted"); });
        component->setRead(c.newRead);
        component->setDeleted(c.newDeleted);
        // Starting from 7 shows that the results are assigned and not added to: the first case
        // expects 0 for both even though nothing changed.
        int unread = 7;
        int removed = 7;
        made->updateProperties(component, &unread, &removed);
        EXPECT_EQ(unread, c.unread) << c.read << c.deleted << c.newRead << c.newDeleted;
        EXPECT_EQ(removed, c.removed) << c.read << c.deleted << c.newRead << c.newDeleted;
        EXPECT_EQ(announced, c.announced) << c.read << c.deleted << c.newRead << c.newDeleted;
    }
}

// A new NDR message is unread yet left out of the count. The exclusion ends when the message turns
// from read to unread, and from then on it counts like others.
TEST_F(ServiceSideTest, ANonDeliveryReportCountsAsUnreadOnlyOnceItBecameUnread) {
    const auto component = voicemail("ndr", false, "Inbox", false, "NDR");
    const auto made = std::make_shared<VoicemailImpl>(factory, component);
    EXPECT_TRUE(made->getExcludedFromUnreadCount());
    int unread = 0;
    int removed = 0;
    // Returns the change caused by this one step, not a running total, as updateProperties
    // overwrites unread each time.
    const auto change = [&](bool read) {
        component->setRead(read);
        made->updateProperties(component, &unread, &removed);
        return unread;
    };
    // Reading it takes nothing off, since it was never counted. Turning unread adds 1 and lifts
    // the exclusion, so reading it again gives -1 and not 0.
    EXPECT_EQ(change(true), 0);
    EXPECT_EQ(change(false), 1);
    EXPECT_FALSE(made->getExcludedFromUnreadCount());
    EXPECT_EQ(change(true), -1);
}

TEST_F(ServiceSideTest, AttachmentsAreMadeAnewFromTheStoreOnEachCall) {
    const auto component = voicemail("m1");
    ASSERT_TRUE(store()->setAudioAttachmentsforVoicemail(audio("abc"), component));
    const auto made = std::make_shared<VoicemailImpl>(factory, component);
    const Attachments first = made->getAttachments();
    const Attachments second = made->getAttachments();
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_NE(first, second);
    EXPECT_NE(first->front(), second->front());
    // The qualified call skips the override and reaches the list held by the base class, which a
    // read from the store must not hand out.
    EXPECT_NE(first, made->VoicemailBaseImpl::getAttachments());

    const auto data = first->front()->getData();
    ASSERT_EQ(data->getSize(), 3u);
    EXPECT_EQ(std::memcmp(data->getBytes(), "abc", 3), 0);
    // Asking one attachment twice gives the same buffer address, so the bytes stay with the
    // attachment even though each getAttachments call builds new ones.
    EXPECT_EQ(first->front()->getData()->getBytes(), data->getBytes());
    EXPECT_EQ(first->front()->getTranscription(), "");

    // Without cached audio: a new empty list.
    const auto none = std::make_shared<VoicemailImpl>(factory, voicemail("m2"));
    EXPECT_TRUE(none->getAttachments()->empty());
    EXPECT_NE(none->getAttachments(), none->VoicemailBaseImpl::getAttachments());
}

TEST_F(ServiceSideTest, SecureOrUnreachableAudioAnswersTheStoredList) {
    // A live source that has no store yet, a secure message, and a message whose source has gone.
    const auto noStore = std::make_shared<VoicemailImpl>(factory, voicemail("m1"));
    const auto secure = std::make_shared<VoicemailImpl>(factory, voicemail("m2", false, "Inbox", true));
    auto orphan = voicemail("m3");
    orphan->setSource(nullptr);
    const auto sourceless = std::make_shared<VoicemailImpl>(factory, orphan);
    for (const auto& made : {noStore, secure, sourceless}) {
        EXPECT_EQ(made->getAttachments(), made->VoicemailBaseImpl::getAttachments()) << made->getUniqueIdentifier();
    }
    // A wrapper without a component is allowed and answers neutral values: an empty list and
    // unread.
    const auto empty = std::make_shared<VoicemailImpl>(factory, nullptr);
    EXPECT_TRUE(empty->getAttachments()->empty());
    EXPECT_FALSE(empty->getRead());
}

// Two wrappers over separate components are equal when their ids match to the letter, so "m1"
// differs from "M1". A null argument or a wrapper without a component must give false and not
// fail.
TEST_F(ServiceSideTest, VoicemailsAreEqualByStorageIdentifierAndNeverToNothing) {
    const auto one = std::make_shared<VoicemailImpl>(factory, voicemail("m1"));
    EXPECT_TRUE(one->isEqual(std::make_shared<VoicemailImpl>(factory, voicemail("m1"))));
    EXPECT_FALSE(one->isEqual(std::make_shared<VoicemailImpl>(factory, voicemail("M1"))));
    EXPECT_FALSE(one->isEqual(nullptr));
    EXPECT_FALSE(one->isEqual(std::make_shared<VoicemailImpl>(factory, nullptr)));
    // There is no drain before the journal is read, so this request has to reach the source within
    // the call, unlike setRead and setDeleted.
    one->fetchAudioAttachments();
    EXPECT_EQ(source->journal.entries(), std::vector<std::string>{"fetchAudio m1"});
}

class BroadcastMessageTest : public ServiceSideTest {
protected:
    // The millisecond parameter lets a test vary the start below the second while the other fields
    // stay the same.
    std::shared_ptr<zyn::BroadcastMessageImpl> message(const std::string& id, int startMillisecond = 0) {
        auto made = std::make_shared<zyn::BroadcastMessageImpl>();
        made->setObjectId(id);
        made->setSubscriberObjectId("subscriber");
        made->setStartDate(std::make_shared<zyn::VoicemailDate>(2024, 12, 23, 14, 30, 45, startMillisecond));
        made->setEndDate(std::make_shared<zyn::VoicemailDate>(2024, 12, 30, 9, 0, 0, 0));
        made->setSource(source);
        return made;
    }
};

TEST_F(BroadcastMessageTest, TakesDatesToTheSecondAndTheIdentifiers) {
    const auto made = std::make_shared<BroadcastMessageImpl>(factory, message("b1", 120));
    EXPECT_EQ(made->getStartDate(), QorCoreUtils::MicrosecondTime(2024, 12, 23, 14, 30, 45, 0, true).GetUTC());
    // The fraction is cut off, not rounded: 45.120 and 45.999 seconds both give second 45, where
    // rounding would turn the latter into 46.
    EXPECT_EQ(made->getStartDate(),
              std::make_shared<BroadcastMessageImpl>(factory, message("b1", 999))->getStartDate());
    EXPECT_EQ(made->getEndDate(), QorCoreUtils::MicrosecondTime(2024, 12, 30, 9, 0, 0, 0, true).GetUTC());
    EXPECT_EQ(made->getUniqueIdentifier(), "b1");
    EXPECT_EQ(made->getSubscriberObjectId(), "subscriber");
    // Without a store a broadcast message starts as Undefined, whereas a voicemail in the same
    // situation starts as NotFetched.
    EXPECT_EQ(made->getAttachmentsState(), AttachmentsStateEnum::Undefined);

    const auto cached = message("b2");
    ASSERT_TRUE(store()->setAudioAttachmentsforVoicemail(audio("xyz"), cached));
    EXPECT_EQ(std::make_shared<BroadcastMessageImpl>(factory, cached)->getAttachmentsState(),
              AttachmentsStateEnum::Fetched);
}

TEST_F(BroadcastMessageTest, ComparesIdentifiersExactlyAndNeverEqualsNothing) {
    const auto made = std::make_shared<BroadcastMessageImpl>(factory, message("b1"));
    EXPECT_TRUE(made->isEqual(std::make_shared<BroadcastMessageImpl>(factory, message("b1"))));
    EXPECT_FALSE(made->isEqual(std::make_shared<BroadcastMessageImpl>(factory, message("B1"))));
    EXPECT_FALSE(made->isEqual(nullptr));
}

// Walks one wrapper through three states in a fixed order: no store, a store with audio, and no
// source. Pointer equality with the base list tells the fallback from a fresh read.
TEST_F(BroadcastMessageTest, ReadsAudioFromTheStoreOrAnswersTheStoredListAndForwardsRequests) {
    const auto component = message("b1");
    const auto made = std::make_shared<BroadcastMessageImpl>(factory, component);
    EXPECT_EQ(made->getAttachments(), made->BroadcastMessageBaseImpl::getAttachments());  // no store yet

    ASSERT_TRUE(store()->setAudioAttachmentsforVoicemail(audio("xyz"), component));
    const Attachments attachments = made->getAttachments();
    ASSERT_EQ(attachments->size(), 1u);
    EXPECT_EQ(attachments->front()->getData()->getSize(), 3u);
    EXPECT_NE(made->getAttachments(), attachments);

    made->markAsHeard();
    // Clearing the source takes away the way to the store, so the wrapper returns to its stored
    // list although the audio is still cached.
    component->setSource(std::weak_ptr<zyn::VoicemailSource>());
    EXPECT_EQ(made->getAttachments(), made->BroadcastMessageBaseImpl::getAttachments());
    made->fetchAudioAttachments();  // the source has gone: nothing to ask
    // The single entry was made while the source was there; the fetch after it must add nothing.
    EXPECT_EQ(source->journal.entries(), std::vector<std::string>{"markHeard b1"});
    const auto empty = std::make_shared<BroadcastMessageImpl>(factory, nullptr);
    EXPECT_TRUE(empty->getAttachments()->empty());
    empty->markAsHeard();
}

// Each kind of record fills what it has and leaves the rest empty: a recipient brings a type but
// no object id, a contact record the reverse.
TEST_F(ServiceSideTest, ContactsTakeWhatTheirRecordGives) {
    auto recipient = std::make_shared<zyn::VMRESTRecipient>();
    recipient->setType("CC");
    recipient->setDisplayName("Ann");
    const auto fromRecipient = std::make_shared<VoicemailContactImpl>(factory, recipient);
    EXPECT_EQ(fromRecipient->getType(), "CC");
    EXPECT_EQ(fromRecipient->getObjectId(), "");

    const auto fromRecord = std::make_shared<VoicemailContactImpl>(
        factory, std::make_shared<zyn::VoicemailContact>("Bob", "bob@example", "55", "object-1"));
    EXPECT_EQ(fromRecord->getObjectId(), "object-1");
    EXPECT_EQ(fromRecord->getDtmfAccessId(), "55");
    EXPECT_EQ(fromRecord->getType(), "");
    // The typed null pointer selects the constructor for contact records; a bare nullptr would fit
    // the recipient constructor just as well. The contact must then answer empty strings.
    EXPECT_EQ(
        std::make_shared<VoicemailContactImpl>(factory, std::shared_ptr<zyn::VoicemailContact>())->getDisplayName(),
        "");
}

TEST_F(ServiceSideTest, ACompositionAttachmentIsAFileOrACopyOfBytesAndAnnouncesNeither) {
    const auto made = std::make_shared<VoicemailComposeAttachmentImpl>(factory);
    // The client sets it through its interface; the sender reads the bytes from the service-side class.
    const std::shared_ptr<VoicemailComposeAttachment> attachment = made;
    int announced = 0;
    const auto notifiers = attachment->getVoicemailComposeAttachmentNotifiers();
    notifiers->getFilePathNotifier()->connect([&] { ++announced; });
    notifiers->getIsFileNotifier()->connect([&] { ++announced; });
    // Before anything is set, getData still returns an object, whose byte pointer is null.
    EXPECT_EQ(made->getData()->getBytes(), nullptr);

    // The source text lives on the heap so that it can be freed before the bytes are read. An
    // attachment that kept the pointer instead of copying would then read freed memory.
    auto bytes = std::make_unique<std::string>("RIFF");
    attachment->setAttachmentBytes(bytes->data(), 4);
    bytes.reset();
    const auto copy = made->getData();
    EXPECT_FALSE(attachment->getIsFile());
    EXPECT_EQ(std::string(static_cast<const char*>(copy->getBytes()), copy->getSize()), "RIFF");

    // File and bytes exclude each other: setting a path drops the bytes, and setting bytes further
    // down clears the path, so the last call decides.
    attachment->setFilePath("/tmp/message.wav");
    EXPECT_TRUE(attachment->getIsFile());
    EXPECT_EQ(attachment->getFilePath(), "/tmp/message.wav");
    EXPECT_EQ(made->getData()->getBytes(), nullptr);
    EXPECT_EQ(copy->getSize(), 4u);  // a buffer handed out stays as it was

    attachment->setAttachmentBytes("WAVE", 4);
    EXPECT_FALSE(attachment->getIsFile());
    EXPECT_EQ(attachment->getFilePath(), "");
    EXPECT_EQ(announced, 0);
}

}  // namespace
}  // namespace ZynUnified
