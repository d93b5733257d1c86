#include <unordered_map>
#include <unordered_set>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceMerge.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/NeverDestroyed.h"

// Keeping the store in step with the server: the full refresh with its merge, the broadcast messages, and the polls
// of the deleted and sent folders. Every merge looks messages up by id, so that it takes time in proportion to the
// mailbox and the listing.
namespace zyn {

bool isReceipt(const std::string& type) {
    return type == "NDR" || type == "DR" || type == "RR";
}

Mutex& voicemailMergeLock() {
    static NeverDestroyed<Mutex> lock;
    return *lock;
}

Mutex& broadcastMergeLock() {
    static NeverDestroyed<Mutex> lock;
    return *lock;
}

std::unordered_map<std::string, KuvoVMRESTVoicemailPtr> storedVoicemailsById(const VoicemailStoragePtr& storage) {
    std::unordered_map<std::string, KuvoVMRESTVoicemailPtr> byId;
    for (const auto& object : storage->getVoicemails()) {
        auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
        if (!voicemail) continue;
        if (const auto message = voicemail->getMessage()) byId.emplace(message->getMsgId(), std::move(voicemail));
    }
    return byId;
}

KuvoVMRESTVoicemailPtr findStoredVoicemail(const VoicemailStoragePtr& storage, const std::string& messageId) {
    // The store's own index finds it; a broadcast message under the same key falls back to a walk.
    auto probe = std::make_shared<KuvoVMRESTVoicemail>();
    auto message = std::make_shared<VMRESTMessage>();
    message->setMsgId(messageId);
    probe->setMessage(std::move(message));
    const StorageObjectPtr found = storage->getStoredVoicemail(probe);
    if (found == probe) return {};
    if (auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(found)) return voicemail;
    const auto byId = storedVoicemailsById(storage);
    const auto stored = byId.find(messageId);
    return stored == byId.end() ? nullptr : stored->second;
}

// ---- the change clock ----

std::uint64_t KuvoVMRESTVoicemailSource::beginListing() {
    ScopedLock lock(&listingsMutex_);
    const std::uint64_t listing = ++changeClock_;
    listingsOnTheirWay_.insert(listing);
    return listing;
}

void KuvoVMRESTVoicemailSource::endListing(std::uint64_t listing) {
    ScopedLock lock(&listingsMutex_);
    if (const auto found = listingsOnTheirWay_.find(listing); found != listingsOnTheirWay_.end())
        listingsOnTheirWay_.erase(found);
}

void KuvoVMRESTVoicemailSource::stampChange(KuvoVMRESTVoicemail& voicemail,
                                            std::initializer_list<VoicemailAspect> aspects) {
    const std::uint64_t change = ++changeClock_;
    for (const VoicemailAspect aspect : aspects) voicemail.setLastChange(aspect, change);
}

bool KuvoVMRESTVoicemailSource::changedSince(const KuvoVMRESTVoicemail& voicemail, std::uint64_t listing,
                                             VoicemailAspect aspect) {
    return voicemail.changedAfter(aspect, listing);
}

void KuvoVMRESTVoicemailSource::noteRemoved(const std::string& messageId, std::uint64_t change) {
    std::uint64_t oldest;
    {
        ScopedLock lock(&listingsMutex_);
        oldest = listingsOnTheirWay_.empty() ? changeClock_.load() : *listingsOnTheirWay_.begin();
    }
    // Only a listing that began before a removal could add the message again; none of those is left for these.
    std::erase_if(removedAt_, [&](const auto& entry) { return entry.second <= oldest; });
    if (change > oldest) removedAt_[messageId] = change;
}

void KuvoVMRESTVoicemailSource::noteRemoved(const StorageObjectSet& removed, std::uint64_t change) {
    for (const auto& object : removed) noteRemoved(object->getStorageIdentifier(), change);
}

bool KuvoVMRESTVoicemailSource::removedSince(const std::string& messageId, std::uint64_t listing) const {
    const auto found = removedAt_.find(messageId);
    return found != removedAt_.end() && found->second > listing;
}

// ---- the full refresh ----

void KuvoVMRESTVoicemailSource::fetchAllMessages() {
    VM_LOG_DEBUG("Fetching all messages");
    // Whatever enters the store from here on (an event's new message, say) keeps its marker, and so survives a
    // merge of a listing that holds anything; what entered after the listing began survives any merge by its
    // change stamps.
    if (VoicemailStoragePtr storage; checkForStorage(storage)) {
        for (const auto& object : storage->getVoicemails())
            if (const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object))
                voicemail->setKeptOnRefresh(false);
    }
    fetchBroadcastMessages();
    // Numbered as its listing begins, not as the refresh does: one held on the broadcast messages lists later than
    // a refresh that began after it, and its listing is then the newer one.
    const Listing listing(*this);
    ErrorPtr error;
    std::vector<VMRESTMessagePtr> messages =
        session_.get()->searchForAllVoiceMessages(error, true, usingSentbox_, true);
    fetchMessages(std::move(messages), error, listing.number);
    timerManager_->startTimers(TimerMask::Polling);
}

void KuvoVMRESTVoicemailSource::fetchMessages(std::vector<VMRESTMessagePtr> messages, ErrorPtr& error,
                                              std::uint64_t listing) {
    VM_LOG_DEBUG("Fetch messages");
    VoicemailStoragePtr storage;
    // Kept, unlisted, for a change of their place after the listing began.
    std::vector<KuvoVMRESTVoicemailPtr> missed;
    {
        ScopedLock lock(&voicemailMergeLock());
        if (!error && listing < refreshMerged_) {
            VM_LOG_DEBUG("A refresh that began later has been merged; this older listing is not");
        } else if (!error) {
            refreshMerged_ = listing;
            if (!checkForStorage(storage)) return;
            std::unordered_set<std::string> listed;
            for (const auto& message : messages)
                if (message) listed.insert(message->getMsgId());
            // What the listing lacks goes, unless its place changed after the listing began (a message that an
            // event fetched meanwhile, or one undeleted between the inbox and the deleted folder's request, say),
            // or, while the listing holds anything, it entered the store after the refresh began. An empty
            // listing keeps nothing for its marker alone: what the listing lacks and did not change after it began
            // was on the server before the listing was read, and has left it since.
            const bool keepMarked = !messages.empty();
            StorageObjectSet removed;
            for (const auto& object : storage->getVoicemails()) {
                const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
                if (!voicemail) continue;
                const VMRESTMessagePtr message = voicemail->getMessage();
                if (!message || listed.count(message->getMsgId()) > 0 || (keepMarked && voicemail->isKeptOnRefresh()))
                    continue;
                if (changedSince(*voicemail, listing, VoicemailAspect::Place)) {
                    missed.push_back(voicemail);
                    continue;
                }
                removed.insert(object);
            }
            if (!removed.empty()) {
                noteRemoved(removed, listing);
                notifyVoicemailSourceDidRemoveVoicemails(removed);
                storage->removeVoicemails(removed);
            }
            mergeListed(storage, messages, true, listing);
        }
    }
    if (error) {
        logFailure(error);
        notifyVoicemailSourceFinishFetchingVoicemailsDidFail(error);
        notifyVoicemailSourceUpdateVoicemailsDidFail(error);
        return;
    }
    // One that moved between two folder requests while its place changed is in neither folder's listing, and no
    // listing of this refresh holds its other aspects (read on the server unannounced before it was undeleted, say):
    // its own record is asked for, outside the merge lock, and applied as a listing of that one message. The record
    // does not say its folder: the stored one, read under the lock after the fetch drew its number, is the newest
    // place the source knows. One that does not come, or has left the store meanwhile, waits for the next refresh.
    for (const auto& voicemail : missed) {
        const VMRESTMessagePtr known = voicemail->getMessage();
        if (!known) continue;
        const Listing fetch(*this);
        ErrorPtr fetchError;
        const VMRESTMessagePtr record = session_.get()->getMessage(known->getMsgId(), fetchError);
        if (fetchError || !record) continue;
        ScopedLock lock(&voicemailMergeLock());
        if (findStoredVoicemail(storage, known->getMsgId()) != voicemail) continue;
        record->setFolder(voicemail->getMessage()->getFolder());
        refreshStored(voicemail, record, {.folderName = true, .imapUid = false}, fetch.number);
        writeVoicemailToStorage(voicemail);
    }
    notifyVoicemailSourceDidUpdateVoicemails();
}

void KuvoVMRESTVoicemailSource::mergeListed(const VoicemailStoragePtr& storage,
                                            const std::vector<VMRESTMessagePtr>& listed, bool withFolderName,
                                            std::uint64_t listing, const char* caller) {
    const auto stored = storedVoicemailsById(storage);
    const VMRESTSessionPtr session = session_.get();
    const VoicemailSourcePtr self = shared_from_this();
    // The folders are asked one after the other, so a message that moved between two requests is listed twice;
    // its later listing is the newer state.
    std::unordered_map<std::string, std::size_t> latest;
    for (std::size_t at = 0; at < listed.size(); ++at)
        if (listed[at]) latest[listed[at]->getMsgId()] = at;
    std::vector<KuvoVMRESTVoicemailPtr> fresh;
    for (std::size_t at = 0; at < listed.size(); ++at) {
        const VMRESTMessagePtr& message = listed[at];
        if (!message) continue;
        const std::string id = message->getMsgId();
        if (latest.at(id) != at) continue;
        if (const auto known = stored.find(id); known != stored.end()) {
            refreshStored(known->second, message, {.folderName = withFolderName, .imapUid = true}, listing);
            continue;
        }
        // Removed after this listing began (deleted for good, say): the listing is older than the removal.
        if (removedSince(id, listing)) continue;
        if (isReceipt(message->getMsgType())) {
            if (ZynLog_isDebugEnabled(componentLogger())) {
                const std::string text = "will not fetch messages, id: " + id + ", type: " + message->getMsgType();
                logAs(ZynLogLevel::Debug, caller, __FILE__, __LINE__, text);
            }
            continue;
        }
        std::vector<VMRESTMessagePtr> details{message};
        ErrorPtr detailsError;
        session->getRecipientsForMsgList(details, detailsError);
        if (detailsError) {
            logAs(ZynLogLevel::Error, caller, __FILE__, __LINE__, "vmrest/messages error");
            continue;
        }
        auto voicemail = std::make_shared<KuvoVMRESTVoicemail>();
        voicemail->setSource(self);
        voicemail->setMessage(message);
        fresh.push_back(std::move(voicemail));
    }
    StorageObjectSet added;
    for (const auto& voicemail : fresh) {
        const VMRESTMessagePtr message = voicemail->getMessage();
        if (!message) continue;
        // Not stored yet: a change of its read or deleted state writes no row, since adding it writes the row whole.
        voicemail->setDataFromMessage(message);
        for (const VoicemailAspect aspect : {VoicemailAspect::Read, VoicemailAspect::Place, VoicemailAspect::Priority})
            voicemail->setLastChange(aspect, listing);
        added.insert(voicemail);
    }
    if (added.empty()) return;
    notifyVoicemailSourceDidAddVoicemails(added);
    storage->addVoicemails(added);
}

void KuvoVMRESTVoicemailSource::refreshStored(const KuvoVMRESTVoicemailPtr& stored, const VMRESTMessagePtr& listed,
                                              Applied applied, std::uint64_t listing) {
    // What changed after the listing began (by the user, an event or a newer listing) is newer than the listing.
    const bool keepRead = changedSince(*stored, listing, VoicemailAspect::Read);
    const bool keepPlace = changedSince(*stored, listing, VoicemailAspect::Place);
    const bool keepPriority = changedSince(*stored, listing, VoicemailAspect::Priority);
    VMRESTMessagePtr record = listed;
    if (const VMRESTMessagePtr current = stored->getMessage(); current && (keepRead || keepPlace)) {
        record = std::make_shared<VMRESTMessage>(*listed);
        if (keepRead) record->setRead(current->getRead());
        if (keepPlace) record->setFolder(current->getFolder());
    }
    stored->setMessage(record);
    if (!keepRead) {
        stored->setLastChange(VoicemailAspect::Read, listing);
        stored->setRead(listed->getRead());
    }
    if (!keepPlace) {
        stored->setLastChange(VoicemailAspect::Place, listing);
        stored->setDeleted(listed->isDeleted());
        if (applied.folderName) stored->setFolderName(listed->getFolder());
    }
    if (applied.imapUid) stored->setImapUid(listed->getIMAPUid());
    if (!keepPriority) {
        stored->setLastChange(VoicemailAspect::Priority, listing);
        stored->setUrgent(listed->getPriority() == VMRESTPriority::Urgent);
    }
}

// ---- broadcast messages ----

void KuvoVMRESTVoicemailSource::fetchBroadcastMessages() {
    VM_LOG_DEBUG("Fetch broadcast messages");
    if (!useBroadcast_) return;
    ErrorPtr error;
    const std::vector<BroadcastMessageImplPtr> listed = session_.get()->searchForAllBroadcastMessages(error);
    {
        ScopedLock lock(&broadcastMergeLock());
        if (!error) {
            VoicemailStoragePtr storage;
            if (!checkForStorage(storage)) return;
            std::unordered_set<std::string> listedIds;
            for (const auto& message : listed)
                if (message) listedIds.insert(message->getObjectId());
            std::unordered_set<std::string> kept;
            StorageObjectSet removed;
            for (const auto& object : storage->getBroadcastMessages()) {
                const std::string id = object->getStorageIdentifier();
                if (listedIds.count(id) > 0) {
                    kept.insert(id);
                } else {
                    removed.insert(object);
                }
            }
            // The broadcast merge writes the store before it tells.
            storage->removeVoicemails(removed);
            if (!removed.empty()) notifyVoicemailSourceDidRemoveBroadcastMessages(removed);
            const std::weak_ptr<VoicemailSource> self = shared_from_this();
            StorageObjectSet added;
            for (const auto& message : listed) {
                // The stored instance stays; a message listed twice is taken once.
                if (!message || !kept.insert(message->getObjectId()).second) continue;
                message->setSource(self);
                added.insert(message);
            }
            storage->addVoicemails(added);
            if (!added.empty()) notifyVoicemailSourceDidAddBroadcastMessages(added);
        }
    }
    timerManager_->startTimer(TimerType::BroadcastPolling);
}

// ---- the polls ----

void KuvoVMRESTVoicemailSource::fetchDeletedMessages() {
    if (disconnected_ || newerServer_) return;
    VM_LOG_DEBUG("Fetching deleted messages");
    const Listing listing(*this);
    ErrorPtr error;
    const std::vector<VMRESTMessagePtr> listed = session_.get()->searchForDeletedVoiceMessages(error);
    {
        ScopedLock lock(&voicemailMergeLock());
        if (!error) {
            VoicemailStoragePtr storage;
            if (!checkForStorage(storage)) return;
            std::unordered_set<std::string> listedIds;
            for (const auto& message : listed)
                if (message) listedIds.insert(message->getMsgId());
            StorageObjectSet removed;
            for (const auto& object : storage->getVoicemails()) {
                const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
                // One deleted after the listing began is not in it yet.
                if (!voicemail || !voicemail->isDeleted() ||
                    changedSince(*voicemail, listing.number, VoicemailAspect::Place))
                    continue;
                const VMRESTMessagePtr message = voicemail->getMessage();
                if (message && listedIds.count(message->getMsgId()) == 0) removed.insert(object);
            }
            if (!removed.empty()) {
                noteRemoved(removed, listing.number);
                notifyVoicemailSourceDidRemoveVoicemails(removed);
                storage->removeVoicemails(removed);
            }
        }
    }
    if (error) logFailure(error);
    timerManager_->startTimer(TimerType::DeletedPolling);
}

void KuvoVMRESTVoicemailSource::fetchSentMessages() {
    if (disconnected_ || !usingSentbox_) return;
    VM_LOG_DEBUG("Fetching sent messages");
    const Listing listing(*this);
    ErrorPtr error;
    const std::vector<VMRESTMessagePtr> listed = session_.get()->searchForSentVoiceMessages(error);
    {
        ScopedLock lock(&voicemailMergeLock());
        if (!error) {
            VoicemailStoragePtr storage;
            if (!checkForStorage(storage)) return;
            // No removals: a sent message that the server no longer lists waits for the next full refresh.
            mergeListed(storage, listed, false, listing.number);
        }
    }
    if (error) {
        logFailure(error);
    } else {
        notifyVoicemailSourceDidUpdateVoicemails();
    }
    timerManager_->startTimer(TimerType::SentPolling);
}

KuvoVMRESTVoicemailPtr KuvoVMRESTVoicemailSource::getVoicemailFromStorage(std::string messageId) {
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return std::make_shared<KuvoVMRESTVoicemail>();
    return findStoredVoicemail(storage, messageId);
}

}  // namespace zyn
