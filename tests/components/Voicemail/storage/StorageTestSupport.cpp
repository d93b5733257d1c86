#include "StorageTestSupport.h"

#include <algorithm>

#include "securestorage/EncryptFileUtils.h"

namespace storagetest {

zyn::VMRESTMessagePtr makeMessage(const std::string& id, int recipients) {
    auto message = std::make_shared<zyn::VMRESTMessage>();
    message->setMsgId(id);
    message->setFolder("Inbox");
    message->setRead(true);
    message->setDispatch(true);
    message->setSecure(false);
    message->setSubject("subject of " + id);
    message->setPriority(zyn::VMRESTPriority::Urgent);
    message->setSensitivity(zyn::VMRESTSensitivity::Confidential);
    message->setURI("/vmrest/messages/" + id);
    message->setFromDisplayName("display " + id);
    message->setFromSmtpAddress("sender-" + id + "@example.test");
    message->setCallerName("caller name " + id);
    message->setCallerNumber("+1555" + std::to_string(id.size()));
    message->setArrivalTime("1735000000000");
    message->setSize(4096);
    message->setDuration(17);
    message->setFromSub(true);
    message->setMsgType("voice");
    message->setIMAPUid("imap-" + id);
    zyn::VMRESTRecipientList list;
    for (int index = 0; index < recipients; ++index) {
        auto recipient = std::make_shared<zyn::VMRESTRecipient>();
        recipient->setType(index % 2 ? "CC" : "TO");
        recipient->setDisplayName("recipient " + std::to_string(index) + " of " + id);
        recipient->setSmtpAddress("r" + std::to_string(index) + "@example.test");
        recipient->setDtmfAccessId(std::to_string(1000 + index));
        list.push_back(std::move(recipient));
    }
    message->setRecipients(std::move(list));
    return message;
}

KuvoVMRESTVoicemailPtr makeVoicemail(const std::string& id, int recipients) {
    auto voicemail = std::make_shared<KuvoVMRESTVoicemail>();
    const auto message = makeMessage(id, recipients);
    voicemail->setMessage(message);
    voicemail->setDataFromMessage(message);
    return voicemail;
}

zyn::BroadcastMessageImplPtr makeBroadcast(const std::string& id) {
    auto message = std::make_shared<zyn::BroadcastMessageImpl>();
    message->setObjectId(id);
    message->setStreamFileObjectId("stream-" + id);
    message->setVoiceFileURI("/vmrest/mailbox/broadcastmessages/" + id + "/audio");
    message->setSubscriberObjectId("subscriber-" + id);
    message->setCreationDate(std::make_shared<zyn::VoicemailDate>(2024, 12, 23, 14, 30, 45, 120));
    message->setStartDate(std::make_shared<zyn::VoicemailDate>(2024, 12, 24, 0, 0, 0, 0));
    message->setEndDate(std::make_shared<zyn::VoicemailDate>(2025, 1, 31, 23, 59, 59, 999));
    message->setStreamFile("broadcast-" + id + ".wav");
    return message;
}

std::vector<VoicemailAttachmentPtr> audio(const std::vector<std::string>& chunks) {
    std::vector<VoicemailAttachmentPtr> attachments;
    for (const auto& chunk : chunks) {
        auto attachment = std::make_shared<zyn::SimpleVoicemailAttachment>();
        attachment->setData(std::make_shared<zyn::Data>(chunk));
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

std::vector<std::string> bytesOf(const std::vector<VoicemailAttachmentPtr>& attachments) {
    std::vector<std::string> bytes;
    for (const auto& attachment : attachments)
        bytes.emplace_back(attachment && attachment->getData() ? attachment->getData()->view() : "<none>");
    return bytes;
}

std::string idOf(const StorageObjectPtr& object) {
    return object ? object->getStorageIdentifier() : "<none>";
}

std::vector<std::string> idsOf(const StorageObjectSet& objects) {
    std::vector<std::string> ids;
    for (const auto& object : objects) ids.push_back(idOf(object));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::vector<std::vector<std::string>>> query(const std::string& path, const std::string& key,
                                                           const std::string& sql) {
    zyn::DatabaseHandler handler(zyn::SecureString(key), path, !key.empty());
    zyn::ErrorPtr error;
    if (!handler.openDB(error)) return std::nullopt;
    const auto statement = handler.createStatement(sql, error);
    std::optional<std::vector<std::vector<std::string>>> rows;
    if (!error) {
        const auto result = statement->execute(error);
        if (!error) {
            rows.emplace();
            while (result->next()) {
                std::vector<std::string> row;
                for (int column = 1; result->getData(column); ++column)
                    row.emplace_back(result->getData(column)->view());
                rows->push_back(std::move(row));
            }
        }
    }
    zyn::ErrorPtr closing;
    handler.closeDB(closing);
    return rows;
}

StorageTest::StorageTest() {
    QorCoreUtils::FileUtils::setLocalAppDataDirectory(dir_ / "appdata");
}

StorageTest::~StorageTest() {
    QorCoreUtils::FileUtils::setLocalAppDataDirectory("");
}

std::shared_ptr<DatabaseVoicemailStorage> StorageTest::open() const {
    return std::make_shared<DatabaseVoicemailStorage>(dir_.path(), kUser, zyn::SecureString("unused"), true);
}

std::shared_ptr<DatabaseVoicemailStorage> StorageTest::openWithKey(const std::string& key) const {
    return std::make_shared<DatabaseVoicemailStorage>(dir_.path(), kUser, zyn::DatabaseKey{zyn::SecureString(key)},
                                                      true);
}

std::string StorageTest::realKey() const {
    zyn::SecureString key;
    EXPECT_TRUE(zyn::storage::EncryptFileUtils::getEncryptKeyForSQLite(key));
    zyn::SecureBuffer buffer;
    key.get(buffer);
    return std::string(buffer.view());
}

}  // namespace storagetest
