/*
 * Wraps a component voicemail for the client and keeps two views of its read and deleted state:
 * the live one in voicemail_ and the stored one in the base class. The constructor copies the
 * component's values into the base. setRead and setDeleted post markRead and markDeleted, which
 * act on voicemail_ alone; updateProperties later compares a report with the stored values, fires
 * the changes and works out the count differences. Where the stored Read or Deleted is meant, the
 * base method is called by its qualified name.
 */
#include "services/impl/VoicemailImpl.h"

#include <algorithm>

#include "Voicemail/VoicemailSource.h"
#include "coreutils/FunctionTask.h"
#include "coreutils/MicrosecondTime.h"
#include "framework/UnifiedFactory.h"
#include "logging/Log.h"
#include "services/impl/VoicemailAttachmentImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailServiceImpl.h"

namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

using AttachmentList = std::shared_ptr<std::vector<std::shared_ptr<VoicemailAttachment>>>;

// The first entry of kNames whose text equals the name exactly decides; a name that is not in the
// table becomes Other.
VoicemailFolderTypeEnum::VoicemailFolderType folderType(const std::string& name) {
    for (const auto& entry : VoicemailFolderTypeEnum::kNames) {
        if (entry.text == name) return entry.type;
    }
    return VoicemailFolderTypeEnum::Other;
}

// A message that is neither read nor deleted counts as unread.
bool counted(bool read, bool deleted) {
    return !read && !deleted;
}

}  // namespace

VoicemailImpl::VoicemailImpl(std::shared_ptr<UnifiedFactory> factory, std::shared_ptr<zyn::Voicemail> voicemail)
    : VoicemailBaseImpl(std::move(factory)), voicemail_(std::move(voicemail)) {
    ZYN_LOG_DEBUG(logger,
                  "Creating voicemail from zyn voicemail " << (voicemail_ ? voicemail_->getStorageIdentifier() : ""));
    // A null component voicemail leaves the base's initial values in place, which is why the other
    // methods test voicemail_ before they use it.
    if (!voicemail_) return;
    const bool cached = voicemail_->hasCachedAudioAttachments();
    // Qualified on purpose: this class's own setRead and setDeleted would post a task to the
    // component instead of storing the value, and their shared_from_this throws while the
    // constructor is still running.
    VoicemailBaseImpl::setRead(voicemail_->isRead());
    VoicemailBaseImpl::setDeleted(voicemail_->isDeleted());
    setExclusive(voicemail_->isExclusive());
    setFolderType(folderType(voicemail_->getFolderName()));
    setSecure(voicemail_->isSecure());
    setUrgent(voicemail_->isUrgent());
    // Without a date, Date and LocalDate are not set. The component's date goes no finer than
    // seconds, so the microseconds are given as 0.
    if (const auto date = voicemail_->getDate()) {
        const QorCoreUtils::MicrosecondTime time(date->getYear(), date->getMonth(), date->getDay(), date->getHour(),
                                                 date->getMinute(), date->getSecond(), 0, true);
        setDate(time.GetUTC());
        setLocalDate(time.GetLocal());
    }
    setSubject(voicemail_->getSubject());
    setDuration(voicemail_->getDuration());
    setCallerName(voicemail_->getCallerName());
    setUIDisplayNumber(voicemail_->getUIDisplayNumber());
    setSenderInfo(std::make_shared<VoicemailContactImpl>(factory_, voicemail_->getFromDisplayName(),
                                                         voicemail_->getFromSmtpAddress()));
    setIsFromAddressBrevanSystemID(voicemail_->isFromAddressBrevanSystemID());
    setCallerNumber(voicemail_->getCallerNumber());
    setUniqueIdentifier(voicemail_->getUniqueIdentifier());
    setUniqueStorageIdentifier(voicemail_->getUniqueStorageIdentifier());
    // The contacts are appended to the list that the base class hands out, so there is no setter
    // call afterwards.
    const auto recipients = VoicemailBaseImpl::getRecipients();
    for (const auto& recipient : voicemail_->getRecipients()) {
        recipients->push_back(std::make_shared<VoicemailContactImpl>(factory_, recipient));
    }
    // Such a message starts outside the unread count even when it is unread; updateProperties uses
    // the flag to keep its later changes from lowering a count that it never raised.
    if (voicemail_->getMessageType() == "NDR") excludedFromUnreadCount_ = true;
    // A secure message starts as NotFetched even when its audio is cached, in line with
    // getAttachments, which never reads the storage for a secure message.
    setAttachmentsState(cached && !voicemail_->isSecure() ? AttachmentsStateEnum::Fetched
                                                          : AttachmentsStateEnum::NotFetched);
}

VoicemailImpl::~VoicemailImpl() = default;

// Answers from the component, so the value can differ from the stored one until updateProperties
// has run. Without a component voicemail the answer is false.
bool VoicemailImpl::getRead() {
    EnsureUpdateAccess(true);
    return voicemail_ && voicemail_->isRead();
}

bool VoicemailImpl::getDeleted() {
    EnsureUpdateAccess(true);
    return voicemail_ && voicemail_->isDeleted();
}

void VoicemailImpl::setRead(bool read) {
    EnsureUpdateAccess(true);
    // The task holds a shared pointer to this object, so the voicemail stays alive until the task
    // has run even if the client lets go of it.
    factory_->getBackgroundDispatcher()->enqueue(std::make_shared<QorCoreUtils::FunctionTask>(
        [self = shared_from_this(), read] { self->markRead(read); }, "VoicemailImpl::markRead"));
}

void VoicemailImpl::setDeleted(bool deleted) {
    EnsureUpdateAccess(true);
    factory_->getBackgroundDispatcher()->enqueue(std::make_shared<QorCoreUtils::FunctionTask>(
        [self = shared_from_this(), deleted] { self->markDeleted(deleted); }, "VoicemailImpl::markDeleted"));
}

void VoicemailImpl::markRead(bool read) {
    ZYN_LOG_DEBUG(logger, "Marking voicemail as read");
    if (!voicemail_) return;
    if (read) {
        voicemail_->markRead();
    } else {
        voicemail_->markUnread();
    }
}

void VoicemailImpl::markDeleted(bool deleted) {
    ZYN_LOG_DEBUG(logger, "Marking voicemail as deleted");
    if (!voicemail_) return;
    if (deleted) {
        voicemail_->deleteVoicemail();
    } else {
        voicemail_->undeleteVoicemail();
    }
}

void VoicemailImpl::updateProperties(std::shared_ptr<zyn::Voicemail> voicemail, int* deltaUnread, int* deltaDeleted) {
    int unread = 0;
    int deletedDelta = 0;
    if (voicemail) {
        // Taken before anything is stored, since the unread difference needs the old state. The
        // base getters are essential here: the overrides read the component, which may already
        // show the new state, and the change would go unnoticed.
        const bool wasCounted = counted(VoicemailBaseImpl::getRead(), VoicemailBaseImpl::getDeleted());
        const bool read = voicemail->isRead();
        if (read != VoicemailBaseImpl::getRead()) {
            ZYN_LOG_DEBUG(logger, "Read change");
            // Stored before the event is fired, so that a repeated report with the same value
            // fires nothing more.
            VoicemailBaseImpl::setRead(read);
            fireRead();
        }
        const bool deleted = voicemail->isDeleted();
        if (deleted != VoicemailBaseImpl::getDeleted()) {
            ZYN_LOG_DEBUG(logger, "Delete change");
            VoicemailBaseImpl::setDeleted(deleted);
            deletedDelta = deleted ? 1 : -1;
            fireDeleted();
        }
        const bool isCounted = counted(VoicemailBaseImpl::getRead(), VoicemailBaseImpl::getDeleted());
        // Read and Deleted are judged together, so one report moves the count by at most one. An
        // unread voicemail that gets deleted goes from counted to not counted: unread is -1 and
        // deletedDelta 1. Had it been read already, unread would be 0 and deletedDelta still 1.
        unread = isCounted == wasCounted ? 0 : (isCounted ? 1 : -1);
        ZYN_LOG_DEBUG(logger, "DeltaUnread Before: " << unread);
        // An excluded voicemail that is read gives 0 and keeps its flag. If it is then marked
        // unread it gives 1 and loses the flag, so reading it once more gives -1.
        if (unread == -1 && excludedFromUnreadCount_) unread = 0;  // it was never counted
        if (unread == 1) excludedFromUnreadCount_ = false;         // counted from now on
        ZYN_LOG_DEBUG(logger, "DeltaUnread After: " << unread);
    }
    // Either pointer may be null when the caller does not need that number. A null voicemail
    // reports 0 for both.
    if (deltaUnread) *deltaUnread = unread;
    if (deltaDeleted) *deltaDeleted = deletedDelta;
}

unsigned int VoicemailImpl::getAudioAttachmentsCount() {
    // The cast reaches the concrete service's own count method. If the service is absent or of
    // another class, the count is 0.
    const auto service = std::dynamic_pointer_cast<VoicemailServiceImpl>(factory_->getService<VoicemailService>());
    return service ? service->getAudioAttachmentsCount(shared_from_this()) : 0;
}

AttachmentList VoicemailImpl::getAttachments() {
    if (getSecure()) {
        ZYN_LOG_WARNING(logger, "Message is secure. Returning empty list.");
        return VoicemailBaseImpl::getAttachments();
    }
    // The voicemail holds its source weakly. Locking it once keeps the source alive while its
    // storage is being read below.
    const auto source = voicemail_ ? voicemail_->getSource().lock() : nullptr;
    if (!source) {
        ZYN_LOG_WARNING(logger, "Source is expired. Returning empty list");
        return VoicemailBaseImpl::getAttachments();
    }
    const auto storage = source->getStorage();
    if (!storage) {
        ZYN_LOG_WARNING(logger, "Source has no storage. Returning stored list");
        return VoicemailBaseImpl::getAttachments();
    }
    auto attachments = std::make_shared<std::vector<std::shared_ptr<VoicemailAttachment>>>();
    for (const auto& attachment : storage->getAudioAttachmentsForVoicemail(voicemail_)) {
        attachments->push_back(std::make_shared<VoicemailAttachmentImpl>(factory_, attachment));
    }
    return attachments;
}

// Equality is left to the component voicemails. If either side lacks one, or the other object is
// of a different class, the result is false.
bool VoicemailImpl::isEqual(std::shared_ptr<Voicemail> other) {
    const auto impl = std::dynamic_pointer_cast<VoicemailImpl>(other);
    return impl && voicemail_ && impl->voicemail_ && voicemail_->isEqualTo(impl->voicemail_);
}

// Runs on the calling thread, unlike the changes of Read and Deleted, and does not touch
// AttachmentsState itself.
void VoicemailImpl::fetchAudioAttachments() {
    ZYN_LOG_DEBUG(logger, "Fetching audio attachments for voicemail");
    if (voicemail_) voicemail_->fetchAudioAttachments();
}

}  // namespace ZynUnified
