/*
 * Keeps one voicemail's values under a mutex, passes mailbox requests on to the source, and
 * converts the header record to and from text. A request changes nothing here; the held state
 * moves when a setter is called. The record inside the fields is replaced by a changed copy, not
 * edited, so a pointer handed out earlier stays valid to read. The setters that write to storage
 * or notify observers release the mutex first. Stored text is parsed into a record, which then
 * goes through the same path as any other record.
 */
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"

#include <sstream>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTMessageOperations.h"
#include "VMREST/VMRESTConversions.h"
#include "Voicemail/VoicemailSource.h"
#include "Voicemail/records/Decimal.h"
#include "Voicemail/records/MessageFields.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/StringUtils.h"

namespace zyn {

namespace {

const std::string kDeletedFolder = folderToString(VMRESTFolder::Deleted);
const std::string kInboxFolder = folderToString(VMRESTFolder::Inbox);

// The held record with one change, as a new record: records that others may be reading never change.
template <typename Change>
VMRESTMessagePtr changedCopy(const VMRESTMessagePtr& message, Change&& change) {
    // A null record stays null and the change is not run, so callers need no check of their own.
    if (!message) return message;
    auto copy = std::make_shared<VMRESTMessage>(*message);
    change(*copy);
    return copy;
}

// ---- the header record ----

std::string escapeLine(const std::string& text) {
    // The header text holds one field a line, so a raw newline in a value would shift every field
    // after it. The backslash is doubled as well, so that a value that really holds a backslash
    // and an n does not come back as a newline.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Undoes escapeLine from left to right, taking both characters of an escape at once: two
// backslashes and an n become one backslash and an n, not a newline. A backslash before any other
// character, or at the end of the line, is kept as it stands.
std::string unescapeLine(const std::string& line) {
    std::string text;
    text.reserve(line.size());
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == 'n' || line[at + 1] == '\\')) {
            // The increment moves onto the second character of the escape, and the loop's own
            // increment then passes it.
            text += line[++at] == 'n' ? '\n' : '\\';
        } else {
            text += line[at];
        }
    }
    return text;
}

}  // namespace

// ---- forwarding to the source ----

namespace {

// One of the mailbox operations that the source carries out, with its log texts.
struct Forwarding {
    // The operations for a voicemail share this signature, so one function can serve them all
    // through a member pointer.
    void (KuvoVMRESTMessageOperations::*operation)(std::shared_ptr<KuvoVMRESTVoicemail>);
    // Debug text before the identifier when the request is passed on.
    const char* entry;
    // Warning text before the identifier when no server-backed source is found.
    const char* gone;
    // Follows the identifier in both texts.
    const char* suffix;
};

using Ops = KuvoVMRESTMessageOperations;
// Shared by the six operations that change a message's state, delete and undelete included; the
// suffix tells them apart in the log.
constexpr const char* kMarkEntry = "Marking voicemail with id ";
constexpr const char* kMarkGone = "Source expired. Unable to mark message with id ";
constexpr Forwarding kMarkRead{&Ops::markVoicemailRead, kMarkEntry, kMarkGone, " as read"};
constexpr Forwarding kMarkUnread{&Ops::markVoicemailUnread, kMarkEntry, kMarkGone, " as unread"};
constexpr Forwarding kDelete{&Ops::deleteVoicemail, kMarkEntry, kMarkGone, " as deleted"};
constexpr Forwarding kUndelete{&Ops::undeleteVoicemail, kMarkEntry, kMarkGone, " as undelete"};
constexpr Forwarding kMarkUrgent{&Ops::markUrgent, kMarkEntry, kMarkGone, " as urgent"};
constexpr Forwarding kMarkNormal{&Ops::markNormal, kMarkEntry, kMarkGone, " as normal"};
constexpr Forwarding kFetchAudio{&Ops::fetchAudioAttachmentsForVoicemail,
                                 "Fetching audio attachments for  voicemail with id ",
                                 "Source expired. Unable to fetch audio attachements for voicemail with id ", ""};
constexpr Forwarding kFetchURI{&Ops::fetchAttachmentURIForVoicemail, "Fetching  attachment uri for  voicemail with id ",
                               "Source expired. Unable to fetch  attachement uri for voicemail with id ", ""};

// The one place where a voicemail calls the server-backed source.
void forward(KuvoVMRESTVoicemail& voicemail, const Forwarding& operation) {
    // The returned pointer keeps the source alive for the whole call. It is also empty when the
    // source lives but does not offer these operations, so the "expired" warning covers both
    // cases.
    const auto source = serverBackedSource(voicemail.getSource());
    if (!source) {
        VM_LOG_WARNING(operation.gone << voicemail.getUniqueIdentifier() << operation.suffix);
        return;
    }
    // The operation gets shared ownership, so the voicemail outlives a request that finishes
    // later. This needs a voicemail that is already held by a shared pointer. The downcast holds
    // because the parameter is of the derived type.
    VM_LOG_DEBUG(operation.entry << voicemail.getUniqueIdentifier() << operation.suffix);
    ((*source).*operation.operation)(std::static_pointer_cast<KuvoVMRESTVoicemail>(voicemail.shared_from_this()));
}

}  // namespace

KuvoVMRESTVoicemail::KuvoVMRESTVoicemail() = default;

KuvoVMRESTVoicemail::~KuvoVMRESTVoicemail() = default;

// Only asks the source; the held read flag stays as it is until setRead is called. The other
// requests below work in the same way.
void KuvoVMRESTVoicemail::markRead() {
    forward(*this, kMarkRead);
}

void KuvoVMRESTVoicemail::markUnread() {
    forward(*this, kMarkUnread);
}

void KuvoVMRESTVoicemail::deleteVoicemail() {
    forward(*this, kDelete);
}

void KuvoVMRESTVoicemail::undeleteVoicemail() {
    forward(*this, kUndelete);
}

void KuvoVMRESTVoicemail::markPriorityUrgent() {
    forward(*this, kMarkUrgent);
}

void KuvoVMRESTVoicemail::markPriorityNormal() {
    forward(*this, kMarkNormal);
}

void KuvoVMRESTVoicemail::fetchAudioAttachments() {
    forward(*this, kFetchAudio);
}

void KuvoVMRESTVoicemail::fetchAttachmentURI() {
    forward(*this, kFetchURI);
}

// Locks the plain source rather than going through forward(), as this call belongs to the general
// source interface. Without a source the change stays in memory only and a warning is logged. It
// serves changes of the deleted state too, though the log speaks of read.
void KuvoVMRESTVoicemail::updateVoicemailInStorage() {
    VM_LOG_DEBUG("Update voicemail as read in storage; making thread");
    const auto source = getSource().lock();
    if (!source) {
        VM_LOG_WARNING("Update voicemail as read in storage failed because source is null");
        return;
    }
    source->updateVoicemailInStorage(shared_from_this());
}

bool KuvoVMRESTVoicemail::hasCachedAudioAttachments() {
    const auto source = getSource().lock();
    if (!source) {
        VM_LOG_WARNING("Source expired. Unable to check if cached audio attachments exist for message with id "
                       << getUniqueIdentifier());
        return false;
    }
    const VoicemailStoragePtr storage = source->getStorage();
    // A source without storage counts as having nothing cached.
    const bool cached = storage && storage->hasCachedAudioAttachments(shared_from_this());
    VM_LOG_DEBUG("Checking if storage has cached audio attachements : " << (cached ? 1 : 0) << " for message with id "
                                                                        << getUniqueIdentifier());
    return cached;
}

bool KuvoVMRESTVoicemail::setCachedAudioAttachments(std::vector<VoicemailAttachmentPtr>& attachments) {
    const auto source = getSource().lock();
    if (!source) {
        VM_LOG_WARNING("Source expired. Unable to set cached audio attachement for voicemail with id "
                       << getUniqueIdentifier());
        return false;
    }
    // Checked before the storage is touched, so the audio of a secure message is not handed to it.
    // The flag is the opposite of the secure flag, as setDataFromMessage last set it.
    if (!isCacheable()) {
        VM_LOG_WARNING("Secure voicemail. Unable to set cached audio attachement for voicemail with id "
                       << getUniqueIdentifier());
        return false;
    }
    VM_LOG_DEBUG("Setting cached audio attachments for  voicemail with id " << getUniqueIdentifier());
    const VoicemailStoragePtr storage = source->getStorage();
    // False can mean no source, a secure message, no storage or a refusal by the storage; only the
    // first two are logged here.
    return storage && storage->setAudioAttachmentsforVoicemail(attachments, shared_from_this());
}

// ---- values ----

bool KuvoVMRESTVoicemail::isCacheable() const {
    // The lambdas here return by value, so a caller holds its own copy, which later setters do not
    // touch.
    return withFields([](const Fields& f) { return f.cacheable; });
}

// Taken from the record, so it is empty until a record has been set.
std::string KuvoVMRESTVoicemail::getUniqueIdentifier() const {
    return withFields([](const Fields& f) { return f.message ? f.message->getMsgId() : std::string(); });
}

// Only the last colon is replaced: an identifier of "0:ab:cd" gives "REST_0:ab#cd". Stored data is
// found by this text, so a change to the scheme would no longer match what was stored before.
std::string KuvoVMRESTVoicemail::getUniqueStorageIdentifier() const {
    std::string identifier = "REST_" + getUniqueIdentifier();
    if (const auto colon = identifier.rfind(':'); colon != std::string::npos) identifier[colon] = '#';
    return identifier;
}

bool KuvoVMRESTVoicemail::isRead() const {
    return withFields([](const Fields& f) { return f.read; });
}

bool KuvoVMRESTVoicemail::isDeleted() const {
    return withFields([](const Fields& f) { return f.deleted; });
}

bool KuvoVMRESTVoicemail::isExclusive() const {
    return withFields([](const Fields& f) { return f.exclusive; });
}

bool KuvoVMRESTVoicemail::isSecure() const {
    return withFields([](const Fields& f) { return f.secure; });
}

bool KuvoVMRESTVoicemail::isUrgent() const {
    return withFields([](const Fields& f) { return f.urgent; });
}

std::string KuvoVMRESTVoicemail::getImapUid() const {
    return withFields([](const Fields& f) { return f.imapUid; });
}

bool KuvoVMRESTVoicemail::isFromSubscriber() const {
    return withFields([](const Fields& f) { return f.fromSubscriber; });
}

bool KuvoVMRESTVoicemail::isDispatch() const {
    return withFields([](const Fields& f) { return f.dispatch; });
}

VoicemailDatePtr KuvoVMRESTVoicemail::getDate() const {
    return withFields([](const Fields& f) { return f.date; });
}

std::string KuvoVMRESTVoicemail::getSubject() const {
    return withFields([](const Fields& f) { return f.subject; });
}

std::int32_t KuvoVMRESTVoicemail::getDuration() const {
    return withFields([](const Fields& f) { return f.duration; });
}

std::string KuvoVMRESTVoicemail::getFromSmtpAddress() const {
    return withFields([](const Fields& f) { return f.fromSmtpAddress; });
}

std::string KuvoVMRESTVoicemail::getFromDisplayName() const {
    return withFields([](const Fields& f) { return f.fromDisplayName; });
}

std::string KuvoVMRESTVoicemail::getCallerName() const {
    return withFields([](const Fields& f) { return f.callerName; });
}

std::string KuvoVMRESTVoicemail::getCallerNumber() const {
    return withFields([](const Fields& f) { return f.callerNumber; });
}

std::string KuvoVMRESTVoicemail::getMessageType() const {
    return withFields([](const Fields& f) { return f.messageType; });
}

std::string KuvoVMRESTVoicemail::getFolderName() const {
    return withFields([](const Fields& f) { return f.folderName; });
}

VMRESTRecipientList KuvoVMRESTVoicemail::getRecipients() const {
    return withFields([](const Fields& f) { return f.recipients; });
}

double KuvoVMRESTVoicemail::getAudioAttachmentsFetchProgress() const {
    return withFields([](const Fields& f) { return f.audioAttachmentsFetchProgress; });
}

// Reads the record itself, whereas getFromDisplayName returns the value copied from it. The two
// can differ after setMessage until setDataFromMessage has run.
std::string KuvoVMRESTVoicemail::getUIDisplayName() const {
    return withFields([](const Fields& f) { return f.message ? f.message->getFromDisplayName() : std::string(); });
}

std::string KuvoVMRESTVoicemail::getUIDisplayNumber() const {
    return withFields([](const Fields& f) { return f.message ? f.message->getCallerNumber() : std::string(); });
}

VMRESTMessagePtr KuvoVMRESTVoicemail::getMessage() const {
    return withFields([](const Fields& f) { return f.message; });
}

bool KuvoVMRESTVoicemail::isKeptOnRefresh() const {
    return withFields([](const Fields& f) { return f.keptOnRefresh; });
}

std::uint64_t KuvoVMRESTVoicemail::lastChange(VoicemailAspect aspect) const {
    return withFields([&](const Fields& f) { return f.lastChange[static_cast<std::size_t>(aspect)]; });
}

// Overwrites without comparing, so keeping the numbers rising is up to the caller.
void KuvoVMRESTVoicemail::setLastChange(VoicemailAspect aspect, std::uint64_t change) {
    ScopedLock lock(&mutex_);
    fields_.lastChange[static_cast<std::size_t>(aspect)] = change;
}

// A count rather than a flag, so that two overlapping changes of one aspect (0, 1, 2, then 1)
// still show as under way after the first has ended.
void KuvoVMRESTVoicemail::beginChangeOnItsWay(VoicemailAspect aspect) {
    ScopedLock lock(&mutex_);
    ++fields_.changesOnTheirWay[static_cast<std::size_t>(aspect)];
}

// Each begin needs exactly one end, on failure too, or changedAfter stays true for good. A caller
// that also records the change with setLastChange should do that first; in the other order a
// reader in between would see neither sign of it.
void KuvoVMRESTVoicemail::endChangeOnItsWay(VoicemailAspect aspect) {
    ScopedLock lock(&mutex_);
    --fields_.changesOnTheirWay[static_cast<std::size_t>(aspect)];
}

// Tells whether a listing may be older than what is held here. With the last change at 7, listing
// 5 gives true and listing 7 gives false, unless a change is still on its way, which gives true
// for any listing.
bool KuvoVMRESTVoicemail::changedAfter(VoicemailAspect aspect, std::uint64_t listing) const {
    const auto at = static_cast<std::size_t>(aspect);
    return withFields([&](const Fields& f) { return f.lastChange[at] > listing || f.changesOnTheirWay[at] > 0; });
}

// The callback runs with the mutex held, on a copy nobody else sees yet, and is skipped when there
// is no record. Only the record changes: the copied values keep their state, and neither storage
// nor observers are told.
void KuvoVMRESTVoicemail::changeMessage(const std::function<void(VMRESTMessage&)>& change) {
    ScopedLock lock(&mutex_);
    fields_.message = changedCopy(fields_.message, change);
}

// ---- changes ----

void KuvoVMRESTVoicemail::setMessage(VMRESTMessagePtr message) {
    // Swaps the record alone. The copied values follow only through setDataFromMessage.
    ScopedLock lock(&mutex_);
    fields_.message = std::move(message);
}

// Sets the copied value; the folder inside the record is left alone.
void KuvoVMRESTVoicemail::setFolderName(std::string folderName) {
    ScopedLock lock(&mutex_);
    fields_.folderName = std::move(folderName);
}

// Unlike setRead, this neither writes to storage nor notifies, and the record keeps its own
// priority.
void KuvoVMRESTVoicemail::setUrgent(bool urgent) {
    ScopedLock lock(&mutex_);
    fields_.urgent = urgent;
}

void KuvoVMRESTVoicemail::setKeptOnRefresh(bool kept) {
    ScopedLock lock(&mutex_);
    fields_.keptOnRefresh = kept;
}

void KuvoVMRESTVoicemail::setAudioAttachmentsFetchProgress(double progress) {
    ScopedLock lock(&mutex_);
    fields_.audioAttachmentsFetchProgress = progress;
}

void KuvoVMRESTVoicemail::setRead(bool read) {
    {
        ScopedLock lock(&mutex_);
        // An unchanged flag ends here, which spares a storage write and a notification when the
        // same state is set again.
        if (read == fields_.read) return;
        fields_.read = read;
        // A record read from the store or the server says so already: no copy to set what it holds.
        if (fields_.message && fields_.message->getRead() != read)
            fields_.message = changedCopy(fields_.message, [&](VMRESTMessage& m) { m.setRead(read); });
    }
    // The mutex is released by now, so storage and observers can use the getters without waiting
    // on this thread. Storage comes first, so observers are told after the update has been handed
    // over.
    updateVoicemailInStorage();
    notifyVoicemailDidChange();
}

void KuvoVMRESTVoicemail::setDeleted(bool deleted) {
    {
        ScopedLock lock(&mutex_);
        if (deleted == fields_.deleted) return;
        fields_.deleted = deleted;
        // The record expresses deletion by its folder, so both must change under one lock.
        // Undeleting puts the message in the inbox, whichever folder it was in before.
        fields_.message = changedCopy(fields_.message,
                                      [&](VMRESTMessage& m) { m.setFolder(deleted ? kDeletedFolder : kInboxFolder); });
    }
    updateVoicemailInStorage();
    notifyVoicemailDidChange();
}

void KuvoVMRESTVoicemail::setImapUid(std::string imapUid) {
    {
        ScopedLock lock(&mutex_);
        // The same uid again notifies nobody. A new one is announced but neither written into the
        // record nor sent to storage from here.
        if (imapUid == fields_.imapUid) return;
        fields_.imapUid = std::move(imapUid);
    }
    notifyVoicemailDidChange();
}

// Copies the values out of the given record but does not keep the record itself. A caller that
// wants it held must call setMessage first, as setHeaderData does.
void KuvoVMRESTVoicemail::setDataFromMessage(VMRESTMessagePtr message) {
    if (!message) {
        VM_LOG_WARNING("Message data not set as the message is empty");
        return;
    }
    // Deleted state, read state, the copied values, the IMAP uid, then the sender's flags and the recipients, in
    // that order: an observer told of one change sees the steps before it done and the steps after it not yet.
    setDeleted(message->isDeleted());
    // This and setDeleted take the mutex themselves, so they are called before the block below
    // takes it.
    setRead(message->getRead());
    {
        // Nothing in this block notifies. Observers hear of these values only if another step,
        // such as a changed uid below, sends a notification.
        ScopedLock lock(&mutex_);
        Fields& f = fields_;
        f.secure = message->getSecure();
        f.exclusive = message->getSensitivity() == VMRESTSensitivity::Private;
        f.urgent = message->getPriority() == VMRESTPriority::Urgent;
        f.date = epochMillisToVoicemailDate(message->getArrivalTime());
        f.duration = message->getDuration();
        f.subject = message->getSubject();
        f.callerName = message->getCallerName();
        f.callerNumber = message->getCallerNumber();
        f.fromSmtpAddress = message->getFromSmtpAddress();
        f.fromDisplayName = message->getFromDisplayName();
        f.messageType = message->getMsgType();
        f.folderName = message->getFolder();
        // Must come after the secure flag is set above, since it is derived from the new value.
        f.cacheable = !f.secure;
    }
    setImapUid(message->getIMAPUid());
    // Held to the end of the method, so a step that notifies or takes the mutex does not belong
    // below this line.
    ScopedLock lock(&mutex_);
    fields_.dispatch = message->getDispatch();
    fields_.fromSubscriber = message->getFromSub();
    fields_.recipients = message->getRecipients();
}

// Writes the fields in table order, one a line and without names. The order of kMessageFields is
// therefore the stored format: moving or inserting an entry would make older text load into the
// wrong fields, while one added at the end just finds its line missing.
DataPtr KuvoVMRESTVoicemail::getHeaderData() const {
    const VMRESTMessagePtr message = getMessage();
    // Stands in when there is no record, so the text still has a line for every field, with
    // default values.
    const VMRESTMessage empty;
    const VMRESTMessage& record = message ? *message : empty;
    std::string text;
    for (const MessageField& field : kMessageFields)
        text += (field.isText ? escapeLine(field.text(record)) : std::to_string(field.number(record))) + '\n';
    return std::make_shared<Data>(std::move(text));
}

// Reads what getHeaderData wrote, into a fresh record that starts from the defaults. Empty data
// leaves the voicemail unchanged.
void KuvoVMRESTVoicemail::setHeaderData(DataPtr data) {
    if (!data || data->getSize() == 0 || !data->getBytes()) {
        VM_LOG_WARNING("Header data not set as the data is empty or NULL");
        return;
    }
    auto message = std::make_shared<VMRESTMessage>();
    std::istringstream text{std::string(data->view())};
    for (const MessageField& field : kMessageFields) {
        std::string line;  // a missing line reads as an empty one
        // Strips the newline that ends each field; one inside a value is still escaped at this
        // point and is restored by unescapeLine.
        std::getline(text, line);
        if (field.isText) {
            field.setText(*message, unescapeLine(line));
        } else {
            field.setNumber(*message, readDecimal<std::int32_t>(line));
        }
    }
    // The record goes in first because setDataFromMessage may write to storage and notify, and
    // whoever asks for the identifier then must get that of the new record.
    setMessage(message);
    setDataFromMessage(message);
}

// Looks for the type anywhere in the lowercased text, so parameters do no harm: "Text/Plain;
// charset=utf-8" is a transcription. An empty or unknown type gives Other.
VoicemailAttachmentType attachmentTypeFromContentType(const VMRESTAttachment& attachment) {
    const std::string type = toLower(attachment.getContentType());
    if (type.empty()) return VoicemailAttachmentType::Other;
    if (type.find("audio/wav") != std::string::npos) return VoicemailAttachmentType::Audio;
    if (type.find("text/plain") != std::string::npos) return VoicemailAttachmentType::Transcription;
    // Needs its own test, because "audio/x-wav" does not contain "audio/wav".
    if (type.find("audio/x-wav") != std::string::npos) return VoicemailAttachmentType::Audio;
    return VoicemailAttachmentType::Other;
}

}  // namespace zyn
