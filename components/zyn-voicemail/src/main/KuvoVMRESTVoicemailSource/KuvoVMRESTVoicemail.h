#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VMREST/VMRESTAttachment.h"
#include "VMREST/VMRESTMessage.h"
#include "Voicemail/Voicemail.h"
#include "runtime/Mutex.h"

namespace zyn {

// The lock of the source's merges and event changes; see KuvoVMRESTVoicemailSourceMerge.h.
Mutex& voicemailMergeLock();

// What a change of a voicemail touches: a listing takes back none of them that changed after it began, and applies
// the others. Place is the folder, and with it the deleted flag.
enum class VoicemailAspect : std::size_t { Read, Place, Priority };
inline constexpr std::size_t kVoicemailAspects = 3;

// One voicemail of the server-backed source: the message's header record as the server sent it, and the values
// the service layer reads, copied from it. Its mailbox operations ask the source (KuvoVMRESTMessageOperations) and
// return at once. Its setters keep the record's read flag and folder in step with its own flags, queue the store
// write through the source and tell the observers of every change of read, deleted or IMAP uid.
//
// Safe to use from any thread: the fields have a lock of their own, which is never held while the voicemail calls
// out. The held record is never changed in place: a change of its read flag or folder replaces it by a changed
// copy, so a record obtained from getMessage may be read on any thread, and must not be changed by anyone.
class KuvoVMRESTVoicemail : public Voicemail {
public:
    KuvoVMRESTVoicemail();
    ~KuvoVMRESTVoicemail() override;
    KuvoVMRESTVoicemail(const KuvoVMRESTVoicemail&) = delete;
    KuvoVMRESTVoicemail& operator=(const KuvoVMRESTVoicemail&) = delete;

    std::string getStorageIdentifier() const override { return getUniqueIdentifier(); }
    // Secure audio is never kept.
    bool isCacheable() const override;

    // The record's message id; empty without a record.
    std::string getUniqueIdentifier() const override;
    // "REST_" and the message id, with its last ":" replaced by "#".
    std::string getUniqueStorageIdentifier() const override;
    bool reservedFlag7() const override { return false; }
    bool isRead() const override;
    bool isDeleted() const override;
    bool isExclusive() const override;
    bool isSecure() const override;
    bool isUrgent() const override;
    std::string getImapUid() const override;
    bool isFromSubscriber() const override;
    bool isDispatch() const override;
    bool reservedFlag16() const override { return false; }
    void reservedAction17() override {}
    VoicemailDatePtr getDate() const override;
    std::string getSubject() const override;
    std::int32_t getDuration() const override;
    std::string getFromSmtpAddress() const override;
    std::string getFromDisplayName() const override;
    std::string getCallerName() const override;
    std::string getCallerNumber() const override;
    std::string getMessageType() const override;
    std::string getFolderName() const override;
    VMRESTRecipientList getRecipients() const override;

    void markRead() override;
    void updateVoicemailInStorage() override;
    void markUnread() override;
    void deleteVoicemail() override;
    void undeleteVoicemail() override;
    void markPriorityUrgent() override;
    void markPriorityNormal() override;
    bool reservedFlag40() const override { return false; }
    double getAudioAttachmentsFetchProgress() const override;
    void fetchAudioAttachments() override;
    void fetchAttachmentURI() override;
    bool hasCachedAudioAttachments() override;
    bool setCachedAudioAttachments(std::vector<VoicemailAttachmentPtr>& attachments) override;
    std::shared_ptr<void> reservedGetter47() const override { return {}; }
    void reservedAction48(std::shared_ptr<void> /*value*/) override {}
    // Nineteen lines, each ended by a line feed, in the record's field order. In texts a line feed is written "\n"
    // and a backslash "\\", so that no text can shift the fields after it.
    DataPtr getHeaderData() const override;
    // Reads what getHeaderData wrote into a new record, which becomes the held one, and applies it.
    void setHeaderData(DataPtr data) override;
    // The record's own values, not the copies.
    std::string getUIDisplayName() const override;
    std::string getUIDisplayNumber() const override;

    // Empty without a record.
    VMRESTMessagePtr getMessage() const;
    // Replaces the held record and nothing else.
    void setMessage(VMRESTMessagePtr message);
    // Copies the record's values into the voicemail; the held record stays. A change of deleted or read state
    // updates the held record, queues the store write and notifies; a new IMAP uid notifies.
    void setDataFromMessage(VMRESTMessagePtr message);
    // Each changes something only when the value differs.
    void setRead(bool read);
    void setDeleted(bool deleted);
    // These three change the field alone.
    void setFolderName(std::string folderName);
    void setUrgent(bool urgent);
    void setAudioAttachmentsFetchProgress(double progress);
    void setImapUid(std::string imapUid);
    // Cleared by a full refresh for the voicemails it did not see.
    void setKeptOnRefresh(bool kept);
    bool isKeptOnRefresh() const;
    // Replaces the held record by a copy with `change` applied, in one step: two changes of the record on two
    // threads both stand. No record: nothing happens.
    void changeMessage(const std::function<void(VMRESTMessage&)>& change);

    // The number, on its source's change clock, of the last change of `aspect` applied to this voicemail by a
    // worker, an event or a listing's merge; 0 for one only read from the store. A listing that began before it does
    // not overwrite that aspect.
    std::uint64_t lastChange(VoicemailAspect aspect) const;
    void setLastChange(VoicemailAspect aspect, std::uint64_t change) REQUIRES(voicemailMergeLock());
    // A change of `aspect` sent to the server and not yet answered: the server may take it in before a listing
    // reads the mailbox, and the listing would then take back what the change does once applied.
    void beginChangeOnItsWay(VoicemailAspect aspect);
    void endChangeOnItsWay(VoicemailAspect aspect);
    // `aspect` changed after the listing of this number began, or a change of it is on its way.
    bool changedAfter(VoicemailAspect aspect, std::uint64_t listing) const;

private:
    struct Fields {
        bool read = false;
        bool deleted = false;
        bool exclusive = false;
        bool secure = false;
        bool urgent = false;
        bool fromSubscriber = false;
        bool dispatch = false;
        bool keptOnRefresh = true;
        std::array<std::uint64_t, kVoicemailAspects> lastChange{};
        std::array<std::int32_t, kVoicemailAspects> changesOnTheirWay{};
        std::string imapUid = "0";
        VoicemailDatePtr date;
        std::string subject;
        std::int32_t duration = -1;
        std::string fromSmtpAddress;
        std::string fromDisplayName;
        std::string callerName;
        std::string callerNumber;
        std::string messageType;
        std::string folderName;
        bool cacheable = false;
        double audioAttachmentsFetchProgress = 0.0;
        VMRESTMessagePtr message;
        VMRESTRecipientList recipients;
    };

    // Runs `read` on the fields with the lock held.
    template <typename Read>
    auto withFields(Read&& read) const EXCLUDES(mutex_) {
        ScopedLock lock(&mutex_);
        return read(fields_);
    }

    mutable Mutex mutex_;  // never held while other code runs
    Fields fields_ GUARDED_BY(mutex_);
};

using KuvoVMRESTVoicemailPtr = std::shared_ptr<KuvoVMRESTVoicemail>;

// What an attachment of a message holds, by its content type. The values are those the body fetch relies on.
enum class VoicemailAttachmentType : std::int32_t { Audio = 0, Transcription = 1, Other = 2 };

// "audio/wav" and "audio/x-wav" are audio and "text/plain" a transcription, in any letter case and with any
// parameters; anything else, and no content type at all, is neither.
VoicemailAttachmentType attachmentTypeFromContentType(const VMRESTAttachment& attachment);

}  // namespace zyn
