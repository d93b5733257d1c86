// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"

namespace ZynUnified {

VoicemailAdapterCredentialsProviderImpl::VoicemailAdapterCredentialsProviderImpl(
    std::shared_ptr<Credentials> credentials, std::shared_ptr<ServicesDispatcher> servicesDispatcher,
    std::shared_ptr<SystemService> systemService) {}
VoicemailAdapterCredentialsProviderImpl::~VoicemailAdapterCredentialsProviderImpl() {}
std::string VoicemailAdapterCredentialsProviderImpl::getUsername() {
    return {};
}
zyn::SecureString VoicemailAdapterCredentialsProviderImpl::getPassword() {
    return {};
}
zyn::SecureString VoicemailAdapterCredentialsProviderImpl::getOAuthToken() {
    return {};
}
bool VoicemailAdapterCredentialsProviderImpl::getIsSSOEnabled() {
    return {};
}
void VoicemailAdapterCredentialsProviderImpl::VerifyCredentials(bool verified) {}
bool VoicemailAdapterCredentialsProviderImpl::getCredentialsVerified() {
    return {};
}
bool VoicemailAdapterCredentialsProviderImpl::getIsOAuth2() {
    return {};
}
std::int32_t VoicemailAdapterCredentialsProviderImpl::getTokenExpiryTime() {
    return {};
}
bool VoicemailAdapterCredentialsProviderImpl::getAuthenticateError() {
    return {};
}
void VoicemailAdapterCredentialsProviderImpl::setAuthenticateError(bool error) {}

}  // namespace ZynUnified
