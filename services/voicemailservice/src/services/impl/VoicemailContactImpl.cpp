/*
 * Builds contacts from a plain name and address, a recipient record or a contact record, and tells
 * whether a contact is the signed-in user. The constructors copy their source through the property
 * setters, so isSignedInUser needs only the stored address and the user that the service reports.
 */
#include "services/impl/VoicemailContactImpl.h"

#include "framework/UnifiedFactory.h"
#include "services/VoicemailService.h"

namespace ZynUnified {
namespace {

// Without an "@", find gives npos and substr keeps the whole text. The result is a view into the
// argument, which must outlive it; isSignedInUser therefore holds both addresses in named strings.
std::string_view userPart(std::string_view address) {
    return address.substr(0, address.find('@'));
}

}  // namespace

VoicemailContactImpl::VoicemailContactImpl(std::shared_ptr<UnifiedFactory> factory, std::string displayName,
                                           std::string smtpAddress)
    : VoicemailContactBaseImpl(std::move(factory)) {
    setDisplayName(displayName);
    setSmtpAddress(smtpAddress);
}

VoicemailContactImpl::VoicemailContactImpl(std::shared_ptr<UnifiedFactory> factory,
                                           std::shared_ptr<zyn::VMRESTRecipient> recipient)
    : VoicemailContactBaseImpl(std::move(factory)) {
    // A null record still gives a usable contact, with the properties as the base class left them.
    if (!recipient) return;
    setDisplayName(recipient->getDisplayName());
    setSmtpAddress(recipient->getSmtpAddress());
    setDtmfAccessId(recipient->getDtmfAccessId());
    setType(recipient->getType());
}

VoicemailContactImpl::VoicemailContactImpl(std::shared_ptr<UnifiedFactory> factory,
                                           std::shared_ptr<zyn::VoicemailContact> contact)
    : VoicemailContactBaseImpl(std::move(factory)) {
    if (!contact) return;
    setDisplayName(contact->getDisplayName());
    setSmtpAddress(contact->getSmtpAddress());
    setDtmfAccessId(contact->getDtmfAccessId());
    setObjectId(contact->getObjectId());
}

bool VoicemailContactImpl::isSignedInUser() {
    const auto service = factory_ ? factory_->getService<VoicemailService>() : nullptr;
    const auto user = service ? service->getUserInfo() : nullptr;
    if (!user) return false;
    const std::string userAddress = user->getSmtpAddress();
    const std::string ownAddress = getSmtpAddress();
    // When just one side has a domain, the user parts decide: ann matches ann@x. When both have
    // one, ann@x and ann@y differ.
    const bool bothQualified = userAddress.find('@') != std::string::npos && ownAddress.find('@') != std::string::npos;
    if (bothQualified) return userAddress == ownAddress;
    return userPart(userAddress) == userPart(ownAddress);
}

}  // namespace ZynUnified
