#include <gtest/gtest.h>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceTasks.h"

// A pool worker takes the name of the task it runs, so each task reports the name of its operation, odd
// spellings included.
namespace {

using namespace zyn;

template <typename Task, typename... Held>
std::string nameOf(const KuvoVMRESTVoicemailSourcePtr& source, Held... held) {
    return Task(source, std::move(held)...).getName();
}

TEST(KuvoVMRESTVoicemailSourceTasks, ReportTheNamesOfTheirOperations) {
    const auto s = KuvoVMRESTVoicemailSource::create();
    const KuvoVMRESTVoicemailPtr v;
    const BroadcastMessagePtr b;
    const std::vector<std::pair<std::string, std::string>> names{
        {nameOf<KuvoVMRESTConnectHandler>(s), "zyn::KuvoVMRESTConnectHandler"},
        {nameOf<KuvoVMRESTDisableAlternateGreetingHandler>(s), "zyn::KuvoVMRESTDisableAlternateGreetingHandler"},
        {nameOf<KuvoVMRESTDisconnectHandler>(s), "zyn::KuvoVMRESTDisconnectHandler"},
        {nameOf<KuvoVMRESTEnableAlternateGreetingHandler>(s, VoicemailDatePtr()),
         "zyn::KuvoVMRESTEnableAlternateGreetingHandler"},
        {nameOf<KuvoVMRESTExpungeHandler>(s), "zyn::KuvoVMRESTExpungeHandler"},
        {nameOf<KuvoVMRESTFetchAllMessagesHandler>(s), "zyn::KuvoVMRESTFetchAllMessagesHandler"},
        {nameOf<KuvoVMRESTFetchBroadcastMessageBodyHandler>(s, b, DownloadClaimPtr()),
         "zyn::KuvoVMRESTFetchBroadcastMessageBodyHandler"},
        {nameOf<KuvoVMRESTFetchDeletedMessagesOnDemandHandler>(s),
         "zyn::KuvoVMRESTFetchDeletedMessagesOnDemandHandler"},
        {nameOf<KuvoVMRESTFetchSentMessagesOnDemandHandler>(s), "zyn::KuvoVMRESTFetchSentMessagesOnDemandHandler"},
        {nameOf<KuvoVMRESTFetchVoicemailBodyHandler>(s, v, DownloadClaimPtr()),
         "zyn::KuvoVMRESTFetchVoicemailBodyHandler"},
        {nameOf<KuvoVMRESTFetchVoicemailURIHandler>(s, v), "zyn::KuvoVMRESTFetchVoicemailURIHandler"},
        {nameOf<KuvoVMRESTForwardVoicemailHandler>(s, VoicemailPtr(), VoicemailComposePtr()),
         "zyn::KuvoVMRESTForwardVoicemailHandler"},
        {nameOf<KuvoVMRESTGetAlternateGreetingHandler>(s), "zyn::KuvoVMRESTGetAlternateGreetingHandler"},
        {nameOf<KuvoVMRESTGetIsAlternateGreetingEnabledHandler>(s),
         "zyn::KuvoVMRESTGetIsAlternateGreetingEnabledHandler"},
        {nameOf<KuvoVMRESTGetMailboxInfolHandler>(s), "zyn::KuvoVMRESTGetMailboxInfolHandler"},
        {nameOf<KuvoVMRESTGetStandardGreetingHandler>(s), "zyn::KuvoVMRESTGetStandardGreetingHandler"},
        {nameOf<KuvoVMRESTGetVoiceNameHandler>(s), "zyn::KuvoVMRESTGetVoiceNameHandler"},
        {nameOf<KuvoVMRESTNotificationFailureEventHandler>(s, ErrorPtr()),
         "zyn::KuvoVMRESTNotificationFailureEventHandler"},
        {nameOf<KuvoVMRESTSendVoicemailHandler>(s, VoicemailComposePtr()), "zyn::KuvoVMRESTSendVoicemailHandler"},
        {nameOf<KuvoVMRESTSetAlternateGreetingHandler>(s, std::string()), "zyn::KuvoVMRESTSetAlternateGreetingHandler"},
        {nameOf<KuvoVMRESTSetDeletedHandler>(s, v, true), "zyn::KuvoVMRESTSetDeletedHandler"},
        {nameOf<KuvoVMRESTSetHeardHandler>(s, b), "zyn::KuvoVMRESTSetHeardHandler"},
        {nameOf<KuvoVMRESTSetReadHandler>(s, v, true), "zyn::KuvoVMRESTSetReadHandler"},
        {nameOf<KuvoVMRESTSetStandardGreetingHandler>(s, std::string()), "zyn::KuvoVMRESTSetStandardGreetingHandler"},
        {nameOf<KuvoVMRESTSetUrgentHandler>(s, v, true), "zyn::KuvoVMRESTSetUrgentHandler"},
        {nameOf<KuvoVMRESTSetVoiceNameHandler>(s, std::string()), "zyn::KuvoVMRESTSetVoiceNameHandler"},
        {nameOf<KuvoVMRESTStartNotificationDidFail>(s, ErrorPtr()), "zyn::KuvoVMRESTStartNotificationDidFail"},
        {nameOf<KuvoVMRESTStartNotificationEventHandler>(s), "zyn::KuvoVMRESTStartNotificationEventHandler"},
        {nameOf<KuvoVMRESTUpdateVoicemailEventHandler>(s, ZynVMRESTEventType::ZynVMRESTNewMessage, std::string()),
         "zyn::KuvoVMRESTUpdateVoicemailEventHandler"},
        {nameOf<KuvoVMRESTUpdateVoicemailInStorage>(s, VoicemailPtr()), "zyn::KuvoVMRESTUpdateVoicemailInStorage"},
    };
    for (const auto& [name, expected] : names) EXPECT_EQ(name, expected);
}

}  // namespace
