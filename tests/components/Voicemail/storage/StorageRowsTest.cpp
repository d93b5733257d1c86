#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "support/LogCapture.h"

namespace zyn {
// The store's own questions of its file, which only it asks.
struct DatabaseVoicemailStorageAccess {
    static bool checkIfTableExists(DatabaseVoicemailStorage& store, const std::string& table) {
        return store.checkIfTableExists(table);
    }
    static bool hasAudioInFile(DatabaseVoicemailStorage& store, const StorageObjectPtr& object) {
        return store.voicemailHasAttachmentsInDatabase(object);
    }
    static VMRESTRecipientList recipientsInFile(DatabaseVoicemailStorage& store, const VMRESTMessage& message) {
        DatabaseVoicemailStorage::Burst burst(store);
        return store.getRecipientsForMessage(message);
    }
    static bool isClosed(DatabaseVoicemailStorage& store) { return store.handler_->isClosed(); }
};
}  // namespace zyn

namespace storagetest {
namespace {

using Access = zyn::DatabaseVoicemailStorageAccess;

using Rows = std::vector<std::vector<std::string>>;

std::vector<std::string> recipientNames(const StorageObjectPtr& object) {
    std::vector<std::string> names;
    if (const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object))
        for (const auto& recipient : voicemail->getRecipients()) names.push_back(recipient->getDisplayName());
    return names;
}

class StorageRowsTest : public StorageTest {
protected:
    Rows rows(const std::string& sql) const { return query(path(), realKey(), sql).value_or(Rows{{"<failed>"}}); }
    // Makes the next write of a row that `condition` picks fail inside SQLite, as a full disk would fail it.
    void refuseInserts(const std::string& table, const std::string& condition) const {
        ASSERT_TRUE(query(path(), realKey(),
                          "CREATE TRIGGER refuse" + table + " BEFORE INSERT ON " + table + " WHEN " + condition +
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
};

TEST_F(StorageRowsTest, KeepsEachMessagesRowsApartFromIdsThatLookAlike) {
    // Each pair would meet under a pattern match: a prefix, a wildcard, or another letter case.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"1", "10"}, {"1", "1-0"}, {"1-0", "1"}, {"a_b", "axb"}, {"a%", "ab"}, {"Ab", "aB"}, {"ab", "AB"},
    };
    for (const auto& [id, neighbour] : pairs) {
        SCOPED_TRACE(id + " beside " + neighbour);
        std::filesystem::remove(path());
        const auto mine = makeVoicemail(id, 2);
        const auto theirs = makeVoicemail(neighbour, 2);
        {
            const auto store = open();
            store->addVoicemails({mine, theirs});
            ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({id + " first", id + " second"}), mine));
            ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({neighbour + " only"}), theirs));
            EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(mine)),
                      (std::vector<std::string>{id + " first", id + " second"}));
            ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({id + " again"}), mine));
            store->addVoicemail(makeVoicemail("other"));
        }
        {
            const auto store = open();
            EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(mine)), std::vector<std::string>{id + " again"});
            EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(theirs)),
                      std::vector<std::string>{neighbour + " only"});
            EXPECT_EQ(recipientNames(store->getStoredVoicemail(mine)),
                      (std::vector<std::string>{"recipient 0 of " + id, "recipient 1 of " + id}));
            store->removeVoicemail(mine);
        }
        const auto store = open();
        EXPECT_EQ(idsOf(store->getVoicemails()), (std::vector<std::string>{neighbour, "other"}));
        EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(theirs)),
                  std::vector<std::string>{neighbour + " only"});
        EXPECT_EQ(recipientNames(store->getStoredVoicemail(theirs)),
                  (std::vector<std::string>{"recipient 0 of " + neighbour, "recipient 1 of " + neighbour}));
    }
}

TEST_F(StorageRowsTest, GivesBackAudioAndRecipientsInTheirOrderPastTen) {
    std::vector<std::string> chunks;
    for (int index = 0; index < 12; ++index) chunks.push_back("chunk " + std::to_string(index));
    const auto voicemail = makeVoicemail("m-1", 12);
    {
        const auto store = open();
        store->addVoicemail(voicemail);
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio(chunks), voicemail));
    }
    const auto store = open();
    EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(voicemail)), chunks);
    EXPECT_EQ(recipientNames(store->getStoredVoicemail(voicemail)), recipientNames(voicemail));
}

TEST_F(StorageRowsTest, ReplacesAMessagesRecipientsWholeAndKeepsThemWhenAListHasNone) {
    // Stores that share the file and each hold the message for the first time write it again.
    const auto first = open();
    const auto second = open();
    const auto third = open();
    first->addVoicemail(makeVoicemail("m-1", 3));
    second->addVoicemail(makeVoicemail("m-1", 2));
    EXPECT_EQ(rows("SELECT recipientID FROM VoicemailRecipients ORDER BY recipientID"), (Rows{{"m-1-0"}, {"m-1-1"}}));
    // A folder listing carries no recipients: the stored ones stay.
    third->addVoicemail(makeVoicemail("m-1", 0));
    EXPECT_EQ(rows("SELECT recipientID FROM VoicemailRecipients ORDER BY recipientID"), (Rows{{"m-1-0"}, {"m-1-1"}}));
    EXPECT_EQ(rows("SELECT count(*) FROM Voicemails"), (Rows{{"1"}}));
}

TEST_F(StorageRowsTest, WritesAnObjectsAudioWholeOrLeavesTheOldRecording) {
    const auto cached = makeVoicemail("m-cached");
    const auto fresh = makeVoicemail("m-fresh");
    {
        const auto store = open();
        store->addVoicemails({cached, fresh});
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"old 0", "old 1"}), cached));
    }
    refuseInserts("VoicemailAttachments", "NEW.attachmentID GLOB '*-2'");
    struct Case {
        const char* name;
        std::vector<VoicemailAttachmentPtr> attachments;
    };
    auto withHole = audio({"new 0", "new 1", "new 2", "new 3"});
    withHole[2] = nullptr;
    const std::vector<Case> cases{
        {"a missing attachment", withHole},
        {"a write that fails", audio({"new 0", "new 1", "new 2", "new 3"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto store = open();
            EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(c.attachments, cached));
            EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(c.attachments, fresh));
            EXPECT_TRUE(store->hasCachedAudioAttachments(cached));
            EXPECT_FALSE(store->hasCachedAudioAttachments(fresh));
            EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(cached)),
                      (std::vector<std::string>{"old 0", "old 1"}));
        }
        const auto store = open();
        EXPECT_TRUE(store->hasCachedAudioAttachments(cached));
        EXPECT_FALSE(store->hasCachedAudioAttachments(fresh));
        EXPECT_EQ(rows("SELECT attachmentID FROM VoicemailAttachments ORDER BY attachmentID"),
                  (Rows{{"m-cached-0"}, {"m-cached-1"}}));
    }
}

TEST_F(StorageRowsTest, WritesAVoicemailWithItsRecipientsOrNotAtAll) {
    open()->addVoicemail(makeVoicemail("m-first", 1));
    refuseInserts("Voicemails", "NEW.messageID = 'm-refused'");
    {
        test::LogCapture log;
        open()->addVoicemail(makeVoicemail("m-refused", 3));
        EXPECT_TRUE(log.contains("Error occured while executing statement with code : 15"));
    }
    EXPECT_EQ(idsOf(open()->getVoicemails()), std::vector<std::string>{"m-first"});
    EXPECT_EQ(rows("SELECT recipientID FROM VoicemailRecipients"), (Rows{{"m-first-0"}}));
}

TEST_F(StorageRowsTest, RemovesEveryRowWhenEverythingIsRemoved) {
    {
        const auto store = open();
        const auto voicemail = makeVoicemail("m-1", 2);
        store->addVoicemails({voicemail, makeBroadcast("b-1")});
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"audio"}), voicemail));
        store->removeAllVoicemails();
        EXPECT_EQ(store->getStorageObjectCount(), 0);
        EXPECT_FALSE(store->hasCachedAudioAttachments(voicemail));
    }
    EXPECT_EQ(open()->getStorageObjectCount(), 0);
    for (const char* table : {"Voicemails", "BroadcastVoicemails", "VoicemailRecipients"})
        EXPECT_EQ(rows(std::string("SELECT count(*) FROM ") + table), (Rows{{"0"}})) << table;
}

TEST_F(StorageRowsTest, RemovesTheStoredInstanceForAnEqualObject) {
    const auto stored = makeVoicemail("m-1");
    const auto broadcast = makeBroadcast("b-1");
    {
        const auto store = open();
        store->addVoicemails({stored, makeVoicemail("m-2"), broadcast});
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"audio"}), stored));
        store->removeVoicemail(makeVoicemail("m-1"));
        store->removeVoicemails({makeBroadcast("b-1")});
        EXPECT_FALSE(store->isVoicemailInStorage(stored));
        EXPECT_FALSE(store->hasCachedAudioAttachments(stored));
        EXPECT_EQ(idsOf(store->getVoicemails()), std::vector<std::string>{"m-2"});
        EXPECT_TRUE(store->getBroadcastMessages().empty());
    }
    EXPECT_EQ(idsOf(open()->getVoicemails()), std::vector<std::string>{"m-2"});
    EXPECT_EQ(rows("SELECT count(*) FROM VoicemailAttachments"), (Rows{{"0"}}));
}

TEST_F(StorageRowsTest, RemovesTheGivenOneOfAVoicemailAndABroadcastMessageThatShareAnId) {
    for (const bool removeVoicemail : {true, false}) {
        SCOPED_TRACE(removeVoicemail ? "the voicemail" : "the broadcast message");
        std::filesystem::remove(path());
        {
            // Two stores that each hold neither write one of them: the next store loads both.
            const auto first = open();
            const auto second = open();
            first->addVoicemail(makeVoicemail("shared", 2));
            second->addVoicemail(makeBroadcast("shared"));
        }
        {
            const auto store = open();
            ASSERT_EQ(store->getStorageObjectCount(), 2);
            const StorageObjectSet removed = removeVoicemail ? store->getVoicemails() : store->getBroadcastMessages();
            store->removeVoicemail(*removed.begin());
            EXPECT_EQ(store->getVoicemails().size(), removeVoicemail ? 0u : 1u);
            EXPECT_EQ(store->getBroadcastMessages().size(), removeVoicemail ? 1u : 0u);
        }
        EXPECT_EQ(rows("SELECT count(*) FROM Voicemails"), (Rows{{removeVoicemail ? "0" : "1"}}));
        EXPECT_EQ(rows("SELECT count(*) FROM BroadcastVoicemails"), (Rows{{removeVoicemail ? "1" : "0"}}));
        // A broadcast message has no recipients: the voicemail's stay with it.
        EXPECT_EQ(rows("SELECT count(*) FROM VoicemailRecipients"), (Rows{{removeVoicemail ? "0" : "2"}}));
    }
}

// With a few thousand cached recordings a scan of the audio table costs tens of milliseconds, a key lookup well
// under one.
TEST_F(StorageRowsTest, FindsRowsThroughTheirKeysAndListsAudioWithoutReadingIt) {
    {
        const auto store = open();
        const auto voicemail = makeVoicemail("m-1", 2);
        store->addVoicemails({voicemail, makeBroadcast("b-1")});
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"audio"}), voicemail));
    }
    using zyn::schema::table;
    using zyn::schema::TableType;
    for (const std::string& text :
         {zyn::schema::kSelectAudio, zyn::schema::kSelectAttachmentKeys, zyn::schema::kSelectRecipients,
          zyn::schema::kUpdateVoicemail, table(TableType::VoicemailAttachments).deleteRows,
          table(TableType::VoicemailRecipients).deleteRows, table(TableType::Voicemails).deleteRows,
          table(TableType::BroadcastVoicemails).deleteRows}) {
        SCOPED_TRACE(text);
        const Rows plan = rows("EXPLAIN QUERY PLAN " + text);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_NE(plan[0].back().find("INDEX sqlite_autoindex_"), std::string::npos) << plan[0].back();
    }
}

TEST_F(StorageRowsTest, UpdatesOnlyTheReadFlagAndTheFolderOfARow) {
    const auto voicemail = makeVoicemail("m-1");
    const auto store = open();
    store->addVoicemail(voicemail);
    auto changed = std::make_shared<zyn::VMRESTMessage>(*voicemail->getMessage());
    changed->setSubject("a subject the row never hears of");
    changed->setRead(false);
    changed->setFolder("Deleted");
    voicemail->setMessage(changed);
    store->updateVoicemailInStorage(voicemail);
    // A voicemail whose insert never happened gets no row from an update.
    store->updateVoicemailInStorage(makeVoicemail("m-unknown"));
    EXPECT_EQ(rows("SELECT messageID, isRead, folderName, subject FROM Voicemails"),
              (Rows{{"m-1", "0", "Deleted", "subject of m-1"}}));
}

TEST_F(StorageRowsTest, NeverWritesSecureAudioNorAnyTranscription) {
    auto secureMessage = makeMessage("m-secure");
    secureMessage->setSecure(true);
    const auto secure = std::make_shared<KuvoVMRESTVoicemail>();
    secure->setMessage(secureMessage);
    secure->setDataFromMessage(secureMessage);
    const auto plain = makeVoicemail("m-plain");
    auto transcription = std::make_shared<zyn::SimpleVoicemailAttachment>();
    transcription->setIsTranscription(true);
    transcription->setTranscription("the words of the message");
    {
        const auto store = open();
        store->addVoicemails({secure, plain});
        EXPECT_FALSE(store->setAudioAttachmentsforVoicemail(audio({"secret audio"}), secure));
        EXPECT_FALSE(store->setAudioAttachmentsforVoicemail({}, plain));
        EXPECT_TRUE(store->setAudioAttachmentsforVoicemail({audio({"audio"})[0], transcription}, plain));
    }
    const auto store = open();
    EXPECT_FALSE(store->hasCachedAudioAttachments(secure));
    const auto attachments = store->getAudioAttachmentsForVoicemail(plain);
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(bytesOf(attachments), (std::vector<std::string>{"audio", ""}));
    EXPECT_FALSE(attachments[1]->isTranscription());
    EXPECT_EQ(attachments[1]->getTranscription(), "");
    EXPECT_EQ(rows("SELECT attachmentID FROM VoicemailAttachments ORDER BY attachmentID"),
              (Rows{{"m-plain-0"}, {"m-plain-1"}}));
}

// Asked of one object at a time, each question must agree with what the first load reads of every object at once,
// open the file by itself when nothing else has, and leave it closed.
TEST_F(StorageRowsTest, AnswersOneObjectsQuestionsAsTheFirstLoadReadsThemAll) {
    const auto one = makeVoicemail("1", 2);
    const auto ten = makeVoicemail("10", 12);
    const auto broadcast = makeBroadcast("1-0");
    {
        const auto empty = open();
        test::LogCapture log;
        for (const char* table : {"Voicemails", "VoicemailAttachments", "VoicemailRecipients"})
            EXPECT_FALSE(Access::checkIfTableExists(*empty, table)) << table;
        EXPECT_FALSE(Access::hasAudioInFile(*empty, one));
        EXPECT_TRUE(Access::recipientsInFile(*empty, *one->getMessage()).empty());
        EXPECT_FALSE(log.contains("Error occured")) << log.text();
        empty->addVoicemails({one, ten, broadcast});
        ASSERT_TRUE(empty->setAudioAttachmentsforVoicemail(audio({"audio of 1"}), one));
        ASSERT_TRUE(empty->setAudioAttachmentsforVoicemail(audio({"audio of 1-0"}), broadcast));
    }
    const auto store = open();
    for (const char* table : {"Voicemails", "BroadcastVoicemails", "VoicemailAttachments", "VoicemailRecipients"}) {
        EXPECT_TRUE(Access::checkIfTableExists(*store, table)) << table;
        EXPECT_TRUE(Access::isClosed(*store)) << table;
    }
    EXPECT_FALSE(Access::checkIfTableExists(*store, "Nothing"));
    for (const auto& object : std::vector<StorageObjectPtr>{one, ten, broadcast}) {
        SCOPED_TRACE(idOf(object));
        EXPECT_EQ(Access::hasAudioInFile(*store, object), store->hasCachedAudioAttachments(object));
        EXPECT_TRUE(Access::isClosed(*store));
    }
    EXPECT_TRUE(store->hasCachedAudioAttachments(one));
    EXPECT_FALSE(store->hasCachedAudioAttachments(ten));
    for (const auto& voicemail : {one, ten}) {
        SCOPED_TRACE(idOf(voicemail));
        std::vector<std::string> names;
        for (const auto& recipient : Access::recipientsInFile(*store, *voicemail->getMessage()))
            names.push_back(recipient->getDisplayName());
        EXPECT_EQ(names, recipientNames(voicemail));
        EXPECT_EQ(names, recipientNames(store->getStoredVoicemail(voicemail)));
    }
}

}  // namespace
}  // namespace storagetest
