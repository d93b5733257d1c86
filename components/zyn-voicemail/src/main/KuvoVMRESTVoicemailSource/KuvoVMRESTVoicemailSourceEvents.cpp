#include <optional>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceMerge.h"
#include "VMREST/VMRESTConversions.h"
#include "VMREST/VMRESTErrors.h"
#include "VoicemailUtils/ComponentLog.h"

// The server's events, one at a time per message, and the writes of a single voicemail's row.
namespace zyn {

namespace {

const std::string kInboxFolder = folderToString(VMRESTFolder::Inbox);
const std::string kDeletedFolder = folderToString(VMRESTFolder::Deleted);

// What a change event says of its message: where it is now and, when the event says so, whether it is read.
struct ChangeOfState {
    ZynVMRESTEventType event;
    const char* text;  // the debug line
    bool deleted;
    std::optional<bool> read;
};

// A message that arrived in, was read in, or left the deleted folder is changed as the first three change one.
const ChangeOfState kChanges[] = {
    {ZynVMRESTEventType::ZynVMRESTSavedMessage, "::Event is ZynVMRESTSavedMessage.", false, true},
    {ZynVMRESTEventType::ZynVMRESTUnreadMessage, "::Event is ZynVMRESTUnreadMessage.", false, false},
    {ZynVMRESTEventType::ZynVMRESTDeletedMessage, "::Event is ZynVMRESTDeletedMessage.", true, std::nullopt},
    {ZynVMRESTEventType::ZynVMRESTDeletedMessageCreate, "::Event is ZynVMRESTDeletedMessageCreate.", true,
     std::nullopt},
    {ZynVMRESTEventType::ZynVMRESTDeletedMessageRead, "::Event is ZynVMRESTDeletedMessageRead.", true, true},
    {ZynVMRESTEventType::ZynVMRESTDeletedMessageUnRead, "::Event is ZynVMRESTDeletedMessageUnRead.", true, false},
    {ZynVMRESTEventType::ZynVMRESTDeletedMessageUnDelete, "::Event is ZynVMRESTDeletedMessageUnDelete.", false,
     std::nullopt},
};

std::optional<ChangeOfState> changeOf(ZynVMRESTEventType event) {
    for (const ChangeOfState& change : kChanges)
        if (change.event == event) return change;
    return std::nullopt;
}

}  // namespace

void KuvoVMRESTVoicemailSource::updateVoicemailEvent(const std::string& messageId, ZynVMRESTEventType event) {
    VM_LOG_DEBUG(this << "::Received VMREST updateVoicemailEvent.");
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;

    if (event == ZynVMRESTEventType::ZynVMRESTNewMessage) {
        VM_LOG_DEBUG(this << "::Event is ZynVMRESTNewMessage.");
        if (applyFetchedMessage(storage, messageId) == Fetched::Applied) return;
        VM_LOG_ERROR(this << "::ZynVMRESTNewMessage :: Error in finding the message... fetching All messages....");
        fetchAllMessages();
        return;
    }

    VM_LOG_DEBUG(this << "::Event is not for a new message...");
    ScopedLock lock(&voicemailMergeLock());
    const KuvoVMRESTVoicemailPtr voicemail = getVoicemailFromStorage(messageId);
    if (event == ZynVMRESTEventType::ZynVMRESTOpenedMessage) return;
    const std::optional<ChangeOfState> change = changeOf(event);
    if (!voicemail) {
        if (event == ZynVMRESTEventType::ZynVMRESTDeletedMessageDelete) {
            // A listing on its way may still list it; it must not bring the message back.
            noteRemoved(messageId, ++changeClock_);
        } else if (change) {
            // Not stored yet (a listing on its way will add it, the first one after sign-in, say) or no longer (a
            // listing missed it as it moved between the two folder requests): the server's record is at least as
            // new as the event.
            lock.unlock();
            VM_LOG_DEBUG(this << "::(non-new message event) The message is not stored; fetching it.");
            const Fetched fetched = applyFetchedMessage(storage, messageId, change->deleted, change->read);
            if (fetched == Fetched::Applied) return;
            if (fetched == Fetched::Failed) {
                // The server may hold it all the same: the listing finds it.
                VM_LOG_ERROR(this << "::(non-new message event) Error in fetching the message... fetching All "
                                     "messages....");
                fetchAllMessages();
                return;
            }
        }
        VM_LOG_ERROR(this << "::(non-new message event) Error in finding the message... Ignoring....");
        return;
    }
    // Every stored voicemail has its record; one without is not a message to change.
    if (!voicemail->getMessage()) return;
    if (change) {
        VM_LOG_DEBUG(this << change->text);
        if (change->read) {
            stampChange(*voicemail, {VoicemailAspect::Read, VoicemailAspect::Place});
        } else {
            stampChange(*voicemail, {VoicemailAspect::Place});
        }
        const std::string& folder = change->deleted ? kDeletedFolder : kInboxFolder;
        voicemail->changeMessage([&](VMRESTMessage& message) {
            if (change->read) message.setRead(*change->read);
            message.setFolder(folder);
        });
        if (change->read) voicemail->setRead(*change->read);
        voicemail->setDeleted(change->deleted);
        writeVoicemailToStorage(voicemail);
        notifyVoicemailSourceDidUpdateVoicemails();
        return;
    }
    switch (event) {
        case ZynVMRESTEventType::ZynVMRESTDeletedMessageDelete: {
            VM_LOG_DEBUG(this << "::Event is ZynVMRESTDeletedMessageDelete.");
            noteRemoved(messageId, ++changeClock_);
            storage->removeVoicemails({voicemail});
            notifyVoicemailSourceDidRemoveVoicemails({voicemail});
            break;
        }
        case ZynVMRESTEventType::ZynVMRESTUnknownEvent:
            VM_LOG_WARNING(this << "::Ignore event ZynVMRESTUnknownEvent");
            break;
        default:
            VM_LOG_WARNING(this << "::Event is unknown....");
            break;
    }
}

KuvoVMRESTVoicemailSource::Fetched KuvoVMRESTVoicemailSource::applyFetchedMessage(const VoicemailStoragePtr& storage,
                                                                                  const std::string& messageId,
                                                                                  std::optional<bool> deleted,
                                                                                  std::optional<bool> read) {
    // Numbered before it asks: a change applied after that is newer than the record.
    const Listing listing(*this);
    ErrorPtr error;
    const VMRESTMessagePtr message = session_.get()->getMessage(messageId, error);
    if (error && error->getCode() != static_cast<std::int32_t>(VMRESTErrorCode::NotFound)) return Fetched::Failed;
    if (error || !message) return Fetched::Gone;
    const bool fromChangeEvent = deleted.has_value();
    // Nobody holds the record yet.
    if (deleted) message->setFolder(*deleted ? kDeletedFolder : kInboxFolder);
    if (read) message->setRead(*read);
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
        // The IMAP uid is not refreshed here.
        refreshStored(stored, message, {.folderName = true, .imapUid = false}, listing.number);
        writeVoicemailToStorage(stored);
        lock.unlock();
        notifyVoicemailSourceDidUpdateVoicemails();
        return Fetched::Applied;
    }
    // Removed for good after the request began: the record is older than the removal.
    if (removedSince(messageId, listing.number)) return Fetched::Applied;
    if (fromChangeEvent && isReceipt(message->getMsgType())) {
        VM_LOG_DEBUG(this << "::(non-new message event) A receipt that no listing adds; not added.");
        return Fetched::Applied;
    }
    VM_LOG_DEBUG(this << "::Adding new VMRest voicemail object to storage.");
    fresh->setDataFromMessage(message);
    for (const VoicemailAspect aspect : {VoicemailAspect::Read, VoicemailAspect::Place, VoicemailAspect::Priority})
        fresh->setLastChange(aspect, listing.number);
    storage->addVoicemail(fresh);
    VM_LOG_DEBUG(this << "::Notifying observers of new voicemail.");
    notifyVoicemailSourceDidAddVoicemails({fresh});
    lock.unlock();
    notifyVoicemailSourceDidUpdateVoicemails();
    return Fetched::Applied;
}

void KuvoVMRESTVoicemailSource::writeVoicemailToStorage(VoicemailPtr voicemail) {
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;
    storage->updateVoicemailInStorage(std::move(voicemail));
}

}  // namespace zyn
