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

namespace {

// Receipts are never added by a merge; a stored one is updated and removed like any other message.
bool isReceipt(const std::string& type) {
    return type == "NDR" || type == "DR" || type == "RR";
}

}  // namespace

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

// ---- the full refresh ----

void KuvoVMRESTVoicemailSource::fetchAllMessages() {
    VM_LOG_DEBUG("Fetching all messages");
    // Whatever enters the store from here on (an event's new message, say) keeps its marker, and so survives a
    // merge whose listing was read before it arrived.
    if (VoicemailStoragePtr storage; checkForStorage(storage)) {
        for (const auto& object : storage->getVoicemails())
            if (const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object))
                voicemail->setKeptOnRefresh(false);
    }
    fetchBroadcastMessages();
    // Numbered as its listing begins, not as the refresh does: one held on the broadcast messages lists later than
    // a refresh that began after it, and its listing is then the newer one.
    const std::uint64_t refresh = ++refreshesBegun_;
    ErrorPtr error;
    std::vector<VMRESTMessagePtr> messages =
        session_.get()->searchForAllVoiceMessages(error, true, usingSentbox_, true);
    fetchMessages(std::move(messages), error, refresh);
    timerManager_->startTimers(TimerMask::Polling);
}

void KuvoVMRESTVoicemailSource::fetchMessages(std::vector<VMRESTMessagePtr> messages, ErrorPtr& error,
                                              std::uint64_t refresh) {
    VM_LOG_DEBUG("Fetch messages");
    {
        ScopedLock lock(&voicemailMergeLock());
        if (!error && refresh < refreshMerged_) {
            VM_LOG_DEBUG("A refresh that began later has been merged; this older listing is not");
        } else if (!error) {
            refreshMerged_ = refresh;
            VoicemailStoragePtr storage;
            if (!checkForStorage(storage)) return;
            std::unordered_set<std::string> listed;
            for (const auto& message : messages)
                if (message) listed.insert(message->getMsgId());
            // What the listing lacks goes, unless it entered the store after the refresh began.
            StorageObjectSet removed;
            for (const auto& object : storage->getVoicemails()) {
                const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
                if (!voicemail) continue;
                const VMRESTMessagePtr message = voicemail->getMessage();
                if (!message || listed.count(message->getMsgId()) > 0 || voicemail->isKeptOnRefresh()) continue;
                removed.insert(object);
            }
            if (!removed.empty()) {
                notifyVoicemailSourceDidRemoveVoicemails(removed);
                storage->removeVoicemails(removed);
            }
            mergeListed(storage, messages, true);
        }
    }
    if (error) {
        logFailure(error);
        notifyVoicemailSourceFinishFetchingVoicemailsDidFail(error);
        notifyVoicemailSourceUpdateVoicemailsDidFail(error);
        return;
    }
    notifyVoicemailSourceDidUpdateVoicemails();
}

void KuvoVMRESTVoicemailSource::mergeListed(const VoicemailStoragePtr& storage,
                                            const std::vector<VMRESTMessagePtr>& listed, bool withFolderName,
                                            const char* caller) {
    const auto stored = storedVoicemailsById(storage);
    const VMRESTSessionPtr session = session_.get();
    const VoicemailSourcePtr self = shared_from_this();
    std::vector<KuvoVMRESTVoicemailPtr> fresh;
    std::unordered_set<std::string> freshIds;
    for (const auto& message : listed) {
        if (!message) continue;
        const std::string id = message->getMsgId();
        if (const auto known = stored.find(id); known != stored.end()) {
            refreshStored(known->second, message, withFolderName);
            continue;
        }
        if (isReceipt(message->getMsgType())) {
            if (ZynLog_isDebugEnabled(componentLogger())) {
                const std::string text = "will not fetch messages, id: " + id + ", type: " + message->getMsgType();
                logAs(ZynLogLevel::Debug, caller, __FILE__, __LINE__, text);
            }
            continue;
        }
        // A message listed twice is taken once, as its first listing has it.
        if (freshIds.count(id) > 0) continue;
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
        freshIds.insert(id);
        fresh.push_back(std::move(voicemail));
    }
    StorageObjectSet added;
    for (const auto& voicemail : fresh) {
        const VMRESTMessagePtr message = voicemail->getMessage();
        if (!message) continue;
        // Not stored yet: a change of its read or deleted state writes no row, since adding it writes the row whole.
        voicemail->setDataFromMessage(message);
        added.insert(voicemail);
    }
    if (added.empty()) return;
    notifyVoicemailSourceDidAddVoicemails(added);
    storage->addVoicemails(added);
}

void KuvoVMRESTVoicemailSource::refreshStored(const KuvoVMRESTVoicemailPtr& stored, const VMRESTMessagePtr& listed,
                                              bool withFolderName) {
    stored->setMessage(listed);
    stored->setRead(listed->getRead());
    stored->setDeleted(listed->isDeleted());
    if (withFolderName) stored->setFolderName(listed->getFolder());
    stored->setImapUid(listed->getIMAPUid());
    stored->setUrgent(listed->getPriority() == VMRESTPriority::Urgent);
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
                if (!voicemail || !voicemail->isDeleted()) continue;
                const VMRESTMessagePtr message = voicemail->getMessage();
                if (message && listedIds.count(message->getMsgId()) == 0) removed.insert(object);
            }
            if (!removed.empty()) {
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
    ErrorPtr error;
    const std::vector<VMRESTMessagePtr> listed = session_.get()->searchForSentVoiceMessages(error);
    {
        ScopedLock lock(&voicemailMergeLock());
        if (!error) {
            VoicemailStoragePtr storage;
            if (!checkForStorage(storage)) return;
            // No removals: a sent message that the server no longer lists waits for the next full refresh.
            mergeListed(storage, listed, false);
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
