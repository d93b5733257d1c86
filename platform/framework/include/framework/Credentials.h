#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/UnifiedBusinessObject.h"
#include "runtime/SecureString.h"

namespace ZynUnified {

class CredentialsNotifiers : public virtual UnifiedBusinessObjectNotifiers {
public:
    ~CredentialsNotifiers() override;
    // Each fired on the services dispatcher whenever the value is set, changed or not.
    virtual std::shared_ptr<PropertyNotifier> getUsernameNotifier() = 0;
    virtual std::shared_ptr<PropertyNotifier> getPasswordNotifier() = 0;
    virtual std::shared_ptr<PropertyNotifier> getOAuthTokenNotifier() = 0;
};

class CredentialsObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~CredentialsObserver() override;
    virtual void OnUsernameChanged() = 0;
    virtual void OnPasswordChanged() = 0;
    virtual void OnOAuthTokenChanged() = 0;
    std::string getInterfaceName() const override;
};

// The user's credentials for one feature set, as the client's sign-in gave them. Safe to read from any thread; a
// host sets them through framework/FrameworkControl.h, and the feature set reports back through the system
// service (SystemService::setCredentialsVerified, SystemService::setAuthenticateError).
class Credentials : public virtual UnifiedBusinessObject {
public:
    ~Credentials() override;
    virtual std::uint32_t getIdentifier() = 0;
    virtual std::string getUsername() = 0;
    virtual zyn::SecureString getPassword() = 0;
    virtual zyn::SecureString getOAuthToken() = 0;
    virtual bool getSSOEnabled() = 0;
    virtual bool getCredentialsVerified() = 0;
    virtual bool getAuthenticateError() = 0;
    virtual bool getOAuth2() = 0;
    // Seconds since 1970.
    virtual std::int32_t getTokenExpiryTime() = 0;
    virtual std::shared_ptr<CredentialsNotifiers> getCredentialsNotifiers() = 0;
    std::string getInterfaceName() const override;
};

}  // namespace ZynUnified
