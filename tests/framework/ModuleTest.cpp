#include <gtest/gtest.h>

#include "framework/UnifiedFactory.h"
#include "services/VoicemailFeatureSet.h"
#include "services/VoicemailService.h"
#include "support/Wait.h"

// The real voicemail module, loaded as the client loads it; this program links none of its code.
namespace ZynUnified {
namespace {

TEST(ModuleTest, LoadingTheVoicemailModuleRegistersItsServiceAndStartsNoThread) {
    const auto factory = std::make_shared<UnifiedFactory>();
    const int threadsBefore = test::countThreads();
    ASSERT_TRUE(factory->loadModule(VOICEMAIL_MODULE_PATH, "InjectVoicemailService"));
    EXPECT_EQ(test::countThreads(), threadsBefore);

    const auto service = factory->getService<VoicemailService>();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(factory->getServiceMap()->getItem(VoicemailFeatureSet::kFeatureSetId), service);
    EXPECT_EQ(service->getInterfaceName(), "VoicemailService");
    EXPECT_EQ(factory->getAuthenticatorName(1404), "Voicemail");
    EXPECT_EQ(factory->getAuthenticatorDisplayName(1404), "Voicemail");

    // The module carries no feature set yet: the service answers its defaults.
    EXPECT_EQ(factory->getFeatureSet<VoicemailFeatureSet>(), nullptr);
    EXPECT_FALSE(service->init("", true));
    EXPECT_EQ(service->getRegisterResult(), VoicemailErrorEnum::NotRegistered);
    EXPECT_NE(service->createVoicemailComposeAttachment(), nullptr);
    EXPECT_EQ(test::countThreads(), threadsBefore);
    factory->shutDown();
}

}  // namespace
}  // namespace ZynUnified
