#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zyn {

// One recipient of a server message. Filled by one thread before it is shared; lists of recipients share the
// records rather than copy them, so nobody changes a record once it is in a list.
class VMRESTRecipient {
public:
    // The server's own word for the kind of recipient, kept as it came.
    std::string getType() const { return type_; }
    std::string getDisplayName() const { return displayName_; }
    std::string getSmtpAddress() const { return smtpAddress_; }
    std::string getDtmfAccessId() const { return dtmfAccessId_; }

    void setType(std::string type) { type_ = std::move(type); }
    void setDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    void setSmtpAddress(std::string smtpAddress) { smtpAddress_ = std::move(smtpAddress); }
    void setDtmfAccessId(std::string dtmfAccessId) { dtmfAccessId_ = std::move(dtmfAccessId); }

private:
    std::string type_;
    std::string displayName_;
    std::string smtpAddress_;
    std::string dtmfAccessId_;
};

using VMRESTRecipientPtr = std::shared_ptr<VMRESTRecipient>;
using VMRESTRecipientList = std::vector<VMRESTRecipientPtr>;

}  // namespace zyn
