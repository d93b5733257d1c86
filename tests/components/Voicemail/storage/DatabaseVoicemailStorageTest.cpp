/*
 * Checks DatabaseVoicemailStorage against a real encrypted database file: what one store writes
 * must come back from another, the table layout must stay fixed, and nothing may be readable
 * without the key. Most tests write through one store, let it go, and then open a second store or
 * query the file directly, so that the answer comes from the file and not from memory. The small
 * helpers flatten an object to text, which lets a loaded object be compared by value with the
 * separate instance that was stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "StorageTestSupport.h"
#include "support/LogCapture.h"

namespace storagetest {
namespace {

using zyn::BroadcastMessage;

// A broadcast or a null pointer gives a marker text, so a wrong object shows up as a readable
// mismatch instead of ending the test program.
std::string headerOf(const StorageObjectPtr& object) {
    const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
    return voicemail ? std::string(voicemail->getHeaderData()->view()) : "<not a voicemail>";
}

// The object must be a voicemail, as the cast result is used at once. The texts keep the order of
// getRecipients, so comparing two results also covers the number and order of recipients.
std::vector<std::string> recipientsOf(const StorageObjectPtr& object) {
    std::vector<std::string> texts;
    for (const auto& r : std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object)->getRecipients())
        texts.push_back(r->getType() + "|" + r->getDisplayName() + "|" + r->getSmtpAddress() + "|" +
                        r->getDtmfAccessId());
    return texts;
}

// The object must be a BroadcastMessage. Dates are compared in their formatted form, so a
// difference that formatVoicemailDate does not print goes unnoticed.
std::string broadcastOf(const StorageObjectPtr& object) {
    const auto b = std::dynamic_pointer_cast<BroadcastMessage>(object);
    return b->getObjectId() + "|" + b->getStreamFileObjectId() + "|" + b->getVoiceFileURI() + "|" +
           b->getSubscriberObjectId() + "|" + zyn::formatVoicemailDate(b->getCreationDate()) + "|" +
           zyn::formatVoicemailDate(b->getStartDate()) + "|" + zyn::formatVoicemailDate(b->getEndDate()) + "|" +
           b->getStreamFile();
}

// Searches the voicemails first and then the broadcasts, and gives null when neither set holds the
// identifier. Callers that dereference the result depend on the object being there.
StorageObjectPtr storedWithId(DatabaseVoicemailStorage& store, const std::string& id) {
    for (const auto& set : {store.getVoicemails(), store.getBroadcastMessages()})
        for (const auto& object : set)
            if (object->getStorageIdentifier() == id) return object;
    return nullptr;
}

using DatabaseVoicemailStorageTest = StorageTest;

TEST_F(DatabaseVoicemailStorageTest, GivesBackEveryFieldRecipientAndAudioByteWhenMadeAgain) {
    const auto plain = makeVoicemail("m-plain");
    const auto addressed = makeVoicemail("m-addressed", 3);
    // This message is built by hand so that its flags can be changed first; the voicemail is
    // filled from it only after the last setter has run.
    auto deletedMessage = makeMessage("m-deleted");
    deletedMessage->setFolder("Deleted");
    deletedMessage->setRead(false);
    deletedMessage->setPriority(zyn::VMRESTPriority::Low);
    deletedMessage->setSensitivity(zyn::VMRESTSensitivity::Private);
    deletedMessage->setDispatch(false);
    deletedMessage->setFromSub(false);
    const auto deleted = std::make_shared<KuvoVMRESTVoicemail>();
    deleted->setMessage(deletedMessage);
    deleted->setDataFromMessage(deletedMessage);
    const auto broadcast = makeBroadcast("b-1");
    // The explicit length keeps the zero byte after RIFF and also takes in the literal's own
    // closing zero: 13 written bytes plus 1 make 14. Audio that was handled as zero-terminated
    // text would come back shorter.
    const std::string binary("RIFF\0\x01\xff\x7f WAVE", 14);
    {
        const auto store = open();
        store->addVoicemails({plain, addressed, deleted, broadcast});
        // The third attachment is empty on purpose: it must come back as an empty entry in its
        // place, not vanish from the list.
        EXPECT_TRUE(store->setAudioAttachmentsforVoicemail(audio({binary, "second", ""}), addressed));
        EXPECT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"broadcast audio"}), broadcast));
    }
    const auto store = open();
    // Three voicemails and one broadcast: the count covers both kinds.
    EXPECT_EQ(store->getStorageObjectCount(), 4);
    EXPECT_EQ(idsOf(store->getVoicemails()), (std::vector<std::string>{"m-addressed", "m-deleted", "m-plain"}));
    EXPECT_EQ(idsOf(store->getBroadcastMessages()), std::vector<std::string>{"b-1"});
    for (const auto& original : std::vector<StorageObjectPtr>{plain, addressed, deleted}) {
        const auto loaded = storedWithId(*store, idOf(original));
        // Stops the test here if the object is missing, because recipientsOf would dereference a
        // null pointer.
        ASSERT_TRUE(loaded) << idOf(original);
        EXPECT_EQ(headerOf(loaded), headerOf(original));
        EXPECT_EQ(recipientsOf(loaded), recipientsOf(original));
    }
    // The loop above only shows that both sides agree. These fixed expectations would also catch a
    // flag that was wrong in the original and the loaded object alike.
    const auto loadedDeleted = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(storedWithId(*store, "m-deleted"));
    EXPECT_TRUE(loadedDeleted->isDeleted());
    EXPECT_TRUE(loadedDeleted->isExclusive());
    EXPECT_FALSE(loadedDeleted->isRead());
    EXPECT_EQ(recipientsOf(storedWithId(*store, "m-addressed")).size(), 3u);
    EXPECT_EQ(broadcastOf(storedWithId(*store, "b-1")), broadcastOf(broadcast));

    // The objects passed here were never given to this second store, so audio has to be found
    // through the message's identity and not through the instance.
    EXPECT_TRUE(store->hasCachedAudioAttachments(addressed));
    EXPECT_TRUE(store->hasCachedAudioAttachments(broadcast));
    EXPECT_FALSE(store->hasCachedAudioAttachments(plain));
    const auto attachments = store->getAudioAttachmentsForVoicemail(addressed);
    EXPECT_EQ(bytesOf(attachments), (std::vector<std::string>{binary, "second", ""}));
    for (const auto& attachment : attachments) {
        EXPECT_FALSE(attachment->isTranscription());
        EXPECT_EQ(attachment->getTranscription(), "");
    }
    EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(broadcast)), std::vector<std::string>{"broadcast audio"});
}

TEST_F(DatabaseVoicemailStorageTest, KeepsTheTablesAndColumnsThatEarlierFilesHold) {
    {
        const auto store = open();
        // A table appears only with its first row, so all four need a voicemail, a recipient, a
        // broadcast and an attachment.
        const auto voicemail = makeVoicemail("m-1", 1);
        store->addVoicemails({voicemail, makeBroadcast("b-1")});
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"audio"}), voicemail));
    }
    // The file records each text as it ran, but for the blanks after CREATE TABLE.
    const std::vector<std::vector<std::string>> tables{
        {"BroadcastVoicemails",
         "CREATE TABLE BroadcastVoicemails (messageID VARCHAR(255) PRIMARY KEY, streamFileID VARCHAR(255), uri "
         "VARCHAR(255), subscriberID VARCHAR(255), creationDate VARCHAR(255), startDate VARCHAR(255), endDate "
         "VARCHAR(255), streamFile VARCHAR(255) )"},
        {"VoicemailAttachments",
         "CREATE TABLE VoicemailAttachments ( attachmentID VARCHAR(255) PRIMARY KEY, attachmentData BLOB )"},
        {"VoicemailRecipients",
         "CREATE TABLE VoicemailRecipients ( recipientID VARCHAR(255) PRIMARY KEY, type VARCHAR(255), displayName "
         "VARCHAR(255), smtpAddress VARCHAR(255), dtmfAccessId VARCHAR(255) )"},
        {"Voicemails",
         "CREATE TABLE Voicemails (messageID VARCHAR(255) PRIMARY KEY, folderName VARCHAR(255), isRead "
         "TINYINT(1),isDispatch\tTINYINT(1), isSecure TINYINT(1), subject VARCHAR(255), priority TINYINT(1), "
         "sensitivity TINYINT(1), uri VARCHAR(255), fromDisplayName VARCHAR(255),fromSmtpAddress VARCHAR(255), "
         "callerIdCallerName VARCHAR(255), callerIdCallerNumber VARCHAR(255), arrivalTime VARCHAR(255), size INT, "
         "duration INT, isFromSub VARCHAR(255), messageType VARCHAR(255),imapUid VARCHAR(255))"},
    };
    // Sorting by name matches the order of the list above. The whole text is compared, so even a
    // changed blank, or the tab after isDispatch, fails the test.
    EXPECT_EQ(query(path(), realKey(), "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              tables);
    // Existing files hold the caller number under the name column and the caller name under the number column.
    const auto callers =
        query(path(), realKey(), "SELECT callerIdCallerName, callerIdCallerNumber, isFromSub FROM Voicemails");
    // A failed query gives no value, so this must hold before the result is dereferenced.
    ASSERT_TRUE(callers);
    EXPECT_EQ(*callers, (std::vector<std::vector<std::string>>{{"+15553", "caller name m-1", "1"}}));
}

// The file holds none of what was written in a form that can be read without the key.
void expectNoPlainText(const std::string& path) {
    const std::string bytes = test::readFile(path);
    // More than one page of 4096 bytes must be there; in an empty or missing file the searches
    // below would find nothing and prove nothing.
    ASSERT_GT(bytes.size(), 4096u);
    for (const char* plain : {"SQLite format 3", "subject of m-secret", "m-secret", "r1@example.test",
                              "AUDIO-MARKER-BYTES", "Voicemails", "broadcast-b-secret.wav"})
        EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
    // Searching for known texts is one half of the proof; the other is that an ordinary open
    // without a key cannot run a statement.
    EXPECT_FALSE(query(path, "", "SELECT * FROM Voicemails")) << "read without a key";
}

TEST_F(DatabaseVoicemailStorageTest, ShowsNoPlainTextToAReaderWithoutTheKey) {
    const auto voicemail = makeVoicemail("m-secret", 2);
    {
        const auto store = open();
        store->addVoicemails({voicemail, makeBroadcast("b-secret")});
        ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(audio({"AUDIO-MARKER-BYTES"}), voicemail));
    }
    expectNoPlainText(path());
    // The key goes to SQLCipher as secure storage gives it.
    EXPECT_EQ(query(path(), realKey(), "SELECT messageID FROM Voicemails"),
              (std::vector<std::vector<std::string>>{{"m-secret"}}));
    // The direct query above must leave the file usable, so the store reads it once more, audio
    // included.
    const auto store = open();
    EXPECT_EQ(store->getStorageObjectCount(), 2);
    EXPECT_EQ(bytesOf(store->getAudioAttachmentsForVoicemail(voicemail)),
              std::vector<std::string>{"AUDIO-MARKER-BYTES"});
}

// A passphrase costs a key derivation at every open, so this test opens the file three times only.
TEST_F(DatabaseVoicemailStorageTest, TakesAPlainPassphraseAsItIs) {
    const std::string passphrase = "correct horse battery staple";
    // The store is a temporary that ends with this statement, so the file is read below with no
    // store holding it.
    openWithKey(passphrase)->addVoicemails({makeVoicemail("m-secret", 2), makeBroadcast("b-secret")});
    expectNoPlainText(path());
    // Reads with the same passphrase without going through the store. If the store had altered it
    // before use, the two keys would differ and this query would fail.
    EXPECT_EQ(query(path(), passphrase,
                    "SELECT messageID FROM Voicemails UNION ALL SELECT messageID FROM "
                    "BroadcastVoicemails"),
              (std::vector<std::vector<std::string>>{{"m-secret"}, {"b-secret"}}));
}

TEST_F(DatabaseVoicemailStorageTest, AnswersFromMemoryWithTheStoredInstances) {
    const auto store = open();
    const auto fresh = makeVoicemail("m-1");
    EXPECT_EQ(store->getStorageObjectCount(), 0);
    EXPECT_TRUE(store->getVoicemails().empty());
    EXPECT_TRUE(store->getBroadcastMessages().empty());
    EXPECT_FALSE(store->isVoicemailInStorage(fresh));
    // For a message that is not stored, the argument itself comes back, not null.
    EXPECT_EQ(store->getStoredVoicemail(fresh), fresh);
    EXPECT_FALSE(store->hasCachedAudioAttachments(fresh));

    // Has the same identifier as fresh but is another instance, so the checks below can tell which
    // of the two the store keeps.
    const auto stored = makeVoicemail("m-1");
    store->addVoicemails({stored, makeVoicemail("m-2"), makeVoicemail("m-3"), makeBroadcast("b-1")});
    store->addVoicemail(fresh);
    // Equality goes by identifier alone: this broadcast counts as the voicemail m-2 and is
    // dropped, which leaves 3 voicemails and 1 broadcast.
    store->addVoicemail(makeBroadcast("m-2"));
    EXPECT_EQ(store->getStorageObjectCount(), 4) << "an equal object, of either kind, is not added again";
    EXPECT_EQ(store->getStoredVoicemail(fresh), stored);
    EXPECT_TRUE(store->isVoicemailInStorage(makeBroadcast("m-3")));
    EXPECT_FALSE(store->isVoicemailInStorage(makeVoicemail("M-1"))) << "identifiers are exact";
    const StorageObjectSet voicemails = store->getVoicemails();
    EXPECT_EQ(idsOf(voicemails), (std::vector<std::string>{"m-1", "m-2", "m-3"}));
    // The sets hold shared pointers, so equal sets mean that a second call hands out the same
    // instances, not new copies.
    EXPECT_EQ(store->getVoicemails(), voicemails);
    EXPECT_EQ(idsOf(store->getBroadcastMessages()), std::vector<std::string>{"b-1"});
    EXPECT_TRUE(std::is_sorted(voicemails.begin(), voicemails.end(), std::less<StorageObjectPtr>()));
}

TEST_F(DatabaseVoicemailStorageTest, RemovesTheFileOfTheOldFormatOnlyBeforeTheCurrentOneExists) {
    const std::string legacy = dir_ / (kUser + ".db");
    test::writeFile(legacy, "old format");
    // No current file exists yet at this point, so making it is what removes the old one.
    open()->addVoicemail(makeVoicemail("m-1"));
    EXPECT_FALSE(std::filesystem::exists(legacy));
    // Now the current file exists, so an old file that turns up again has to be left alone.
    test::writeFile(legacy, "old format");
    EXPECT_EQ(open()->getStorageObjectCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(legacy));
}

TEST_F(DatabaseVoicemailStorageTest, MakesNoTableBeforeItsFirstRowAndUpdatesOnlyVoicemails) {
    test::LogCapture log;
    // Type 1 is the broadcast table, which has no update statement: the result is empty and one
    // error is logged.
    EXPECT_EQ(DatabaseVoicemailStorage::updateItemQuery(1), "");
    EXPECT_EQ(log.count("No valid table type is passed as argument"), 1);
    EXPECT_NE(DatabaseVoicemailStorage::updateItemQuery(0), "");
    const std::vector<std::string> names{"Voicemails", "BroadcastVoicemails", "VoicemailAttachments",
                                         "VoicemailRecipients"};
    using Builder = std::string (*)(int);
    const std::vector<std::pair<const char*, Builder>> builders{
        {"createTableQuery", &DatabaseVoicemailStorage::createTableQuery},
        {"insertItemQuery", &DatabaseVoicemailStorage::insertItemQuery},
        {"deleteItemQuery", &DatabaseVoicemailStorage::deleteItemQuery},
    };
    for (int type = 0; type < 4; ++type) {
        EXPECT_EQ(DatabaseVoicemailStorage::tableName(type), names[static_cast<std::size_t>(type)]);
        // The blanks around the name matter: without them, a search for Voicemails would also
        // match inside BroadcastVoicemails.
        for (const auto& [name, build] : builders) {
            const std::string text = build(type);
            // Each text is the one of its own table.
            EXPECT_NE(text.find(" " + names[static_cast<std::size_t>(type)] + " "), std::string::npos)
                << name << " " << type << ": " << text;
        }
    }
    // The valid types are 0 to 3, so -1 and 4 are the nearest values outside on either side.
    for (const int type : {-1, 4, 7}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(DatabaseVoicemailStorage::tableName(type), "");
        for (const auto& [name, build] : builders) {
            const int before = log.count("No valid table type is passed as argument");
            EXPECT_EQ(build(type), "") << name;
            EXPECT_EQ(log.count("No valid table type is passed as argument"), before + 1) << name;
        }
    }
    // One line came from updateItemQuery(1) and nine from 3 builders times 3 bad types, 10 in all.
    // So tableName logs nothing for a bad type, and valid types log nothing either.
    EXPECT_EQ(log.count("No valid table type is passed as argument"), 1 + 3 * 3);
    open();
    // An empty list differs from a failed query: the file must open with the key and yet hold no
    // table.
    EXPECT_EQ(query(path(), realKey(), "SELECT name FROM sqlite_master WHERE type = 'table'"),
              std::vector<std::vector<std::string>>{});
}

}  // namespace
}  // namespace storagetest
