#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

#include "framework/UnifiedFactory.h"
#include "services/VoicemailFeatureSet.h"
#include "services/VoicemailService.h"
#include "support/Wait.h"

// The real voicemail module, loaded as the client loads it; this program links none of its code.
namespace ZynUnified {
namespace {

TEST(ModuleTest, LoadingTheVoicemailModuleRegistersItsServiceAndFeatureSetAndStartsNoThreadOfItsOwn) {
    const auto factory = std::make_shared<UnifiedFactory>();
    // The framework's services dispatcher starts with the first task that the module posts to it; the module
    // itself starts no thread until its feature set is started.
    const auto threadsOfTheModule = [&] {
        factory->getServicesDispatcher()->drain();  // its thread has named itself once it has run a task
        return test::countThreads() - test::countThreads("ServicesDisp");
    };
    // A thread sanitizer starts a thread of its own with the process's second thread: start that one first. A
    // joined thread may still be listed for a moment while it ends, so it is waited out by its name.
    std::thread([] { pthread_setname_np(pthread_self(), "warm-up"); }).join();
    ASSERT_TRUE(test::waitUntil([] { return test::countThreads("warm-up") == 0; }));
    const int threadsBefore = threadsOfTheModule();
    ASSERT_TRUE(factory->loadModule(VOICEMAIL_MODULE_PATH, "InjectVoicemailService"));
    EXPECT_EQ(threadsOfTheModule(), threadsBefore);

    const auto service = factory->getService<VoicemailService>();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(factory->getServiceMap()->getItem(VoicemailFeatureSet::kFeatureSetId), service);
    EXPECT_EQ(service->getInterfaceName(), "VoicemailService");
    EXPECT_EQ(factory->getAuthenticatorName(1404), "Voicemail");
    EXPECT_EQ(factory->getAuthenticatorDisplayName(1404), "Voicemail");

    const auto featureSet = factory->getFeatureSet<VoicemailFeatureSet>();
    ASSERT_NE(featureSet, nullptr);
    EXPECT_EQ(factory->getFeatureSetMap()->getItem(VoicemailFeatureSet::kFeatureSetId), featureSet);
    EXPECT_EQ(service->getRegisterResult(), VoicemailErrorEnum::NotRegistered);
    EXPECT_NE(service->createVoicemailComposeAttachment(), nullptr);
    EXPECT_EQ(threadsOfTheModule(), threadsBefore);
    factory->shutDown();
}

}  // namespace
}  // namespace ZynUnified
