#pragma once

#include <memory>
#include <string>

namespace zyn {

// An address-book entry found by a contact search, or the signed-in user (whose object id is empty). Never changes
// once made, so any thread may read it.
class VoicemailContact {
public:
    VoicemailContact(std::string displayName, std::string smtpAddress, std::string dtmfAccessId, std::string objectId)
        : displayName_(std::move(displayName)),
          smtpAddress_(std::move(smtpAddress)),
          dtmfAccessId_(std::move(dtmfAccessId)),
          objectId_(std::move(objectId)) {}
    VoicemailContact(std::string displayName, std::string smtpAddress, std::string dtmfAccessId)
        : VoicemailContact(std::move(displayName), std::move(smtpAddress), std::move(dtmfAccessId), {}) {}

    std::string getDisplayName() const { return displayName_; }
    std::string getSmtpAddress() const { return smtpAddress_; }
    std::string getDtmfAccessId() const { return dtmfAccessId_; }
    std::string getObjectId() const { return objectId_; }

private:
    std::string displayName_;
    std::string smtpAddress_;
    std::string dtmfAccessId_;
    std::string objectId_;
};

using VoicemailContactPtr = std::shared_ptr<VoicemailContact>;

}  // namespace zyn
