#pragma once

#include <memory>
#include <string>

#include "framework/Credentials.h"
#include "framework/PropertyNotifier.h"
#include "runtime/SecureString.h"

namespace ZynUnified {

class VoicemailAdapterWrapper;

// Watches the user's credentials and asks the adapter for a new sign-in when the user name, the password or the
// single-sign-on mode changed, or when only the token changed while not signed in. Its callbacks run on the
// thread that fires the credentials' notifiers (the services dispatcher); register and release run on the threads
// of the adapter's init and stop. The listeners must be released before the observer goes.
class VoicemailCredentialsObserver {
public:
    explicit VoicemailCredentialsObserver(std::shared_ptr<VoicemailAdapterWrapper> adapterWrapper);
    ~VoicemailCredentialsObserver();

    void registerPropertyListeners(std::shared_ptr<Credentials> credentials);
    void releaseAllPropertyListeners();
    void setDetails(const std::shared_ptr<Credentials>& credentials);
    void onCredentialsPropertyChanged();
    bool getIsRegistered() const;
    void setIsRegistered(bool registered);

private:
    void releaseProperty(const std::weak_ptr<PropertyNotifierConnection>& connection);
    bool hasCredentialsChanged();
    bool hasOAuthTokenChanged();

    std::shared_ptr<VoicemailAdapterWrapper> adapterWrapper_;
    std::string username_;
    zyn::SecureString password_;
    bool ssoEnabled_ = false;
    zyn::SecureString oauthToken_;
    bool registered_ = false;
    std::shared_ptr<Credentials> credentials_;
    std::weak_ptr<PropertyNotifierConnection> usernameConnection_;
    std::weak_ptr<PropertyNotifierConnection> passwordConnection_;
    std::weak_ptr<PropertyNotifierConnection> oauthTokenConnection_;
};

}  // namespace ZynUnified
