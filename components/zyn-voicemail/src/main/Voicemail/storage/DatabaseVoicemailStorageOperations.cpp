#include <map>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "Voicemail/storage/DatabaseVoicemailStorage.h"
#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

namespace {

using schema::TableType;

TableType tableOf(const StorageObjectPtr& object) {
    return static_cast<TableType>(object->getStorageObjectType());
}

constexpr int kAttachments = static_cast<int>(TableType::VoicemailAttachments);
constexpr int kRecipients = static_cast<int>(TableType::VoicemailRecipients);

// The text of a voicemail's row; empty for any other object and for a voicemail without its record.
VMRESTMessagePtr messageOf(const StorageObjectPtr& object) {
    const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
    return voicemail ? voicemail->getMessage() : nullptr;
}

}  // namespace

// ---- memory ----

int DatabaseVoicemailStorage::getStorageObjectCount() {
    ScopedLock lock(&objectsMutex_);
    return static_cast<int>(objects_.size());
}

StorageObjectSet DatabaseVoicemailStorage::getVoicemails() {
    ScopedLock lock(&objectsMutex_);
    return objects_.ofType(StorageObjectType::Voicemail);
}

StorageObjectSet DatabaseVoicemailStorage::getBroadcastMessages() {
    ScopedLock lock(&objectsMutex_);
    return objects_.ofType(StorageObjectType::BroadcastMessage);
}

bool DatabaseVoicemailStorage::isVoicemailInStorage(StorageObjectPtr object) {
    ScopedLock lock(&objectsMutex_);
    return objects_.find(object) != nullptr;
}

StorageObjectPtr DatabaseVoicemailStorage::getStoredVoicemail(StorageObjectPtr object) {
    ScopedLock lock(&objectsMutex_);
    const StorageObjectPtr stored = objects_.find(object);
    return stored ? stored : object;
}

bool DatabaseVoicemailStorage::hasCachedAudioAttachments(StorageObjectPtr object) {
    if (!object) return false;
    const std::string identifier = object->getStorageIdentifier();
    ScopedLock lock(&cachedAudioMutex_);
    return cachedAudioIds_.count(identifier) > 0;
}

// ---- messages ----

void DatabaseVoicemailStorage::addVoicemail(StorageObjectPtr object) {
    ScopedLock lock(&objectsMutex_);
    if (!object || objects_.find(object)) return;
    objects_.insert(object);
    writeObjects({object});
}

void DatabaseVoicemailStorage::addVoicemails(const StorageObjectSet& objects) {
    ScopedLock lock(&objectsMutex_);
    std::vector<StorageObjectPtr> added;
    for (const auto& object : objects) {
        if (!object || objects_.find(object)) continue;
        objects_.insert(object);
        added.push_back(object);
    }
    if (!added.empty()) writeObjects(added);
}

void DatabaseVoicemailStorage::removeVoicemail(StorageObjectPtr object) {
    ScopedLock lock(&objectsMutex_);
    const StorageObjectPtr stored = objects_.held(object);
    if (!stored) return;
    objects_.erase(stored);
    deleteObjects({stored});
}

void DatabaseVoicemailStorage::removeVoicemails(const StorageObjectSet& objects) {
    ScopedLock lock(&objectsMutex_);
    std::vector<StorageObjectPtr> removed;
    for (const auto& object : objects) {
        if (const StorageObjectPtr stored = objects_.held(object)) {
            objects_.erase(stored);
            removed.push_back(stored);
        }
    }
    if (!removed.empty()) deleteObjects(removed);
}

void DatabaseVoicemailStorage::writeObjects(const std::vector<StorageObjectPtr>& objects) {
    Burst burst(*this);
    if (burst.error()) return;
    Writing writing;
    DatabaseHandler::Transaction transaction(*handler_, writing.error);
    for (const auto& object : objects)
        if (!addVoicemailToStorage(writing, object)) break;
    if (!commit(VM_STORAGE_SITE, transaction, writing))
        VM_LOG_ERROR("Not written, kept in memory only: " << objects.size() << " messages");
}

bool DatabaseVoicemailStorage::addVoicemailToStorage(Writing& writing, const StorageObjectPtr& object) {
    VM_LOG_DEBUG("Adding Voicemail to storage");
    const TableType table = tableOf(object);
    if (table == TableType::Voicemails) {
        const VMRESTMessagePtr message = messageOf(object);
        if (!message) return true;
        setRecipientsforMessage(writing, *message);
        if (ensureTable(VM_STORAGE_SITE, writing, table))
            run(VM_STORAGE_SITE, writing, insertItemQuery(static_cast<int>(table)), setDBFromMessage(*message),
                BindText::RowWriter);
    } else if (table == TableType::BroadcastVoicemails) {
        const auto message = std::dynamic_pointer_cast<BroadcastMessage>(object);
        if (!message) return true;
        if (ensureTable(VM_STORAGE_SITE, writing, table))
            run(VM_STORAGE_SITE, writing, insertItemQuery(static_cast<int>(table)), setDBFromBroadcastMessage(*message),
                BindText::RowWriter);
    }
    return !writing.error;
}

bool DatabaseVoicemailStorage::setRecipientsforMessage(Writing& writing, const VMRESTMessage& message) {
    // A message listed without its recipients keeps the ones stored before.
    const VMRESTRecipientList recipients = message.getRecipients();
    if (recipients.empty()) return true;
    const std::string id = message.getMsgId();
    const TableType table = TableType::VoicemailRecipients;
    if (!ensureTable(VM_STORAGE_SITE, writing, table)) return false;
    const auto bounds = schema::ownerBounds(id);
    run(VM_STORAGE_SITE, writing, deleteItemQuery(kRecipients), {bounds.lower, bounds.upper});
    for (std::size_t index = 0; index < recipients.size(); ++index) {
        const VMRESTRecipient& recipient = *recipients[index];
        run(VM_STORAGE_SITE, writing, insertItemQuery(kRecipients),
            {schema::ownedKey(id, index), recipient.getType(), recipient.getDisplayName(), recipient.getSmtpAddress(),
             recipient.getDtmfAccessId()});
    }
    return !writing.error;
}

void DatabaseVoicemailStorage::deleteObjects(const std::vector<StorageObjectPtr>& objects) {
    Burst burst(*this);
    if (burst.error()) return;
    Writing writing;
    DatabaseHandler::Transaction transaction(*handler_, writing.error);
    for (const auto& object : objects)
        if (!removeVoicemailFromStorage(writing, object)) break;
    if (commit(VM_STORAGE_SITE, transaction, writing)) {
        ScopedLock lock(&cachedAudioMutex_);
        for (const auto& object : objects) cachedAudioIds_.erase(object->getStorageIdentifier());
    }
}

bool DatabaseVoicemailStorage::removeVoicemailFromStorage(Writing& writing, const StorageObjectPtr& object) {
    VM_LOG_DEBUG("Rermoving voicemail from storage");
    const std::string id = object->getStorageIdentifier();
    const auto bounds = schema::ownerBounds(id);
    if (tablePresent(writing, TableType::VoicemailAttachments))
        run(VM_STORAGE_SITE, writing, deleteItemQuery(kAttachments), {bounds.lower, bounds.upper});
    removeRecipientsForVoicemail(writing, object);
    const TableType table = tableOf(object);
    if ((table == TableType::Voicemails || table == TableType::BroadcastVoicemails) && tablePresent(writing, table))
        run(VM_STORAGE_SITE, writing, deleteItemQuery(static_cast<int>(table)), {id}, BindText::CreateStatement);
    return !writing.error;
}

bool DatabaseVoicemailStorage::removeRecipientsForVoicemail(Writing& writing, const StorageObjectPtr& object) {
    // Only a voicemail has recipient rows, under its message id.
    const VMRESTMessagePtr message = messageOf(object);
    if (!message || !tablePresent(writing, TableType::VoicemailRecipients)) return false;
    const auto bounds = schema::ownerBounds(message->getMsgId());
    return run(VM_STORAGE_SITE, writing, deleteItemQuery(kRecipients), {bounds.lower, bounds.upper}) != nullptr;
}

void DatabaseVoicemailStorage::removeAllVoicemails() {
    VM_LOG_DEBUG("Removing all voicemails from storage");
    ScopedLock lock(&objectsMutex_);
    objects_.clear();
    Burst burst(*this);
    if (burst.error()) return;
    Writing writing;
    DatabaseHandler::Transaction transaction(*handler_, writing.error);
    for (const TableType table :
         {TableType::Voicemails, TableType::BroadcastVoicemails, TableType::VoicemailRecipients})
        if (tablePresent(writing, table)) run(VM_STORAGE_SITE, writing, schema::table(table).deleteAll, {});
    if (tablePresent(writing, TableType::VoicemailAttachments))
        run(VM_STORAGE_SITE, writing, schema::kDropAttachments, {});
    if (commit(VM_STORAGE_SITE, transaction, writing)) {
        ScopedLock audioLock(&cachedAudioMutex_);
        cachedAudioIds_.clear();
    }
}

void DatabaseVoicemailStorage::updateVoicemailInStorage(StorageObjectPtr object) {
    VM_LOG_DEBUG("Updating voicemail in storage");
    if (!object) return;
    Burst burst(*this);
    if (burst.error()) return;
    ErrorPtr error;
    const TableType table = tableOf(object);
    if (!checkIfTableExists(tableName(static_cast<int>(table)))) {
        VM_LOG_ERROR("Voicemail table doesn't exist!");
        return;
    }
    const std::string update = updateItemQuery(static_cast<int>(table));
    if (update.empty()) {
        VM_LOG_ERROR("Irregular table type");
        return;
    }
    // Only the read flag and the folder: the other columns keep what the insert wrote.
    if (const VMRESTMessagePtr message = messageOf(object))
        run(VM_STORAGE_SITE, update,
            {std::int32_t{message->getRead() ? 1 : 0}, message->getFolder(), message->getMsgId()}, error,
            BindText::RowWriter);
}

// ---- audio ----

std::vector<VoicemailAttachmentPtr> DatabaseVoicemailStorage::getAudioAttachmentsForVoicemail(StorageObjectPtr object) {
    std::vector<VoicemailAttachmentPtr> attachments;
    if (!hasCachedAudioAttachments(object)) return attachments;
    Burst burst(*this);
    if (burst.error()) return attachments;
    if (!checkIfTableExists(tableName(kAttachments))) return attachments;
    ErrorPtr error;
    const auto bounds = schema::ownerBounds(object->getStorageIdentifier());
    const auto rows = run(VM_STORAGE_SITE, schema::kSelectAudio, {bounds.lower, bounds.upper}, error);
    if (!rows) return attachments;
    std::map<std::size_t, DataPtr> inOrder;
    while (rows->next()) {
        std::string owner;
        std::size_t index = 0;
        if (schema::ownerOfKey(rows->getString(1), owner, index)) inOrder.emplace(index, rows->getData(2));
    }
    for (auto& [index, data] : inOrder) {
        auto attachment = std::make_shared<SimpleVoicemailAttachment>();
        attachment->setData(std::move(data));
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

bool DatabaseVoicemailStorage::setAudioAttachmentsforVoicemail(std::vector<VoicemailAttachmentPtr> attachments,
                                                               StorageObjectPtr object) {
    // Secure audio is never written.
    if (!object || attachments.empty() || !object->isCacheable()) return false;
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        if (!attachments[index]) {
            VM_LOG_ERROR("Error occured while fetching audio attachment at i: " << index);
            return false;
        }
    }
    const std::string id = object->getStorageIdentifier();
    Burst burst(*this);
    if (burst.error()) return false;
    Writing writing;
    DatabaseHandler::Transaction transaction(*handler_, writing.error);
    const TableType table = TableType::VoicemailAttachments;
    if (ensureTable(VM_STORAGE_SITE, writing, table)) {
        const auto bounds = schema::ownerBounds(id);
        run(VM_STORAGE_SITE, writing, deleteItemQuery(kAttachments), {bounds.lower, bounds.upper});
        // Only the bytes: whether an attachment was a transcription, and its text, are not kept.
        for (std::size_t index = 0; index < attachments.size() && !writing.error; ++index)
            run(VM_STORAGE_SITE, writing, insertItemQuery(kAttachments),
                {schema::ownedKey(id, index), attachments[index]->getData()});
    }
    if (!commit(VM_STORAGE_SITE, transaction, writing)) return false;
    // Still inside the transaction's lock, so that no other change of this audio comes between.
    ScopedLock lock(&cachedAudioMutex_);
    cachedAudioIds_.insert(id);
    return true;
}

bool DatabaseVoicemailStorage::removeAudioAttachmentsForVoicemail(StorageObjectPtr object) {
    if (!object) return false;
    if (!hasCachedAudioAttachments(object)) return true;
    const std::string id = object->getStorageIdentifier();
    Burst burst(*this);
    if (burst.error()) return false;
    Writing writing;
    DatabaseHandler::Transaction transaction(*handler_, writing.error);
    const TableType table = TableType::VoicemailAttachments;
    const bool present = tablePresent(writing, table);
    if (present) {
        const auto bounds = schema::ownerBounds(id);
        run(VM_STORAGE_SITE, writing, deleteItemQuery(kAttachments), {bounds.lower, bounds.upper});
    }
    if (!commit(VM_STORAGE_SITE, transaction, writing)) return false;
    ScopedLock lock(&cachedAudioMutex_);
    cachedAudioIds_.erase(id);
    return present;
}

}  // namespace zyn
