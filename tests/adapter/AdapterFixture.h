#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AdapterTestAccess.h"
#include "coreutils/DataDirectoryControl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/FrameworkControl.h"
#include "framework/UnifiedFactory.h"
#include "support/TempDir.h"

namespace adaptertest {

using Access = ZynUnified::VoicemailAdapterTestAccess;

// An adapter of its own (not the process's one) over a fresh framework, with the client's data in a temporary
// directory. Nothing signs in: the tests call the adapter's members themselves.
class AdapterFixture : public ::testing::Test {
protected:
    AdapterFixture() {
        QorCoreUtils::FileUtils::setLocalAppDataDirectory(data.path());
        adapter = std::make_shared<ZynUnified::VoicemailAdapter>(factory);
    }
    ~AdapterFixture() override {
        factory->shutDown();
        QorCoreUtils::FileUtils::setLocalAppDataDirectory("");
    }

    void configure(const std::string& key, const std::string& value) {
        ZynUnified::FrameworkControl::setConfigValue(*factory, key, value);
    }

    // The client's credentials of the voicemail feature set, and the adapter's provider over them, as init makes it.
    void giveCredentials(const std::string& user, const std::string& password, bool sso = false) {
        ZynUnified::FrameworkControl::CredentialsValues values;
        values.identifier = 7;
        values.username = user;
        values.password = zyn::SecureString(password);
        values.ssoEnabled = sso;
        ZynUnified::FrameworkControl::setCredentials(*factory, ZynUnified::VoicemailAdapter::kFeatureSetId, values);
        const auto system = factory->getService<ZynUnified::SystemService>();
        Access::setCredentialsProvider(*adapter,
                                       std::make_shared<ZynUnified::VoicemailAdapterCredentialsProviderImpl>(
                                           system->getCredentials(ZynUnified::VoicemailAdapter::kFeatureSetId),
                                           factory->getServicesDispatcher(), system));
    }

    test::TempDir data;
    const std::shared_ptr<ZynUnified::UnifiedFactory> factory = std::make_shared<ZynUnified::UnifiedFactory>();
    std::shared_ptr<ZynUnified::VoicemailAdapter> adapter;
};

}  // namespace adaptertest
