#pragma once

#include <memory>
#include <string>

#include "VMREST/VMRESTCredentialsProvider.h"
#include "framework/Credentials.h"
#include "framework/Dispatchers.h"
#include "framework/SystemService.h"

namespace ZynUnified {

// What a server session asks of the user's credentials, read from the framework's credentials of the voicemail
// feature set. The getters run on the caller's thread (pool workers, the background dispatcher); the two writes post
// to the services dispatcher and never touch the framework on the caller's thread. Without credentials the getters
// answer empty values and the writes post nothing.
class VoicemailAdapterCredentialsProviderImpl : public zyn::VMRESTCredentialsProvider {
public:
    VoicemailAdapterCredentialsProviderImpl(std::shared_ptr<Credentials> credentials,
                                            std::shared_ptr<ServicesDispatcher> servicesDispatcher,
                                            std::shared_ptr<SystemService> systemService);
    ~VoicemailAdapterCredentialsProviderImpl() override;

    std::string getUsername() override;
    zyn::SecureString getPassword() override;
    zyn::SecureString getOAuthToken() override;
    bool getIsSSOEnabled() override;
    void VerifyCredentials(bool verified) override;
    bool getCredentialsVerified() override;
    bool getIsOAuth2() override;
    std::int32_t getTokenExpiryTime() override;
    bool getAuthenticateError() override;
    void setAuthenticateError(bool error) override;

private:
    const std::shared_ptr<Credentials> credentials_;
    const std::shared_ptr<ServicesDispatcher> servicesDispatcher_;
    const std::shared_ptr<SystemService> systemService_;
};

}  // namespace ZynUnified
