#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/SecureString.h"

namespace zyn {

// The user's credentials as the session reads them, at every request. Implemented by the feature-set adapter, whose
// getters answer the host's current values and whose two setters take effect later, on the services dispatcher.
// Called from any thread that runs a request.
class VMRESTCredentialsProvider {
public:
    virtual ~VMRESTCredentialsProvider() = default;

    // UTF-8.
    virtual std::string getUsername() = 0;
    virtual SecureString getPassword() = 0;
    virtual SecureString getOAuthToken() = 0;
    // Single sign-on: requests carry the OAuth token instead of the password.
    virtual bool getIsSSOEnabled() = 0;
    // Records whether the credentials worked.
    virtual void VerifyCredentials(bool verified) = 0;
    virtual bool getCredentialsVerified() = 0;
    virtual bool getIsOAuth2() = 0;
    // Seconds since 1970, on the clock of QorCoreUtils::TimeUtils.
    virtual std::int32_t getTokenExpiryTime() = 0;
    // The server refused the credentials; sign-in is not tried again until the user gives new ones.
    virtual bool getAuthenticateError() = 0;
    virtual void setAuthenticateError(bool error) = 0;
};

using VMRESTCredentialsProviderPtr = std::shared_ptr<VMRESTCredentialsProvider>;

// Credentials fixed when made; the session uses one after the user changed the password. The two setters store at
// once. Safe to call from any thread.
class VMRESTCredentialsProviderImpl : public VMRESTCredentialsProvider {
public:
    VMRESTCredentialsProviderImpl(std::string username, SecureString password, SecureString oauthToken,
                                  bool isSSOEnabled, bool isOAuth2, std::int32_t tokenExpiryTime,
                                  bool credentialsVerified)
        : username_(std::move(username)),
          password_(std::move(password)),
          oauthToken_(std::move(oauthToken)),
          isSSOEnabled_(isSSOEnabled),
          credentialsVerified_(credentialsVerified),
          isOAuth2_(isOAuth2),
          tokenExpiryTime_(tokenExpiryTime) {}

    std::string getUsername() override { return username_; }
    SecureString getPassword() override { return password_; }
    SecureString getOAuthToken() override { return oauthToken_; }
    bool getIsSSOEnabled() override { return isSSOEnabled_; }
    void VerifyCredentials(bool verified) override { credentialsVerified_ = verified; }
    bool getCredentialsVerified() override { return credentialsVerified_; }
    bool getIsOAuth2() override { return isOAuth2_; }
    std::int32_t getTokenExpiryTime() override { return tokenExpiryTime_; }
    bool getAuthenticateError() override { return authenticateError_; }
    void setAuthenticateError(bool error) override { authenticateError_ = error; }

private:
    const std::string username_;
    const SecureString password_;
    const SecureString oauthToken_;
    const bool isSSOEnabled_;
    std::atomic<bool> credentialsVerified_;
    const bool isOAuth2_;
    const std::int32_t tokenExpiryTime_;
    std::atomic<bool> authenticateError_ = false;
};

}  // namespace zyn
