#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceTestSupport.h"
#include "services/InjectVoicemailService.h"
#include "services/impl/VoicemailComposeImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailImpl.h"
#include "services/impl/VoicemailServiceImpl.h"

namespace ZynUnified {
namespace {

using Texts = std::shared_ptr<std::vector<std::string>>;

Texts texts(std::vector<std::string> values) {
    return std::make_shared<std::vector<std::string>>(std::move(values));
}

class VoicemailServiceTest : public testing::Test {
protected:
    ~VoicemailServiceTest() override { factory->shutDown(); }

    std::shared_ptr<servicetest::RecordingFeatureSet> withFeatureSet() {
        auto featureSet = std::make_shared<servicetest::RecordingFeatureSet>();
        factory->getFeatureSetMap()->addItem<VoicemailFeatureSet>(VoicemailFeatureSet::kFeatureSetId, featureSet);
        return featureSet;
    }

    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
    const std::shared_ptr<VoicemailServiceImpl> service = std::make_shared<VoicemailServiceImpl>(factory);
};

TEST_F(VoicemailServiceTest, WithoutAFeatureSetEveryOperationAnswersItsDefaultAndTheLoadIsAskedForOnce) {
    const auto voicemail = std::make_shared<VoicemailImpl>(factory, nullptr);
    EXPECT_EQ(service->getCapability(), VoicemailCapabilityEnum::Undefined);
    EXPECT_EQ(service->getVoicemails(), nullptr);
    EXPECT_EQ(service->getRegisterResult(), VoicemailErrorEnum::NotRegistered);
    EXPECT_FALSE(service->init("", true));
    EXPECT_FALSE(service->isReconnectionPending());
    EXPECT_FALSE(service->isLockoutActive());
    EXPECT_EQ(service->getAudioAttachmentsCount(voicemail), 0u);
    service->purgeDeletedVoicemails();
    service->fetchDeletedVoicemailsOnDemand();
    service->sendVoicemail(false, false, false, false, "s", nullptr, nullptr, nullptr, nullptr, 0);
    service->forwardVoicemail(voicemail, false, false, false, false, "s", nullptr, nullptr, nullptr, nullptr);
    service->search("ann", 10);
    service->reconnectOnDemand(1);
    service->allowVoicemailMessageType(VoicemailMessageTypeEnum::Fax, false);
    EXPECT_NE(service->createVoicemailComposeAttachment(), nullptr);
    EXPECT_EQ(factory->loadRequests(TypeMap<FeatureSet>::typeName<VoicemailFeatureSet>()), 1);

    // The stored properties as made.
    EXPECT_EQ(service->getUnreadVoicemailCount(), 0u);
    ASSERT_NE(service->getOutgoing(), nullptr);
    EXPECT_TRUE(service->getBroadcastMessages()->empty());
    EXPECT_EQ(service->getUserInfo(), nullptr);
    EXPECT_EQ(service->getClassName(), "UnifiedServiceImpl");
    EXPECT_EQ(service->getUnifiedServiceNotifiers(), service->getVoicemailServiceNotifiers());
}

TEST_F(VoicemailServiceTest, ForwardsEachOperationToTheFeatureSetOfTheMoment) {
    const auto featureSet = withFeatureSet();
    EXPECT_TRUE(service->init("x", false));
    service->purgeDeletedVoicemails();
    service->fetchDeletedVoicemailsOnDemand();
    service->search("ann", 10);
    service->reconnectOnDemand(1);
    service->allowVoicemailMessageType(VoicemailMessageTypeEnum::Fax, false);
    EXPECT_TRUE(service->isReconnectionPending());
    EXPECT_TRUE(service->isLockoutActive());
    EXPECT_EQ(service->getRegisterResult(), VoicemailErrorEnum::NoError);
    EXPECT_EQ(service->getVoicemails(), featureSet->voicemails);
    EXPECT_EQ(service->getAudioAttachmentsCount(std::make_shared<VoicemailImpl>(factory, nullptr)), 3u);
    EXPECT_EQ(featureSet->journal.entries(),
              (std::vector<std::string>{"init x 0", "purgeDeletedVoicemails", "fetchDeletedVoicemailsOnDemand",
                                        "search ann 10", "reconnectOnDemand 1", "allowVoicemailMessageType 6 0"}));
}

TEST_F(VoicemailServiceTest, SendsACompositionWithEveryBackslashOfTheSubjectDoubled) {
    const auto featureSet = withFeatureSet();
    const std::vector<std::pair<std::string, std::string>> subjects{
        {"plain", "plain"}, {"a\\b", "a\\\\b"}, {"\\\\", "\\\\\\\\"}, {"end\\", "end\\\\"}};
    for (const auto& [subject, sent] : subjects) {
        std::string clientText = subject;
        service->sendVoicemail(false, false, false, false, clientText, nullptr, nullptr, nullptr, nullptr, 1);
        EXPECT_EQ(clientText, subject);
        ASSERT_FALSE(featureSet->composes.empty());
        EXPECT_EQ(featureSet->composes.back()->getSubject(), sent) << subject;
    }
}

TEST_F(VoicemailServiceTest, ACompositionSharesTheClientsListsAndReadsAMissingListAsEmpty) {
    const auto featureSet = withFeatureSet();
    const auto attachment = service->createVoicemailComposeAttachment();
    const auto to = texts({"ann@example"});
    const auto voicemail = std::make_shared<VoicemailImpl>(factory, nullptr);
    service->sendVoicemail(true, false, true, false, "s", attachment, to, nullptr, nullptr, 2);
    service->forwardVoicemail(voicemail, false, true, false, true, "f", nullptr, nullptr, texts({}), nullptr);
    ASSERT_EQ(featureSet->composes.size(), 2u);
    EXPECT_EQ(featureSet->journal.entries(), (std::vector<std::string>{"sendVoicemail 2", "forwardVoicemail"}));

    const auto sent = featureSet->composes[0];
    EXPECT_EQ(sent->getTo(), to);
    EXPECT_EQ(sent->getAttachment(), attachment);
    EXPECT_TRUE(sent->getExclusive() && sent->getPriority() && !sent->getSecure() && !sent->getReadReceipt());
    EXPECT_FALSE(sent->getSent());
    EXPECT_EQ(sent->getSendError(), VoicemailErrorEnum::NoError);
    EXPECT_EQ(sent->getForwardVoicemail(), nullptr);
    for (const auto& compose : featureSet->composes) {
        for (const auto& list : {compose->getTo(), compose->getCc(), compose->getBcc()}) ASSERT_NE(list, nullptr);
    }
    const auto forwarded = featureSet->composes[1];
    EXPECT_TRUE(forwarded->getCc()->empty());
    EXPECT_EQ(forwarded->getForwardVoicemail(), voicemail);
    EXPECT_TRUE(forwarded->getSecure() && forwarded->getReadReceipt());
}

TEST_F(VoicemailServiceTest, SearchCallbacksRunInOrderOfRegistrationAndMayChangeTheRegistrationsMeanwhile) {
    struct Callback : VoicemailContactSearchCompletionCallback {
        std::function<void(Callback&)> onCall;
        int calls = 0;
        void onContactSearchCompleted(std::shared_ptr<std::vector<std::shared_ptr<VoicemailContact>>>) override {
            ++calls;
            if (onCall) onCall(*this);
        }
    };
    const auto twice = std::make_shared<Callback>();
    const auto selfRemoving = std::make_shared<Callback>();
    const auto late = std::make_shared<Callback>();
    selfRemoving->onCall = [&](Callback&) {
        service->RemoveContactSearchCompletionCallback(selfRemoving);
        service->RemoveContactSearchCompletionCallback(twice);
        service->AddContactSearchCompletionCallback(late);
    };
    service->AddContactSearchCompletionCallback(twice);
    service->AddContactSearchCompletionCallback(selfRemoving);
    service->AddContactSearchCompletionCallback(twice);
    service->AddContactSearchCompletionCallback(nullptr);
    const auto contacts = std::make_shared<std::vector<std::shared_ptr<VoicemailContact>>>();

    service->notifyContactSearchCompleted(contacts);
    EXPECT_EQ(twice->calls, 2);
    EXPECT_EQ(selfRemoving->calls, 1);
    EXPECT_EQ(late->calls, 0);

    // The first registration of `twice` went, the second stays, and `late` joined.
    service->notifyContactSearchCompleted(contacts);
    EXPECT_EQ(twice->calls, 3);
    EXPECT_EQ(selfRemoving->calls, 1);
    EXPECT_EQ(late->calls, 1);
    service->RemoveContactSearchCompletionCallback(std::make_shared<Callback>());
}

TEST_F(VoicemailServiceTest, AnOutgoingListOnceHandedOutNeverChanges) {
    const auto first = std::make_shared<VoicemailComposeImpl>(factory, false, false, false, false, "", nullptr, nullptr,
                                                              nullptr, nullptr, nullptr);
    const auto second = std::make_shared<VoicemailComposeImpl>(factory, false, false, false, false, "", nullptr,
                                                               nullptr, nullptr, nullptr, nullptr);
    const auto empty = service->getOutgoing();
    service->addOutgoing(first);
    service->addOutgoing(second);
    const auto both = service->getOutgoing();
    EXPECT_TRUE(service->removeOutgoing(first));
    EXPECT_FALSE(service->removeOutgoing(first));
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(*both, (std::vector<std::shared_ptr<VoicemailCompose>>{first, second}));
    EXPECT_EQ(*service->getOutgoing(), std::vector<std::shared_ptr<VoicemailCompose>>{second});
}

TEST_F(VoicemailServiceTest, InjectionRegistersTheServiceUnderItsTypeAndIdAndNamesTheAuthenticator) {
    InjectVoicemailService(factory);
    const auto injected = factory->getService<VoicemailService>();
    ASSERT_NE(std::dynamic_pointer_cast<VoicemailServiceImpl>(injected), nullptr);
    EXPECT_EQ(factory->getServiceMap()->getItem(VoicemailFeatureSet::kFeatureSetId), injected);
    EXPECT_EQ(factory->getAuthenticatorName(VoicemailFeatureSet::kFeatureSetId), "Voicemail");
    EXPECT_EQ(factory->getAuthenticatorDisplayName(VoicemailFeatureSet::kFeatureSetId), "Voicemail");
    const auto featureSet = factory->getFeatureSet<VoicemailFeatureSet>();
    ASSERT_NE(featureSet, nullptr);
    EXPECT_EQ(factory->getFeatureSetMap()->getItem(VoicemailFeatureSet::kFeatureSetId), featureSet);
    EXPECT_EQ(injected->getRegisterResult(), VoicemailErrorEnum::NotRegistered);
}

TEST_F(VoicemailServiceTest, AContactIsTheSignedInUserByAddressWithOrWithoutDomain) {
    InjectVoicemailService(factory);
    const auto injected = std::dynamic_pointer_cast<VoicemailServiceImpl>(factory->getService<VoicemailService>());
    const auto contact = [&](const std::string& address) {
        return std::make_shared<VoicemailContactImpl>(factory, "name", address);
    };
    EXPECT_FALSE(contact("ann@a.example")->isSignedInUser());  // no user yet

    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"ann@a.example", "ann@a.example", true},
        {"ann@a.example", "ann@b.example", false},
        {"ann@a.example", "ann", true},
        {"ann", "ann@b.example", true},
        {"ann", "ANN", false},
        {"", "", true},
        {"ann@a.example", "bob@a.example", false},
        {"ann@a.example", "", false},
    };
    for (const auto& [user, own, expected] : cases) {
        injected->setUserInfo(contact(user));
        EXPECT_EQ(contact(own)->isSignedInUser(), expected) << user << " / " << own;
    }
}

}  // namespace
}  // namespace ZynUnified
