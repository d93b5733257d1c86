#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Voicemail/records/VMRESTRecipient.h"

namespace zyn {

// The values are those the store keeps in its rows.
enum class VMRESTPriority : std::int32_t { Low = 0, Normal = 1, Urgent = 2 };
enum class VMRESTSensitivity : std::int32_t { Normal = 0, Personal = 1, Private = 2, Confidential = 3 };

// The folder whose list a message came from.
enum class VMRESTFolder : std::int32_t { Inbox = 0, Deleted = 1, Sent = 2 };

// The header of one server message, as the server described it; texts are the server's bytes, never trimmed.
// Filled by one thread before it is handed on; it holds no lock. Where the header is kept field by field (the
// store's rows, a voicemail's cached copy) the order is: MsgId, Folder, Read, Dispatch, Secure, Subject, Priority,
// Sensitivity, URI, FromDisplayName, FromSmtpAddress, CallerNumber, CallerName, ArrivalTime, Size, Duration,
// FromSub, MsgType, IMAPUid. The recipients are never part of it.
class VMRESTMessage {
public:
    // "Inbox", "Deleted" or "Sent".
    std::string getFolder() const { return folder_; }
    std::string getSubject() const { return subject_; }
    bool getRead() const { return read_; }
    bool getDispatch() const { return dispatch_; }
    bool getSecure() const { return secure_; }
    VMRESTPriority getPriority() const { return priority_; }
    VMRESTSensitivity getSensitivity() const { return sensitivity_; }
    std::string getURI() const { return uri_; }
    // The server's key of the message.
    std::string getMsgId() const { return msgId_; }
    std::string getFromDisplayName() const { return fromDisplayName_; }
    std::string getFromSmtpAddress() const { return fromSmtpAddress_; }
    std::string getCallerNumber() const { return callerNumber_; }
    std::string getCallerName() const { return callerName_; }
    // Milliseconds since 1970-01-01 UTC, in decimal, as the server sent them.
    std::string getArrivalTime() const { return arrivalTime_; }
    std::string getIMAPUid() const { return imapUid_; }
    std::int32_t getSize() const { return size_; }
    // In the server's unit.
    std::int32_t getDuration() const { return duration_; }
    // The sender is a user of the server.
    bool getFromSub() const { return fromSub_; }
    std::string getMsgType() const { return msgType_; }
    // Only a message fetched on its own carries them. The records are shared with this one.
    VMRESTRecipientList getRecipients() const { return recipients_; }

    // Nothing is checked: any value is kept as given.
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setRead(bool read) { read_ = read; }
    void setDispatch(bool dispatch) { dispatch_ = dispatch; }
    void setSecure(bool secure) { secure_ = secure; }
    void setPriority(VMRESTPriority priority) { priority_ = priority; }
    void setSensitivity(VMRESTSensitivity sensitivity) { sensitivity_ = sensitivity; }
    void setURI(std::string uri) { uri_ = std::move(uri); }
    void setMsgId(std::string msgId) { msgId_ = std::move(msgId); }
    void setFromDisplayName(std::string fromDisplayName) { fromDisplayName_ = std::move(fromDisplayName); }
    void setFromSmtpAddress(std::string fromSmtpAddress) { fromSmtpAddress_ = std::move(fromSmtpAddress); }
    void setCallerNumber(std::string callerNumber) { callerNumber_ = std::move(callerNumber); }
    void setCallerName(std::string callerName) { callerName_ = std::move(callerName); }
    void setArrivalTime(std::string arrivalTime) { arrivalTime_ = std::move(arrivalTime); }
    void setIMAPUid(std::string imapUid) { imapUid_ = std::move(imapUid); }
    void setSize(std::int32_t size) { size_ = size; }
    void setDuration(std::int32_t duration) { duration_ = duration; }
    void setFromSub(bool fromSub) { fromSub_ = fromSub; }
    void setMsgType(std::string msgType) { msgType_ = std::move(msgType); }
    void setRecipients(VMRESTRecipientList recipients) { recipients_ = std::move(recipients); }

    // Folder is "Deleted", exactly.
    bool isDeleted() const;
    // The same MsgId, byte for byte; nothing else is compared.
    bool isEqual(const std::shared_ptr<VMRESTMessage>& other) const;
    // A debug line with the id and the flags, and nothing a person wrote or is called.
    void secureLogging() const;

private:
    std::string folder_;
    std::string subject_;
    bool read_ = false;
    bool dispatch_ = false;
    bool secure_ = false;
    VMRESTPriority priority_ = VMRESTPriority::Normal;
    VMRESTSensitivity sensitivity_ = VMRESTSensitivity::Normal;
    std::string uri_;
    std::string msgId_;
    std::string fromDisplayName_;
    std::string fromSmtpAddress_;
    std::string callerNumber_;
    std::string callerName_;
    std::string arrivalTime_;
    std::string imapUid_;
    std::int32_t size_ = 0;
    std::int32_t duration_ = 0;
    bool fromSub_ = false;
    std::string msgType_;
    VMRESTRecipientList recipients_;
};

using VMRESTMessagePtr = std::shared_ptr<VMRESTMessage>;

}  // namespace zyn
