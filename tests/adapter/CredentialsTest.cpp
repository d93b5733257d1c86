#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "AdapterFixture.h"
#include "SignInTestAccess.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterWrapper.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailCredentialsObserver.h"
#include "support/LogCapture.h"

// The user's credentials as the server session reads them through the adapter, and the observer that asks for a
// new sign-in when they change.
namespace adaptertest {
namespace {

using namespace ZynUnified;
using SignIn = VoicemailSignInTestAccess;
constexpr std::uint32_t kFeatureSet = VoicemailAdapter::kFeatureSetId;

class CredentialsFixture : public AdapterFixture {
protected:
    CredentialsFixture() {
        FrameworkControl::CredentialsValues values;
        values.identifier = 7;
        values.username = "alice";
        values.password = zyn::SecureString("alice-pw");
        values.oauthToken = zyn::SecureString("token-1");
        values.oauth2 = true;
        values.tokenExpiryTime = 1900000000;
        FrameworkControl::setCredentials(*factory, kFeatureSet, values);
        system = factory->getService<SystemService>();
        credentials = system->getCredentials(kFeatureSet);
    }

    // Until the services dispatcher has run what the provider and the notifiers posted, and the background
    // dispatcher the switches that the observer asked for.
    void settle() {
        factory->getServicesDispatcher()->drain();
        factory->getBackgroundDispatcher()->drain();
    }

    std::shared_ptr<SystemService> system;
    std::shared_ptr<Credentials> credentials;
    test::LogCapture log;
};

// ---- the provider ----

using CredentialsProvider = CredentialsFixture;

TEST_F(CredentialsProvider, AnswersWhatTheFrameworkHoldsNow) {
    VoicemailAdapterCredentialsProviderImpl provider(credentials, factory->getServicesDispatcher(), system);
    EXPECT_EQ(provider.getUsername(), "alice");
    EXPECT_FALSE(provider.getPassword() != zyn::SecureString("alice-pw"));
    EXPECT_FALSE(provider.getOAuthToken() != zyn::SecureString("token-1"));
    EXPECT_FALSE(provider.getIsSSOEnabled());
    EXPECT_TRUE(provider.getIsOAuth2());
    EXPECT_EQ(provider.getTokenExpiryTime(), 1900000000);

    FrameworkControl::setUsername(*factory, kFeatureSet, "bob");
    FrameworkControl::setSSOEnabled(*factory, kFeatureSet, true);
    EXPECT_EQ(provider.getUsername(), "bob");
    EXPECT_TRUE(provider.getIsSSOEnabled());
}

TEST_F(CredentialsProvider, WithoutCredentialsAnswersEmptyValuesAndPostsNothing) {
    VoicemailAdapterCredentialsProviderImpl provider(nullptr, factory->getServicesDispatcher(), system);
    EXPECT_EQ(provider.getUsername(), "");
    EXPECT_TRUE(provider.getPassword().isEmpty());
    EXPECT_TRUE(provider.getOAuthToken().isEmpty());
    EXPECT_FALSE(provider.getIsSSOEnabled());
    EXPECT_FALSE(provider.getCredentialsVerified());
    EXPECT_EQ(provider.getTokenExpiryTime(), 0);
    provider.VerifyCredentials(true);
    provider.setAuthenticateError(true);
    settle();
    EXPECT_EQ(log.count("Running task VoicemailAdapterCredentialsProviderImpl"), 0);
}

TEST_F(CredentialsProvider, RecordsVerificationEveryTimeButTheAuthenticateErrorOnlyWhenItChanges) {
    VoicemailAdapterCredentialsProviderImpl provider(credentials, factory->getServicesDispatcher(), system);
    provider.VerifyCredentials(true);
    provider.VerifyCredentials(true);
    provider.setAuthenticateError(false);  // already false
    settle();
    EXPECT_EQ(log.count("Running task VoicemailAdapterCredentialsProviderImpl::VerifyCredentials"), 2);
    EXPECT_EQ(log.count("Running task VoicemailAdapterCredentialsProviderImpl::setAuthenticateError"), 0);
    EXPECT_TRUE(credentials->getCredentialsVerified());

    provider.setAuthenticateError(true);
    // The framework is changed on the services dispatcher, not on the caller's thread.
    settle();
    EXPECT_EQ(log.count("Running task VoicemailAdapterCredentialsProviderImpl::setAuthenticateError"), 1);
    EXPECT_TRUE(credentials->getAuthenticateError());
    EXPECT_TRUE(provider.getAuthenticateError());
}

// ---- the observer ----

class CredentialsObserver : public CredentialsFixture {
protected:
    CredentialsObserver()
        : observer(std::make_shared<VoicemailCredentialsObserver>(std::make_shared<VoicemailAdapterWrapper>(adapter))) {
        observer->registerPropertyListeners(credentials);
    }
    ~CredentialsObserver() override { observer->releaseAllPropertyListeners(); }

    // The switches that the observer asked the adapter for.
    int switches() {
        settle();
        return log.count("Switching user");
    }

    std::shared_ptr<VoicemailCredentialsObserver> observer;
};

struct ChangeCase {
    const char* name;
    bool registered;
    std::function<void(UnifiedFactory&)> change;
    int switches;
};

class CredentialChanges : public CredentialsObserver, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CredentialChanges, AskForANewSignInWhenTheySignInAnotherWay) {
    SignIn::setRegisterStatus(*adapter,
                              GetParam().registered ? VoicemailAdapter::Registered : VoicemailAdapter::Unregistered);
    GetParam().change(*factory);
    EXPECT_EQ(switches(), GetParam().switches);
}

INSTANTIATE_TEST_SUITE_P(
    , CredentialChanges,
    ::testing::Values(
        ChangeCase{"NewUserName", true, [](UnifiedFactory& f) { FrameworkControl::setUsername(f, kFeatureSet, "bob"); },
                   1},
        ChangeCase{"NewPassword", true,
                   [](UnifiedFactory& f) { FrameworkControl::setPassword(f, kFeatureSet, zyn::SecureString("new")); },
                   1},
        ChangeCase{"SameUserNameAgain", true,
                   [](UnifiedFactory& f) { FrameworkControl::setUsername(f, kFeatureSet, "alice"); }, 0},
        ChangeCase{
            "NewTokenWhileSignedIn", true,
            [](UnifiedFactory& f) { FrameworkControl::setOAuthToken(f, kFeatureSet, zyn::SecureString("token-2")); },
            0},
        ChangeCase{
            "NewTokenWhileSignedOut", false,
            [](UnifiedFactory& f) { FrameworkControl::setOAuthToken(f, kFeatureSet, zyn::SecureString("token-2")); },
            1},
        ChangeCase{
            "SameTokenWhileSignedOut", false,
            [](UnifiedFactory& f) { FrameworkControl::setOAuthToken(f, kFeatureSet, zyn::SecureString("token-1")); },
            0},
        // The single-sign-on flag has no notifier: alone it starts nothing.
        ChangeCase{"SingleSignOnAlone", true,
                   [](UnifiedFactory& f) { FrameworkControl::setSSOEnabled(f, kFeatureSet, true); }, 0},
        ChangeCase{"SingleSignOnSeenAtTheNextNotification", true,
                   [](UnifiedFactory& f) {
                       FrameworkControl::setSSOEnabled(f, kFeatureSet, true);
                       FrameworkControl::setUsername(f, kFeatureSet, "alice");
                   },
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialsObserver, AFiringWithoutAChangeSaysSo) {
    SignIn::setRegisterStatus(*adapter, VoicemailAdapter::Registered);
    FrameworkControl::setUsername(*factory, kFeatureSet, "alice");
    EXPECT_EQ(switches(), 0);
    EXPECT_EQ(log.count("Username, Pasword and isSSOEnabled are still the same."), 1);
}

TEST_F(CredentialsObserver, ATokenIgnoredWhileSignedInCountsOnceSignedOut) {
    SignIn::setRegisterStatus(*adapter, VoicemailAdapter::Registered);
    FrameworkControl::setOAuthToken(*factory, kFeatureSet, zyn::SecureString("token-2"));
    ASSERT_EQ(switches(), 0);

    // The snapshot kept the old token, so any notification finds the token changed once signed out.
    SignIn::setRegisterStatus(*adapter, VoicemailAdapter::Unregistered);
    FrameworkControl::setUsername(*factory, kFeatureSet, "alice");
    EXPECT_EQ(switches(), 1);
    EXPECT_EQ(log.count("Token has changed and voicemail is not registered"), 1);
    // The snapshot is now the current state.
    FrameworkControl::setUsername(*factory, kFeatureSet, "alice");
    EXPECT_EQ(switches(), 1);
}

TEST_F(CredentialsObserver, RegisteringAgainLeavesOneListenerPerProperty) {
    observer->registerPropertyListeners(credentials);
    EXPECT_TRUE(observer->getIsRegistered());
    EXPECT_EQ(log.count("Discarding previous property notifier connection."), 3);
    FrameworkControl::setPassword(*factory, kFeatureSet, zyn::SecureString("new"));
    EXPECT_EQ(switches(), 1);
}

TEST_F(CredentialsObserver, ReleasedListenersHearNothing) {
    observer->releaseAllPropertyListeners();
    EXPECT_FALSE(observer->getIsRegistered());
    FrameworkControl::setPassword(*factory, kFeatureSet, zyn::SecureString("new"));
    EXPECT_EQ(switches(), 0);
    // A notification still under way finds nothing to watch.
    observer->onCredentialsPropertyChanged();
    EXPECT_TRUE(log.contains("Either credentials or adapterWrapper are NULL"));
}

TEST_F(CredentialsObserver, AskForNothingOnceTheAdapterHasGone) {
    const auto orphan = std::make_shared<VoicemailCredentialsObserver>(
        std::make_shared<VoicemailAdapterWrapper>(std::weak_ptr<VoicemailAdapter>()));
    orphan->registerPropertyListeners(credentials);
    FrameworkControl::setPassword(*factory, kFeatureSet, zyn::SecureString("new"));
    EXPECT_EQ(switches(), 1);  // the fixture's observer only
    orphan->releaseAllPropertyListeners();
}

}  // namespace
}  // namespace adaptertest
