// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailCredentialsObserver.h"

namespace ZynUnified {

VoicemailCredentialsObserver::VoicemailCredentialsObserver(std::shared_ptr<VoicemailAdapterWrapper> adapterWrapper) {}
VoicemailCredentialsObserver::~VoicemailCredentialsObserver() {}
void VoicemailCredentialsObserver::registerPropertyListeners(std::shared_ptr<Credentials> credentials) {}
void VoicemailCredentialsObserver::releaseAllPropertyListeners() {}
void VoicemailCredentialsObserver::setDetails(const std::shared_ptr<Credentials>& credentials) {}
void VoicemailCredentialsObserver::onCredentialsPropertyChanged() {}
bool VoicemailCredentialsObserver::getIsRegistered() const {
    return {};
}
void VoicemailCredentialsObserver::setIsRegistered(bool registered) {}
void VoicemailCredentialsObserver::releaseProperty(const std::weak_ptr<PropertyNotifierConnection>& connection) {}
bool VoicemailCredentialsObserver::hasCredentialsChanged() {
    return {};
}
bool VoicemailCredentialsObserver::hasOAuthTokenChanged() {
    return {};
}

}  // namespace ZynUnified
