#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Voicemail/records/VoicemailComposeAttachment.h"

namespace zyn {

// One outgoing voice message. The adapter fills it before it hands it to the source; from then on the send or
// forward worker only reads it, and the same object comes back in the outcome's callback.
class VoicemailCompose {
public:
    // Private: sent with the sensitivity "Private".
    bool getExclusive() const { return exclusive_; }
    bool getSecure() const { return secure_; }
    // Urgent rather than normal.
    bool getPriority() const { return priority_; }
    bool getReadReceipt() const { return readReceipt_; }
    std::string getSubject() const { return subject_; }
    // SMTP addresses, one a recipient.
    std::vector<std::string> getTo() const { return to_; }
    std::vector<std::string> getCc() const { return cc_; }
    std::vector<std::string> getBcc() const { return bcc_; }
    // Empty when none was set.
    VoicemailComposeAttachmentPtr getAttachment() const { return attachment_; }

    void setExclusive(bool exclusive) { exclusive_ = exclusive; }
    void setSecure(bool secure) { secure_ = secure; }
    void setPriority(bool priority) { priority_ = priority; }
    void setReadReceipt(bool readReceipt) { readReceipt_ = readReceipt; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setTo(std::vector<std::string> to) { to_ = std::move(to); }
    void setCc(std::vector<std::string> cc) { cc_ = std::move(cc); }
    void setBcc(std::vector<std::string> bcc) { bcc_ = std::move(bcc); }
    void setAttachment(VoicemailComposeAttachmentPtr attachment) { attachment_ = std::move(attachment); }

private:
    bool exclusive_ = false;
    bool secure_ = false;
    bool priority_ = false;
    bool readReceipt_ = false;
    std::string subject_;
    std::vector<std::string> to_;
    std::vector<std::string> cc_;
    std::vector<std::string> bcc_;
    VoicemailComposeAttachmentPtr attachment_;
};

using VoicemailComposePtr = std::shared_ptr<VoicemailCompose>;

}  // namespace zyn
