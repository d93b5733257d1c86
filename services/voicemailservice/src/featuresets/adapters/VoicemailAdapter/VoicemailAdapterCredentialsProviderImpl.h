#pragma once

#include <memory>
#include <optional>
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

    // A user name with its password, both of one user.
    struct User {
        std::string name;
        zyn::SecureString password;
    };
    // The user name and the password read together: read again while the name changes under the reading, as it
    // does while the client switches users (a few times at most).
    User readUser();
    // These credentials with the user name and the password fixed to `user`, for a sign-in's session: it signs in
    // as the user whose session file and store the sign-in chose, whoever the client switches to meanwhile.
    std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> pinnedTo(User user) const;

private:
    const std::shared_ptr<Credentials> credentials_;
    const std::shared_ptr<ServicesDispatcher> servicesDispatcher_;
    const std::shared_ptr<SystemService> systemService_;
    std::optional<User> pinned_;  // set before the copy is handed out, never after
};

}  // namespace ZynUnified
