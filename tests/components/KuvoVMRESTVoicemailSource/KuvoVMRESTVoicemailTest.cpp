/*
 * Checks a single voicemail object without a server: what it takes from a message record, when it
 * tells its observers, when it asks its source to write, and whether its header record survives a
 * round trip. setMessage attaches a record, while setDataFromMessage applies it, notifying and
 * writing where read, deleted or the IMAP uid differ from the present state. The fake source logs
 * calls as a name and an id and the observer counts notifications, so the tests compare those two
 * tallies. The voicemail does not keep its source alive, so each test has to hold it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <thread>

#include "../Voicemail/FakeVoicemailSource.h"
#include "../Voicemail/storage/StorageTestSupport.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "support/LogCapture.h"

namespace {

using sourcetest::FakeVoicemailSource;
using storagetest::makeMessage;
using zyn::KuvoVMRESTVoicemail;
using zyn::VMRESTMessage;
using zyn::VMRESTMessagePtr;

// Counts notifications and then runs onChange, if set, inside the call that made the change. A
// callback can therefore see the voicemail part way through an update.
class CountingObserver : public zyn::VoicemailObserver {
public:
    void voicemailDidChange(std::shared_ptr<zyn::Voicemail> voicemail) override {
        ++changes;
        if (onChange) onChange(*voicemail);
    }
    // Told from any thread.
    std::atomic<int> changes = 0;
    // Unlike the counter, this has no protection against concurrent use, so set it while no other
    // thread can change the voicemail.
    std::function<void(const zyn::Voicemail&)> onChange;
};

// A voicemail of `source` with `message`, seen by `observer`.
std::shared_ptr<KuvoVMRESTVoicemail> adopted(const std::shared_ptr<FakeVoicemailSource>& source,
                                             const VMRESTMessagePtr& message,
                                             const std::shared_ptr<CountingObserver>& observer) {
    // The observer comes last, so attaching the source and the record cannot add to its count. The
    // record is not applied here: the voicemail stays unread with uid "0" until a setter or
    // setDataFromMessage changes that.
    auto voicemail = std::make_shared<KuvoVMRESTVoicemail>();
    voicemail->setSource(source);
    voicemail->setMessage(message);
    voicemail->addObserver(observer);
    return voicemail;
}

// makeMessage gives a read record with uid "imap-" plus the id, which would count as two changes
// on a new voicemail. Unread and "0" match a new voicemail's state, so the difference left is the
// one that `change` makes. It runs last so that it can override both values.
VMRESTMessagePtr withChange(const std::string& id, const std::function<void(VMRESTMessage&)>& change) {
    auto message = makeMessage(id);
    message->setRead(false);
    message->setIMAPUid("0");
    change(*message);
    return message;
}

TEST(KuvoVMRESTVoicemail, NamesItsStorageWithTheLastColonMadeAHash) {
    // Only the last colon is replaced: "a:b:c" keeps its first one and becomes "REST_a:b#c". An
    // empty id leaves the bare prefix. getStorageIdentifier returns the id untouched, so the two
    // identifiers are not interchangeable.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"abc", "REST_abc"}, {"a:b:c", "REST_a:b#c"}, {":", "REST_#"}, {"", "REST_"}};
    for (const auto& [id, expected] : cases) {
        KuvoVMRESTVoicemail voicemail;
        voicemail.setMessage(makeMessage(id));
        EXPECT_EQ(voicemail.getUniqueStorageIdentifier(), expected);
        EXPECT_EQ(voicemail.getStorageIdentifier(), id);
    }
}

TEST(KuvoVMRESTVoicemail, TellsOfEachChangeOfReadDeletedAndImapUidAndWritesReadAndDeleted) {
    struct Case {
        const char* name;
        std::function<void(VMRESTMessage&)> change;
        // Notifications and source calls are counted apart because they differ: a new uid is told
        // to observers but causes no write.
        int changes;
        int writes;
        std::function<void(const KuvoVMRESTVoicemail&)> check;
    };
    // The two numbers in a row are changes, then writes. Deleted, read and a new uid together give
    // 3 and 2, one notification for each and a write for the first two. Folder name, sensitivity,
    // priority and the secure flag are taken over silently, so an observer hears nothing of them.
    // Only Private makes a voicemail exclusive; Confidential does not.
    const std::vector<Case> cases{
        {"the same state", [](VMRESTMessage&) {}, 0, 0,
         [](const KuvoVMRESTVoicemail& v) { EXPECT_EQ(v.getFolderName(), "Inbox"); }},
        {"read", [](VMRESTMessage& m) { m.setRead(true); }, 1, 1,
         [](const KuvoVMRESTVoicemail& v) {
             EXPECT_TRUE(v.isRead());
             EXPECT_TRUE(v.getMessage()->getRead());
         }},
        {"sent", [](VMRESTMessage& m) { m.setFolder("Sent"); }, 0, 0,
         [](const KuvoVMRESTVoicemail& v) {
             EXPECT_FALSE(v.isDeleted());
             EXPECT_EQ(v.getFolderName(), "Sent");
         }},
        {"deleted, read and a new uid",
         [](VMRESTMessage& m) {
             m.setFolder("Deleted");
             m.setRead(true);
             m.setIMAPUid("77");
         },
         3, 2,
         [](const KuvoVMRESTVoicemail& v) {
             EXPECT_TRUE(v.isDeleted());
             EXPECT_EQ(v.getMessage()->getFolder(), "Deleted");
             EXPECT_EQ(v.getImapUid(), "77");
         }},
        {"confidential", [](VMRESTMessage& m) { m.setSensitivity(zyn::VMRESTSensitivity::Confidential); }, 0, 0,
         [](const KuvoVMRESTVoicemail& v) { EXPECT_FALSE(v.isExclusive()); }},
        {"private and urgent",
         [](VMRESTMessage& m) {
             m.setSensitivity(zyn::VMRESTSensitivity::Private);
             m.setPriority(zyn::VMRESTPriority::Urgent);
         },
         0, 0,
         [](const KuvoVMRESTVoicemail& v) {
             EXPECT_TRUE(v.isExclusive());
             EXPECT_TRUE(v.isUrgent());
         }},
        {"secure", [](VMRESTMessage& m) { m.setSecure(true); }, 0, 0,
         [](const KuvoVMRESTVoicemail& v) {
             EXPECT_TRUE(v.isSecure());
             EXPECT_FALSE(v.isCacheable());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = std::make_shared<FakeVoicemailSource>();
        const auto observer = std::make_shared<CountingObserver>();
        const auto first = withChange("m-1", [](VMRESTMessage&) {});
        const auto voicemail = adopted(source, first, observer);
        // Applying a record equal to the starting state must tell nobody. This sets the baseline,
        // so the counts below belong to the second record alone.
        voicemail->setDataFromMessage(first);
        ASSERT_EQ(observer->changes, 0);
        voicemail->setDataFromMessage(withChange("m-1", c.change));
        EXPECT_EQ(observer->changes, c.changes);
        EXPECT_EQ(source->calls().size(), static_cast<std::size_t>(c.writes));
        c.check(*voicemail);
    }
}

// Deletion is tracked by the flag as well as by the folder. A record from another folder clears
// the flag, and clearing it writes "Inbox" into the record, while getFolderName still gives the
// folder that the incoming record named.
TEST(KuvoVMRESTVoicemail, LeavingTheDeletedFolderPutsTheRecordBackInTheInbox) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto observer = std::make_shared<CountingObserver>();
    // This record says read and has a uid of its own, but it is never applied, so the voicemail is
    // still unread with uid "0" when the next record arrives.
    const auto voicemail = adopted(source, makeMessage("m-1"), observer);
    voicemail->setDeleted(true);
    // withChange keeps read and uid at their present values, so leaving the deleted state is the
    // one change here. With setDeleted above that makes two writes and two notifications.
    voicemail->setDataFromMessage(withChange("m-1", [](VMRESTMessage& m) { m.setFolder("Sent"); }));
    EXPECT_FALSE(voicemail->isDeleted());
    EXPECT_EQ(voicemail->getMessage()->getFolder(), "Inbox");
    EXPECT_EQ(voicemail->getFolderName(), "Sent");
    EXPECT_EQ(source->calls(),
              (std::vector<std::string>{"updateVoicemailInStorage m-1", "updateVoicemailInStorage m-1"}));
    EXPECT_EQ(observer->changes, 2);
    // The setters change nothing when nothing changes.
    voicemail->setRead(voicemail->isRead());
    voicemail->setDeleted(false);
    voicemail->setImapUid(voicemail->getImapUid());
    EXPECT_EQ(source->calls().size(), 2u);
    EXPECT_EQ(observer->changes, 2);
}

// Fixes the order inside setDataFromMessage: the subject is in place when the uid is announced,
// but dispatch and recipients follow afterwards without a notification of their own. An observer
// that reads those two in its callback gets the previous values.
TEST(KuvoVMRESTVoicemail, TellsOfANewImapUidBeforeItTakesTheSendersFlagsAndRecipients) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto observer = std::make_shared<CountingObserver>();
    const auto first = makeMessage("m-1");
    const auto voicemail = adopted(source, first, observer);
    voicemail->setDataFromMessage(first);
    ASSERT_EQ(observer->changes, 2) << "read, and the first uid";

    std::vector<std::string> seen;
    observer->onChange = [&](const zyn::Voicemail& v) {
        seen.push_back(v.getImapUid() + " " + v.getSubject() + " dispatch " + std::to_string(v.isDispatch()) +
                       " recipients " + std::to_string(v.getRecipients().size()));
    };
    auto second = makeMessage("m-1", 2);
    // The new uid is what triggers the callback. Read and deleted equal the first record's, so
    // without it nothing would be told and `seen` would stay empty.
    second->setIMAPUid("77");
    second->setSubject("new subject");
    second->setDispatch(false);
    voicemail->setDataFromMessage(second);
    // One entry proves a single notification. It shows dispatch still 1 and 0 recipients from the
    // first record, although the second says false and has 2, as the checks below find once the
    // call has returned.
    EXPECT_EQ(seen, std::vector<std::string>{"77 new subject dispatch 1 recipients 0"});
    EXPECT_FALSE(voicemail->isDispatch());
    EXPECT_EQ(voicemail->getRecipients().size(), 2u);
}

// Comparing the old value and setting the new one has to be a single step. If two threads could
// both see "unread", both would notify and write, and the totals would exceed 2.
TEST(KuvoVMRESTVoicemail, TellsOfAChangeOnceWhenThreadsMakeItTogether) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto observer = std::make_shared<CountingObserver>();
    const auto voicemail = adopted(source, withChange("m-1", [](VMRESTMessage&) {}), observer);
    constexpr int kThreads = 6;
    // Counts the six setters and the one reader, so that all seven threads leave the latch
    // together. A thread added without raising this number would break the common start.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            voicemail->setRead(true);
            voicemail->setDeleted(true);
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // Reads the header and the record while the setters alter them. A header must be whole at
        // any moment, with its 19 lines, whichever of the two changes have already happened.
        for (int round = 0; round < 50; ++round) {
            const auto header = voicemail->getHeaderData();
            const std::string_view text = header->view();
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
            EXPECT_EQ(voicemail->getMessage()->getMsgId(), "m-1");
        }
    });
    // The tallies are final only after every thread has ended, so the joins come before the
    // checks.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(observer->changes, 2);
    EXPECT_EQ(source->calls().size(), 2u);
    EXPECT_TRUE(voicemail->getMessage()->getRead());
    EXPECT_EQ(voicemail->getMessage()->getFolder(), "Deleted");
}

// The header is 19 fields, one per line, and a field is found by its position. A raw line break
// inside a text would push all later fields down by one, so such breaks are escaped on writing and
// restored on reading.
TEST(KuvoVMRESTVoicemail, CarriesItsHeaderRecordAsLinesThatNoTextCanShift) {
    auto message = makeMessage("m-1");
    // Mixes a real line break, a lone backslash and a literal backslash followed by n. If
    // backslashes were not escaped too, the literal pair would come back as a line break. The long
    // tail checks that a long text is not cut.
    message->setSubject("two\nlines, a back\\slash and \\n as text " + std::string(300, 's'));
    message->setFromDisplayName(std::string(256, 'd'));
    message->setCallerName("\n");
    KuvoVMRESTVoicemail original;
    original.setMessage(message);
    const auto header = original.getHeaderData();
    const std::string text(header->view());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
    EXPECT_EQ(text.back(), '\n');

    const auto copy = std::make_shared<KuvoVMRESTVoicemail>();
    copy->setHeaderData(header);
    // Writing the copy again must give the same bytes, so escaping neither builds up nor gets lost
    // over repeated round trips.
    EXPECT_EQ(std::string(copy->getHeaderData()->view()), text);
    const auto read = copy->getMessage();
    EXPECT_EQ(read->getSubject(), message->getSubject());
    EXPECT_EQ(read->getFromDisplayName(), message->getFromDisplayName());
    EXPECT_EQ(read->getCallerName(), "\n");
    EXPECT_EQ(read->getArrivalTime(), "1735000000000");
    EXPECT_EQ(read->getIMAPUid(), "imap-m-1");
    EXPECT_EQ(read->getPriority(), zyn::VMRESTPriority::Urgent);
    // Unlike setMessage, setHeaderData also applies the record: the voicemail's own read flag and
    // subject are filled without a call to setDataFromMessage.
    EXPECT_TRUE(copy->isRead());
    EXPECT_EQ(copy->getSubject(), message->getSubject());

    KuvoVMRESTVoicemail plain;
    plain.setMessage(makeMessage("m-2"));
    // Pins the order of the fields, the numeric form of flags and enums, and the final line break.
    // Readers go by position, so moving or inserting a field would make headers written earlier
    // read wrongly.
    EXPECT_EQ(std::string(plain.getHeaderData()->view()),
              "m-2\nInbox\n1\n1\n0\nsubject of m-2\n2\n3\n/vmrest/messages/m-2\ndisplay m-2\nsender-m-2@example.test\n"
              "+15553\ncaller name m-2\n1735000000000\n4096\n17\n1\nvoice\nimap-m-2\n");
    test::LogCapture log;
    // Empty data is refused with a log line and the voicemail keeps the record it had, hence "m-2"
    // below.
    plain.setHeaderData(std::make_shared<zyn::Data>(std::string()));
    EXPECT_TRUE(log.contains("Header data not set as the data is empty or NULL"));
    EXPECT_EQ(plain.getUniqueIdentifier(), "m-2");

    // Lines that are missing read as empty ones: an empty number is 0, an empty flag false.
    const auto cut = std::make_shared<KuvoVMRESTVoicemail>();
    // The third line has no closing line break and still counts, which is why the voicemail is
    // read.
    cut->setHeaderData(std::make_shared<zyn::Data>(std::string("m-9\nDeleted\n1")));
    EXPECT_EQ(cut->getUniqueIdentifier(), "m-9");
    EXPECT_TRUE(cut->isDeleted());
    EXPECT_TRUE(cut->isRead());
    EXPECT_EQ(cut->getSubject(), "");
    // Priority 0 is Low. The duration becomes 0 and the uid an empty text, unlike the -1 and "0"
    // of a voicemail that never had a record.
    EXPECT_EQ(cut->getMessage()->getPriority(), zyn::VMRESTPriority::Low);
    EXPECT_EQ(cut->getDuration(), 0);
    EXPECT_EQ(cut->getImapUid(), "");
}

TEST(KuvoVMRESTVoicemail, ClassifiesAnAttachmentByItsContentType) {
    using Type = zyn::VoicemailAttachmentType;
    // Letter case and whatever follows the semicolon make no difference. An audio type outside the
    // two wav spellings is Other, as is an empty type.
    const std::vector<std::pair<std::string, Type>> cases{
        {"audio/wav", Type::Audio},   {"AUDIO/WAV; codec=1", Type::Audio},
        {"audio/x-wav", Type::Audio}, {"text/plain; charset=utf-8", Type::Transcription},
        {"audio/mpeg", Type::Other},  {"", Type::Other},
    };
    for (const auto& [contentType, expected] : cases) {
        zyn::VMRESTAttachment attachment;
        attachment.setContentType(contentType);
        EXPECT_EQ(zyn::attachmentTypeFromContentType(attachment), expected) << contentType;
    }
}

TEST(KuvoVMRESTVoicemail, HandsEveryMailboxOperationToItsSourceWhileTheSourceLives) {
    auto source = std::make_shared<FakeVoicemailSource>();
    const auto observer = std::make_shared<CountingObserver>();
    const auto record = withChange("m-1", [](VMRESTMessage&) {});
    const auto voicemail = adopted(source, record, observer);
    // Applies the record so that the voicemail is urgent. Otherwise markPriorityNormal would have
    // no state to alter, and the check that it stays urgent would prove nothing.
    voicemail->setDataFromMessage(record);
    ASSERT_TRUE(voicemail->isUrgent());
    // Member pointers let one loop run every operation and build the expected log in the same
    // order. A new operation needs a row with the name that the fake logs.
    const std::vector<std::pair<void (KuvoVMRESTVoicemail::*)(), std::string>> operations{
        {&KuvoVMRESTVoicemail::markRead, "markVoicemailRead"},
        {&KuvoVMRESTVoicemail::markUnread, "markVoicemailUnread"},
        {&KuvoVMRESTVoicemail::deleteVoicemail, "deleteVoicemail"},
        {&KuvoVMRESTVoicemail::undeleteVoicemail, "undeleteVoicemail"},
        {&KuvoVMRESTVoicemail::markPriorityUrgent, "markUrgent"},
        {&KuvoVMRESTVoicemail::markPriorityNormal, "markNormal"},
        {&KuvoVMRESTVoicemail::fetchAudioAttachments, "fetchAudioAttachmentsForVoicemail"},
        {&KuvoVMRESTVoicemail::fetchAttachmentURI, "fetchAttachmentURIForVoicemail"},
    };
    std::vector<std::string> expected;
    for (const auto& [operation, name] : operations) {
        ((*voicemail).*operation)();
        expected.push_back(name + " m-1");
    }
    EXPECT_EQ(source->calls(), expected);
    // Only the source changes the voicemail, once the server has accepted.
    EXPECT_EQ(observer->changes, 0);
    EXPECT_FALSE(voicemail->isRead() || voicemail->isDeleted());
    EXPECT_TRUE(voicemail->isUrgent());
    EXPECT_FALSE(voicemail->getMessage()->getRead());

    // Drops the last owner of the source. From here on the operations find it expired and must log
    // that and return.
    source.reset();
    test::LogCapture log;
    voicemail->markRead();
    voicemail->fetchAudioAttachments();
    voicemail->updateVoicemailInStorage();
    EXPECT_TRUE(log.contains("Source expired. Unable to mark message with id m-1 as read"));
    EXPECT_TRUE(log.contains("Source expired. Unable to fetch audio attachements for voicemail with id m-1"));
    EXPECT_TRUE(log.contains("Update voicemail as read in storage failed because source is null"));
}

TEST(KuvoVMRESTVoicemail, ReadsTheDisplayNameAndNumberFromItsRecord) {
    KuvoVMRESTVoicemail voicemail;
    EXPECT_EQ(voicemail.getUIDisplayName(), "");
    // withChange relies on this starting uid: a record with "0" counts as unchanged on a new
    // voicemail.
    EXPECT_EQ(voicemail.getImapUid(), "0");
    EXPECT_EQ(voicemail.getDuration(), -1);
    const auto message = makeMessage("m-1");
    voicemail.setMessage(message);
    EXPECT_EQ(voicemail.getUIDisplayName(), "display m-1");
    EXPECT_EQ(voicemail.getUIDisplayNumber(), "+15553");
    // Display name and number are read through the attached record, so they appear at once. The
    // caller name is a copy that setDataFromMessage fills.
    EXPECT_EQ(voicemail.getCallerName(), "") << "the copies wait for the record to be applied";
}

class KuvoVMRESTVoicemailStorageTest : public storagetest::StorageTest {};

TEST_F(KuvoVMRESTVoicemailStorageTest, KeepsItsAudioInTheSourcesStoreUnlessItIsSecure) {
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto voicemail = storagetest::makeVoicemail("m-1");
    auto secureMessage = makeMessage("m-secure");
    secureMessage->setSecure(true);
    const auto secure = std::make_shared<KuvoVMRESTVoicemail>();
    secure->setMessage(secureMessage);
    secure->setDataFromMessage(secureMessage);
    // Both get the source, so the secure voicemail's refusal below cannot be put down to a missing
    // source.
    for (const auto& v : {voicemail, secure}) v->setSource(source);
    auto attachments = storagetest::audio({"audio"});

    // Capturing starts before the first query because the log must show both answers, 0 before the
    // audio is stored and 1 after.
    test::LogCapture log;
    EXPECT_FALSE(voicemail->setCachedAudioAttachments(attachments)) << "a source without a store";
    EXPECT_FALSE(voicemail->hasCachedAudioAttachments());
    source->setStorage(open());
    EXPECT_TRUE(voicemail->setCachedAudioAttachments(attachments));
    EXPECT_TRUE(voicemail->hasCachedAudioAttachments());
    // The store is open and has just accepted the same attachments, so the secure flag is the
    // reason left for this refusal.
    EXPECT_FALSE(secure->setCachedAudioAttachments(attachments));
    EXPECT_TRUE(
        log.contains("Secure voicemail. Unable to set cached audio attachement for voicemail with id m-secure"));
    EXPECT_TRUE(log.contains("Checking if storage has cached audio attachements : 0 for message with id m-1"));
    EXPECT_TRUE(log.contains("Checking if storage has cached audio attachements : 1 for message with id m-1"));
}

}  // namespace
