#pragma once

#include <memory>
#include <string>

#include "Voicemail/records/VMRESTRecipient.h"
#include "Voicemail/records/VoicemailContact.h"
#include "services/VoicemailContactBaseImpl.h"

namespace ZynUnified {

// A contact made from the component's data: a voicemail's sender or recipient, the signed-in user or a search
// result. Its properties are fixed when it is made.
class ZYN_VOICEMAIL_EXPORT VoicemailContactImpl : public VoicemailContactBaseImpl,
                                                  public std::enable_shared_from_this<VoicemailContactImpl> {
public:
    // A sender: name and address only.
    VoicemailContactImpl(std::shared_ptr<UnifiedFactory> factory, std::string displayName, std::string smtpAddress);
    // A recipient, with its kind in Type.
    VoicemailContactImpl(std::shared_ptr<UnifiedFactory> factory, std::shared_ptr<zyn::VMRESTRecipient> recipient);
    // The signed-in user or a search result, with its object id.
    VoicemailContactImpl(std::shared_ptr<UnifiedFactory> factory, std::shared_ptr<zyn::VoicemailContact> contact);

    // Whether this contact's address is the signed-in user's (the service's UserInfo). Two addresses that both have
    // a domain are compared whole; otherwise each is compared up to its first "@". Exact, letter case counting.
    bool isSignedInUser() override;
};

}  // namespace ZynUnified
