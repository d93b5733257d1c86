#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Credentials.h"
#include "framework/FrameworkControl.h"
#include "framework/SystemService.h"
#include "runtime/Guarded.h"

namespace ZynUnified::builtin {

class CredentialsNotifiersImpl : public UnifiedBusinessObjectNotifiersImpl,
                                 public virtual CredentialsNotifiers,
                                 public virtual CredentialsObserver {
public:
    std::shared_ptr<PropertyNotifier> getUsernameNotifier() override { return notifier(username_); }
    std::shared_ptr<PropertyNotifier> getPasswordNotifier() override { return notifier(password_); }
    std::shared_ptr<PropertyNotifier> getOAuthTokenNotifier() override { return notifier(token_); }
    void OnUsernameChanged() override { fire(username_); }
    void OnPasswordChanged() override { fire(password_); }
    void OnOAuthTokenChanged() override { fire(token_); }
    void OnInfoChanged() override;
    std::string getInterfaceName() const override { return CredentialsObserver::getInterfaceName(); }

private:
    void fire(const std::shared_ptr<PropertyNotifierImpl>& field) {
        if (const auto made = this->made(field)) made->fire();
    }

    std::shared_ptr<PropertyNotifierImpl> username_;
    std::shared_ptr<PropertyNotifierImpl> password_;
    std::shared_ptr<PropertyNotifierImpl> token_;
};

class CredentialsImpl : public virtual Credentials,
                        public UnifiedBusinessObjectImpl,
                        public std::enable_shared_from_this<CredentialsImpl> {
public:
    using Values = FrameworkControl::CredentialsValues;

    CredentialsImpl(std::shared_ptr<UnifiedFactory> factory, const Values& values);
    ~CredentialsImpl() override;

    std::uint32_t getIdentifier() override { return values_.get().identifier; }
    std::string getUsername() override { return values_.get().username; }
    zyn::SecureString getPassword() override { return values_.get().password; }
    zyn::SecureString getOAuthToken() override { return values_.get().oauthToken; }
    bool getSSOEnabled() override { return values_.get().ssoEnabled; }
    bool getCredentialsVerified() override { return values_.get().credentialsVerified; }
    bool getAuthenticateError() override { return values_.get().authenticateError; }
    bool getOAuth2() override { return values_.get().oauth2; }
    std::int32_t getTokenExpiryTime() override { return values_.get().tokenExpiryTime; }
    std::shared_ptr<CredentialsNotifiers> getCredentialsNotifiers() override;

    // Changes the values; `fire` is told on the services dispatcher, with the observers of this object.
    template <typename Change>
    void change(Change&& change, void (CredentialsObserver::*fire)() = nullptr) {
        values_.with(std::forward<Change>(change));
        if (fire) post(fire);
    }

protected:
    void initNotifiers() override;

private:
    void post(void (CredentialsObserver::*fire)());

    zyn::Guarded<Values> values_;
};

class OvixPolicyHandlerImpl : public virtual OvixPolicyHandler, public UnifiedBusinessObjectImpl {
public:
    explicit OvixPolicyHandlerImpl(std::shared_ptr<UnifiedFactory> factory);

    void addCallback(std::shared_ptr<OvixPolicyCallback> callback) override;
    void removeCallback(std::shared_ptr<OvixPolicyCallback> callback) override;
    bool isServiceAllowed(OvixServiceKindEnum::OvixServiceKind kind) override;

    void setAllowed(OvixServiceKindEnum::OvixServiceKind kind, bool allowed);

protected:
    void initNotifiers() override;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<OvixPolicyCallback>> callbacks_;  // guarded by mutex_
    std::map<std::int32_t, bool> allowed_;                        // guarded by mutex_
};

class ResetDataHandlerImpl : public ProviderResetDataHandler {
public:
    void addCallback(std::shared_ptr<ProviderResetDataCallback> callback) override;
    void removeCallback(std::shared_ptr<ProviderResetDataCallback> callback) override;
    void resetData(std::int32_t reason);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ProviderResetDataCallback>> callbacks_;  // guarded by mutex_
};

class SystemServiceImpl : public virtual SystemService, public UnifiedServiceImpl {
public:
    explicit SystemServiceImpl(std::shared_ptr<UnifiedFactory> factory);

    std::shared_ptr<Credentials> getCredentials(std::uint32_t featureSetId) override;
    void setCredentialsVerified(std::uint32_t credentialsId, bool verified) override;
    void setAuthenticateError(std::uint32_t credentialsId, bool error) override;
    bool isEdgeConnected() override;
    std::shared_ptr<OvixPolicyHandler> getOvixPolicyHandler() override { return policy_; }
    std::shared_ptr<ProviderResetDataHandler> getProviderResetDataHandler() override { return reset_; }
    std::vector<std::shared_ptr<ServerHealth>> getServerHealthRecords() override;
    void addServerHealth(std::shared_ptr<ServerHealth> record) override;

    std::shared_ptr<CredentialsImpl> credentials(std::uint32_t featureSetId);
    void setCredentials(std::uint32_t featureSetId, const CredentialsImpl::Values& values);
    void removeCredentials(std::uint32_t featureSetId);
    const std::shared_ptr<OvixPolicyHandlerImpl>& policy() const { return policy_; }
    const std::shared_ptr<ResetDataHandlerImpl>& reset() const { return reset_; }

protected:
    void initNotifiers() override;

private:
    template <typename Change>
    void changeByIdentifier(std::uint32_t credentialsId, Change change);

    const std::shared_ptr<OvixPolicyHandlerImpl> policy_;
    const std::shared_ptr<ResetDataHandlerImpl> reset_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<CredentialsImpl>> credentials_;  // by feature set; guarded by mutex_
    std::vector<std::shared_ptr<ServerHealth>> records_;                     // guarded by mutex_
};

}  // namespace ZynUnified::builtin
