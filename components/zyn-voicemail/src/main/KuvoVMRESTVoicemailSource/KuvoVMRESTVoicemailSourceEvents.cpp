#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceMerge.h"
#include "VMREST/VMRESTConversions.h"
#include "VoicemailUtils/ComponentLog.h"

// The server's events, one at a time per message, and the writes of a single voicemail's row.
namespace zyn {

namespace {

const std::string kInboxFolder = folderToString(VMRESTFolder::Inbox);
const std::string kDeletedFolder = folderToString(VMRESTFolder::Deleted);

// The record with a new read flag and folder, as a new record: a held record is never changed in place.
VMRESTMessagePtr withState(const VMRESTMessagePtr& message, const bool* read, const std::string& folder) {
    auto copy = std::make_shared<VMRESTMessage>(*message);
    if (read) copy->setRead(*read);
    copy->setFolder(folder);
    return copy;
}

}  // namespace

void KuvoVMRESTVoicemailSource::updateVoicemailEvent(const std::string& messageId, ZynVMRESTEventType event) {
    VM_LOG_DEBUG(this << "::Received VMREST updateVoicemailEvent.");
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;

    if (event == ZynVMRESTEventType::NewMessage) {
        VM_LOG_DEBUG(this << "::Event is ZynVMRESTNewMessage.");
        ErrorPtr error;
        const VMRESTMessagePtr message = session_.get()->getMessage(messageId, error);
        if (error || !message) {
            VM_LOG_ERROR(this << "::ZynVMRESTNewMessage :: Error in finding the message... fetching All messages....");
            fetchAllMessages();
            return;
        }
        VM_LOG_DEBUG(this << "::Creating a new VMRest voicemail object.");
        auto fresh = std::make_shared<KuvoVMRESTVoicemail>();
        fresh->setSource(shared_from_this());
        fresh->setMessage(message);
        // The lookup and the addition under the merge lock: a merge that lists the same new message at the same
        // time either finds this voicemail stored or has stored its own, which this event then updates, so store,
        // manager and observers hold one object for the message.
        ScopedLock lock(&voicemailMergeLock());
        if (const auto stored = findStoredVoicemail(storage, messageId)) {
            VM_LOG_DEBUG(this << "::Voicemail already in storage - updating copy in storage.");
            stored->setMessage(message);
            stored->setRead(message->getRead());
            stored->setDeleted(message->isDeleted());
            stored->setUrgent(message->getPriority() == VMRESTPriority::Urgent);
            stored->setFolderName(message->getFolder());
            writeVoicemailToStorage(stored);
            lock.unlock();
            notifyVoicemailSourceDidUpdateVoicemails();
            return;
        }
        VM_LOG_DEBUG(this << "::Adding new VMRest voicemail object to storage.");
        fresh->setDataFromMessage(message);
        storage->addVoicemail(fresh);
        VM_LOG_DEBUG(this << "::Notifying observers of new voicemail.");
        notifyVoicemailSourceDidAddVoicemails({fresh});
        lock.unlock();
        notifyVoicemailSourceDidUpdateVoicemails();
        return;
    }

    VM_LOG_DEBUG(this << "::Event is not for a new message...");
    ScopedLock lock(&voicemailMergeLock());
    const KuvoVMRESTVoicemailPtr voicemail = getVoicemailFromStorage(messageId);
    if (event == ZynVMRESTEventType::OpenedMessage) return;
    if (!voicemail) {
        VM_LOG_ERROR(this << "::(non-new message event) Error in finding the message... Ignoring....");
        return;
    }
    const VMRESTMessagePtr message = voicemail->getMessage();
    // Every stored voicemail has its record; one without is not a message to change.
    if (!message) return;
    switch (event) {
        case ZynVMRESTEventType::SavedMessage:
        case ZynVMRESTEventType::UnreadMessage: {
            const bool read = event == ZynVMRESTEventType::SavedMessage;
            VM_LOG_DEBUG(this << (read ? "::Event is ZynVMRESTSavedMessage." : "::Event is ZynVMRESTUnreadMessage."));
            voicemail->setMessage(withState(message, &read, kInboxFolder));
            voicemail->setRead(read);
            voicemail->setDeleted(false);
            writeVoicemailToStorage(voicemail);
            notifyVoicemailSourceDidUpdateVoicemails();
            break;
        }
        case ZynVMRESTEventType::DeletedMessage:
            VM_LOG_DEBUG(this << "::Event is ZynVMRESTDeletedMessage.");
            voicemail->setMessage(withState(message, nullptr, kDeletedFolder));
            voicemail->setDeleted(true);
            writeVoicemailToStorage(voicemail);
            notifyVoicemailSourceDidUpdateVoicemails();
            break;
        case ZynVMRESTEventType::DeletedMessageDelete:
            VM_LOG_DEBUG(this << "::Event is ZynVMRESTDeletedMessageDelete.");
            storage->removeVoicemails({voicemail});
            notifyVoicemailSourceDidRemoveVoicemails({voicemail});
            break;
        case ZynVMRESTEventType::DeletedMessageCreate:
            VM_LOG_WARNING(this << "::Ignore event ZynVMRESTDeletedMessageCreate");
            break;
        case ZynVMRESTEventType::DeletedMessageRead:
            VM_LOG_WARNING(this << "::Ignore event ZynVMRESTDeletedMessageRead");
            break;
        case ZynVMRESTEventType::DeletedMessageUnRead:
            VM_LOG_WARNING(this << "::Ignore event ZynVMRESTDeletedMessageUnRead");
            break;
        case ZynVMRESTEventType::DeletedMessageUnDelete:
            VM_LOG_WARNING(this << "::Ignore event ZynVMRESTDeletedMessageUnDelete");
            break;
        case ZynVMRESTEventType::Unknown:
            VM_LOG_WARNING(this << "::Ignore event ZynVMRESTUnknownEvent");
            break;
        default:
            VM_LOG_WARNING(this << "::Event is unknown....");
            break;
    }
}

void KuvoVMRESTVoicemailSource::writeVoicemailToStorage(VoicemailPtr voicemail) {
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;
    storage->updateVoicemailInStorage(std::move(voicemail));
}

}  // namespace zyn
