#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Voicemail/StorageObject.h"
#include "Voicemail/VoicemailObserver.h"
#include "Voicemail/records/VMRESTRecipient.h"
#include "Voicemail/records/VoicemailAttachment.h"
#include "Voicemail/records/VoicemailAttachmentURI.h"
#include "Voicemail/records/VoicemailDate.h"
#include "runtime/Data.h"
#include "runtime/Error.h"
#include "runtime/Guarded.h"
#include "runtime/ObserverSet.h"

namespace zyn {

class VoicemailSource;

// One voicemail of a mailbox, as the component's layers see it. It shows the message's properties, hands every
// mailbox operation to the source that made it, and reports changes and outcomes to its observers. Always owned by
// shared pointers; the store, the source, the voicemail manager and the service layer share it.
//
// Observers are held weakly and called from a snapshot, with no lock held, on the thread that reports; they may
// add and remove observers from their callbacks. The source link has a lock of its own, so any thread may follow it.
class Voicemail : public StorageObject, public std::enable_shared_from_this<Voicemail> {
public:
    StorageObjectType getStorageObjectType() const override { return StorageObjectType::Voicemail; }

    // The server's key of the message.
    virtual std::string getUniqueIdentifier() const = 0;
    // The key with a prefix that names the kind of server, fit for a file name.
    virtual std::string getUniqueStorageIdentifier() const = 0;
    virtual bool reservedFlag7() const = 0;
    virtual bool isRead() const = 0;
    virtual bool isDeleted() const = 0;
    // Marked private by its sender.
    virtual bool isExclusive() const = 0;
    // Its audio may only be played, never kept.
    virtual bool isSecure() const = 0;
    virtual bool isUrgent() const = 0;
    virtual std::string getImapUid() const = 0;
    virtual bool isFromSubscriber() const = 0;
    virtual bool isDispatch() const = 0;
    virtual bool reservedFlag16() const = 0;
    virtual void reservedAction17() = 0;
    // Empty until the message's data is known.
    virtual VoicemailDatePtr getDate() const = 0;
    virtual std::string getSubject() const = 0;
    virtual std::int32_t getDuration() const = 0;
    virtual std::string getFromSmtpAddress() const = 0;
    virtual std::string getFromDisplayName() const = 0;
    virtual std::string getCallerName() const = 0;
    virtual std::string getCallerNumber() const = 0;
    virtual std::string getMessageType() const = 0;
    // "Inbox", "Deleted" or "Sent".
    virtual std::string getFolderName() const = 0;
    // A copy; the records themselves are shared.
    virtual VMRESTRecipientList getRecipients() const = 0;

    // The mailbox operations only ask the source and return at once; the outcome reaches the observers later.
    virtual bool canMarkRead() const { return true; }
    virtual void markRead() = 0;
    // Writes the read flag and the folder to the source's store, later.
    virtual void updateVoicemailInStorage() = 0;
    virtual bool canMarkUnread() const { return true; }
    virtual void markUnread() = 0;
    virtual bool canDelete() const { return true; }
    virtual void deleteVoicemail() = 0;
    virtual bool canUndelete() const { return true; }
    virtual void undeleteVoicemail() = 0;
    virtual bool canChangePriority() const { return true; }
    virtual void markPriorityUrgent() = 0;
    virtual void markPriorityNormal() = 0;
    virtual bool reservedFlag40() const { return true; }
    // 0 until the audio has been delivered, then 1.
    virtual double getAudioAttachmentsFetchProgress() const = 0;
    virtual void fetchAudioAttachments() = 0;
    virtual bool canFetchAttachmentURI() const { return true; }
    virtual void fetchAttachmentURI() = 0;
    // Asks the source's store; reads no file.
    virtual bool hasCachedAudioAttachments() = 0;
    // Writes the audio to the source's store; false when it was not written whole.
    virtual bool setCachedAudioAttachments(std::vector<VoicemailAttachmentPtr>& attachments) = 0;
    virtual std::shared_ptr<void> reservedGetter47() const = 0;
    virtual void reservedAction48(std::shared_ptr<void> value) = 0;
    // The message's header as a text record, and back.
    virtual DataPtr getHeaderData() const = 0;
    virtual void setHeaderData(DataPtr data) = 0;
    // The sender's address up to its first "@"; empty without one.
    virtual std::string getFromSmtpUserPart() const;
    virtual std::string getUIDisplayName() const = 0;
    virtual std::string getUIDisplayNumber() const = 0;
    // The sender is the voicemail system itself: its user part holds "brevan" in any letter case.
    virtual bool isFromAddressBrevanSystemID() const;
    virtual std::string reservedGetter55() const { return {}; }

    // Each calls every live observer in turn before it returns.
    virtual void notifyVoicemailDidChange();
    virtual void notifyVoicemailChangeDidFail(const ErrorPtr& error);
    virtual void notifyVoicemailReservedNotification3();
    virtual void notifyVoicemailWillFetchAudioAttachments();
    virtual void notifyVoicemailDidFetchAudioAttachments(std::vector<VoicemailAttachmentPtr> attachments);
    virtual void notifyVoicemailFetchAudioAttachmentsDidFail(const ErrorPtr& error);
    virtual void notifyVoicemailDidFetchAttachmentURI(std::vector<VoicemailAttachmentURIPtr> uris);
    virtual void notifyVoicemailFetchAttachmentURIDidFail(const ErrorPtr& error);

    // The same observer is held once.
    void addObserver(std::shared_ptr<VoicemailObserver> observer);
    void removeObserver(std::shared_ptr<VoicemailObserver> observer);
    // The source that made or adopted the voicemail; an empty one clears the link.
    void setSource(std::shared_ptr<VoicemailSource> source);
    std::weak_ptr<VoicemailSource> getSource() const;

private:
    // Without an owner (while it is being destroyed) the voicemail cannot name itself, so nobody is told.
    template <typename Callback, typename... Args>
    void notifyObservers(Callback callback, const Args&... args) {
        if (const auto self = weak_from_this().lock()) observers_.notify(callback, self, args...);
    }

    ObserverSet<VoicemailObserver> observers_;
    Guarded<std::weak_ptr<VoicemailSource>> sourceLink_;
};

using VoicemailPtr = std::shared_ptr<Voicemail>;

}  // namespace zyn
