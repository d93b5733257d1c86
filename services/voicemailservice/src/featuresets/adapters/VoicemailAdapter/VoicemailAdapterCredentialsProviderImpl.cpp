#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"

namespace ZynUnified {

VoicemailAdapterCredentialsProviderImpl::VoicemailAdapterCredentialsProviderImpl(
    std::shared_ptr<Credentials> credentials, std::shared_ptr<ServicesDispatcher> servicesDispatcher,
    std::shared_ptr<SystemService> systemService)
    : credentials_(std::move(credentials)),
      servicesDispatcher_(std::move(servicesDispatcher)),
      systemService_(std::move(systemService)) {}

VoicemailAdapterCredentialsProviderImpl::~VoicemailAdapterCredentialsProviderImpl() = default;

std::string VoicemailAdapterCredentialsProviderImpl::getUsername() {
    if (pinned_) return pinned_->name;
    return credentials_ ? credentials_->getUsername() : std::string();
}

zyn::SecureString VoicemailAdapterCredentialsProviderImpl::getPassword() {
    if (pinned_) return pinned_->password;
    return credentials_ ? credentials_->getPassword() : zyn::SecureString();
}

VoicemailAdapterCredentialsProviderImpl::User VoicemailAdapterCredentialsProviderImpl::readUser() {
    constexpr int kReadings = 3;
    User user{getUsername(), getPassword()};
    for (int reading = 0; reading < kReadings && getUsername() != user.name; ++reading) {
        user = {getUsername(), getPassword()};
    }
    return user;
}

std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> VoicemailAdapterCredentialsProviderImpl::pinnedTo(
    User user) const {
    auto pinned =
        std::make_shared<VoicemailAdapterCredentialsProviderImpl>(credentials_, servicesDispatcher_, systemService_);
    pinned->pinned_ = std::move(user);
    return pinned;
}

zyn::SecureString VoicemailAdapterCredentialsProviderImpl::getOAuthToken() {
    return credentials_ ? credentials_->getOAuthToken() : zyn::SecureString();
}

bool VoicemailAdapterCredentialsProviderImpl::getIsSSOEnabled() {
    return credentials_ && credentials_->getSSOEnabled();
}

// Recorded on the services dispatcher each time, whatever the framework holds now.
void VoicemailAdapterCredentialsProviderImpl::VerifyCredentials(bool verified) {
    if (!credentials_ || !servicesDispatcher_ || !systemService_) return;
    const std::uint32_t identifier = credentials_->getIdentifier();
    servicesDispatcher_->enqueue([systemService = systemService_, identifier,
                                  verified] { systemService->setCredentialsVerified(identifier, verified); },
                                 "VoicemailAdapterCredentialsProviderImpl::VerifyCredentials", false, true);
}

bool VoicemailAdapterCredentialsProviderImpl::getCredentialsVerified() {
    return credentials_ && credentials_->getCredentialsVerified();
}

bool VoicemailAdapterCredentialsProviderImpl::getIsOAuth2() {
    return credentials_ && credentials_->getOAuth2();
}

std::int32_t VoicemailAdapterCredentialsProviderImpl::getTokenExpiryTime() {
    return credentials_ ? credentials_->getTokenExpiryTime() : 0;
}

bool VoicemailAdapterCredentialsProviderImpl::getAuthenticateError() {
    return credentials_ && credentials_->getAuthenticateError();
}

// Posted only when it changes the framework's flag.
void VoicemailAdapterCredentialsProviderImpl::setAuthenticateError(bool error) {
    if (!credentials_ || !servicesDispatcher_ || !systemService_) return;
    if (credentials_->getAuthenticateError() == error) return;
    const std::uint32_t identifier = credentials_->getIdentifier();
    servicesDispatcher_->enqueue(
        [systemService = systemService_, identifier, error] { systemService->setAuthenticateError(identifier, error); },
        "VoicemailAdapterCredentialsProviderImpl::setAuthenticateError", false, true);
}

}  // namespace ZynUnified
