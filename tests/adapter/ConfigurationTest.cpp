#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdapterFixture.h"
#include "logging/LogControl.h"
#include "netutils/EdgeControl.h"
#include "runtime/Error.h"

namespace adaptertest {
namespace {

using Configuration = AdapterFixture;

TEST_F(Configuration, MissingAndEmptyKeysGiveTheDefaults) {
    const std::string directory = Access::voicemailDirectory(*adapter);
    EXPECT_EQ(directory, data / "Voicemail");
    configure("SetPollingIntervalDeletedVM", "");
    configure("VVM_Use_Reconnection", "");
    configure("VVM_Mailstore_TestInboxFolderName", "");

    adapter->initVoicemailParams();

    const auto c = Access::configuration(*adapter);
    EXPECT_EQ(c.pollingIntervalDeletedVM, 3540);
    EXPECT_EQ(c.pollingIntervalSentVM, 3660);
    EXPECT_TRUE(c.sentBoxEnabled);
    EXPECT_EQ(c.inboxFolderName, "INBOX");
    EXPECT_EQ(c.trashFolderName, "");
    EXPECT_EQ(c.cookieCacheDir, "");
    EXPECT_EQ(c.secureAttachmentsPolicy, "IN_MEMORY");
    EXPECT_TRUE(c.useReconnection);
    EXPECT_EQ(c.reconnectionTimeSlot, 20);
    EXPECT_EQ(c.successfulReconnectionInterval, 300);
    EXPECT_EQ(c.maxReconnectionTries, 0);
    EXPECT_EQ(c.largestReconnectionExponential, 5);
    EXPECT_FALSE(c.useBroadcast);
    EXPECT_EQ(c.voicemailDirectory, directory);
    EXPECT_EQ(c.sessionKeepAliveInterval, 1620);
    EXPECT_EQ(Access::serverName(*adapter), "");
    EXPECT_EQ(Access::serverQueue(*adapter), std::deque<std::string>{""});
}

TEST_F(Configuration, ReadsEveryKeyAndGivesADisappearedKeyItsDefaultAgain) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"SetPollingIntervalDeletedVM", "61"},
        {"SetPollingIntervalSentVM", " 62 "},
        {"DisableVoicemailSentBox", "yes"},
        {"VVM_Mailstore_InboxFolderName", "Eingang"},
        {"VVM_Mailstore_TrashFolderName", "Papierkorb"},
        {"VVM_Mailstore_CookieCacheDir", "/cookies"},
        {"VVM_Secure_Attachments_Policy", "ON_DEMAND"},
        {"VVM_Use_Reconnection", "false"},
        {"VVM_Reconnection_Time_Slot", "7"},
        {"VVM_Successful_Reconnection_Interval", "8"},
        {"VVM_Max_Reconnection_Tries", "9"},
        {"VVM_Largest_Reconnection_Exponential", "3"},
        {"VVM_Use_Broadcast", "TRUE"},
        {"VVM_Mailstore_TestInboxFolderName", data / "inbox"},
        {"VVM_Session_KeepAlive_Interval", "600"},
    };
    for (const auto& [key, value] : values) configure(key, value);

    adapter->initVoicemailParams();
    auto c = Access::configuration(*adapter);
    EXPECT_EQ(c.pollingIntervalDeletedVM, 61);
    EXPECT_EQ(c.pollingIntervalSentVM, 62);
    EXPECT_FALSE(c.sentBoxEnabled);
    EXPECT_EQ(c.inboxFolderName, "Eingang");
    EXPECT_EQ(c.trashFolderName, "Papierkorb");
    EXPECT_EQ(c.cookieCacheDir, "/cookies");
    EXPECT_EQ(c.secureAttachmentsPolicy, "ON_DEMAND");
    EXPECT_FALSE(c.useReconnection);
    EXPECT_EQ(c.reconnectionTimeSlot, 7);
    EXPECT_EQ(c.successfulReconnectionInterval, 8);
    EXPECT_EQ(c.maxReconnectionTries, 9);
    EXPECT_EQ(c.largestReconnectionExponential, 3);
    EXPECT_TRUE(c.useBroadcast);
    EXPECT_EQ(c.voicemailDirectory, data / "inbox");
    EXPECT_EQ(c.sessionKeepAliveInterval, 600);

    // The next sign-in reads again: what has gone falls back, but the test inbox folder stays as it was.
    for (const auto& [key, value] : values) ZynUnified::FrameworkControl::removeConfigValue(*factory, key);
    adapter->initVoicemailParams();
    c = Access::configuration(*adapter);
    EXPECT_EQ(c.pollingIntervalDeletedVM, 3540);
    EXPECT_TRUE(c.sentBoxEnabled);
    EXPECT_EQ(c.secureAttachmentsPolicy, "IN_MEMORY");
    EXPECT_TRUE(c.useReconnection);
    EXPECT_FALSE(c.useBroadcast);
    EXPECT_EQ(c.sessionKeepAliveInterval, 1620);
    EXPECT_EQ(c.voicemailDirectory, data / "inbox");
}

TEST_F(Configuration, FlagsAndNumbersTakeOnlyTheTextsTheyKnow) {
    struct Case {
        std::string key;
        std::string value;
        bool Access::Configuration::*flag;
        bool expected;
    };
    const std::vector<Case> flags = {
        {"VVM_Use_Reconnection", "TRUE", &Access::Configuration::useReconnection, true},
        {"VVM_Use_Reconnection", "true", &Access::Configuration::useReconnection, true},
        {"VVM_Use_Reconnection", "True", &Access::Configuration::useReconnection, false},
        {"VVM_Use_Reconnection", "1", &Access::Configuration::useReconnection, false},
        {"VVM_Use_Broadcast", "true", &Access::Configuration::useBroadcast, true},
        {"VVM_Use_Broadcast", "1", &Access::Configuration::useBroadcast, false},
        {"VVM_Use_Broadcast", "yes", &Access::Configuration::useBroadcast, false},
        {"DisableVoicemailSentBox", "1", &Access::Configuration::sentBoxEnabled, false},
        {"DisableVoicemailSentBox", "no", &Access::Configuration::sentBoxEnabled, true},
    };
    for (const auto& [key, value, flag, expected] : flags) {
        configure(key, value);
        adapter->initVoicemailParams();
        EXPECT_EQ(Access::configuration(*adapter).*flag, expected) << key << " = \"" << value << "\"";
    }
    // A number that does not read is the key's default.
    for (const std::string value : {"12x", "9999999999", "-"}) {
        configure("VVM_Reconnection_Time_Slot", value);
        adapter->initVoicemailParams();
        EXPECT_EQ(Access::configuration(*adapter).reconnectionTimeSlot, 20) << value;
    }
}

TEST_F(Configuration, EqualNeighbouringServersAreOneAndTheFirstIsInUse) {
    struct Case {
        std::vector<std::string> keys;  // _0 to _2, empty for a missing key
        std::string inUse;
        std::deque<std::string> queue;  // after the head has moved to the back
    };
    const std::vector<Case> cases = {
        {{"a", "a", "b"}, "a", {"b", "a"}},
        {{"a", "b", "a"}, "a", {"b", "a", "a"}},
        {{"", "", "c"}, "c", {"c"}},
        {{"a", "", "a"}, "a", {"a"}},
    };
    for (const auto& [keys, inUse, queue] : cases) {
        for (std::size_t index = 0; index < keys.size(); ++index) {
            configure("VVM_Mailstore_Server_" + std::to_string(index), keys[index]);
        }
        adapter->initVoicemailParams();
        EXPECT_EQ(Access::serverName(*adapter), inUse) << keys[0] << keys[1] << keys[2];
        EXPECT_EQ(Access::primaryServer(*adapter), inUse);
        EXPECT_EQ(Access::serverQueue(*adapter), queue) << keys[0] << keys[1] << keys[2];
    }
}

TEST_F(Configuration, TheSameServersInAnotherOrderKeepTheServerThatFailOverChose) {
    configure("VVM_Mailstore_Server_0", "a");
    configure("VVM_Mailstore_Server_1", "b");
    configure("VVM_Mailstore_Server_2", "c");
    adapter->initVoicemailParams();
    Access::serverName(*adapter) = "b";  // where fail-over has moved on to

    configure("VVM_Mailstore_Server_0", "c");
    configure("VVM_Mailstore_Server_2", "a");
    adapter->initVoicemailParams();
    EXPECT_EQ(Access::serverName(*adapter), "b");
    EXPECT_EQ(Access::primaryServer(*adapter), "a");

    configure("VVM_Mailstore_Server_1", "d");
    adapter->initVoicemailParams();
    EXPECT_EQ(Access::serverName(*adapter), "c");
    EXPECT_EQ(Access::primaryServer(*adapter), "c");
}

TEST_F(Configuration, SingleSignOnReadsItsOwnServersAndUsesTheEdgeOnlyWhenOnIt) {
    configure("VVM_Mailstore_Server_0", "plain");
    configure("SSO_VVM_Mailstore_Server_0", "sso");
    adapter->initVoicemailParams();
    EXPECT_EQ(Access::serverName(*adapter), "plain");

    const auto edge = std::make_shared<zyn::edge::SettableEdgeState>();
    zyn::netutils::EdgeControl::initialize(edge);
    giveCredentials("alice", "", true);
    adapter->initVoicemailParams();
    EXPECT_EQ(Access::serverName(*adapter), "sso");
    EXPECT_FALSE(Access::isEdgeSSO(*adapter));

    edge->setEdgeInUse(true);
    adapter->initVoicemailParams();
    EXPECT_TRUE(Access::isEdgeSSO(*adapter));
    zyn::netutils::EdgeControl::reset();
}

TEST_F(Configuration, EveryRunRecordsTheServerInTheDiagnostics) {
    const auto server = [] {
        for (const auto& record : zyn::LogControl::diagnosticsRecords()) {
            if (record.name == "Voicemail Server" && record.type == 0 && record.section == 5) return record.value;
        }
        return std::string("none");
    };
    configure("VVM_Mailstore_Server_0", "vm1.test");
    adapter->initVoicemailParams();
    EXPECT_EQ(server(), "vm1.test");
    configure("VVM_Mailstore_Server_0", "vm2.test");
    adapter->initVoicemailParams();
    EXPECT_EQ(server(), "vm2.test");
}

// Each sign-in reads the configuration again on the background dispatcher, and init may replace the credentials
// provider, while the services dispatcher and the pool workers read both (a race that tsan reports).
TEST_F(Configuration, ARunAndANewCredentialsProviderMayMeetTheirReadersOnOtherThreads) {
    giveCredentials("alice", "alice-pw");
    const auto system = factory->getService<ZynUnified::SystemService>();
    const auto credentials = system->getCredentials(ZynUnified::VoicemailAdapter::kFeatureSetId);
    const auto timeout = std::make_shared<zyn::Error>("vmrest.ErrorDomain", 11, "");
    std::thread reader([&] {
        for (int round = 0; round < 100; ++round) {
            adapter->shouldReconnect(timeout);
            adapter->getEventCodesFromError(ZynUnified::VoicemailErrorEnum::AuthenticationFailed);
            EXPECT_FALSE(Access::perUserFile(*adapter, "alice", ".db").empty());
        }
    });
    for (int round = 0; round < 100; ++round) {
        configure("VVM_Use_Reconnection", round % 2 == 0 ? "false" : "true");
        configure("VVM_Max_Reconnection_Tries", std::to_string(round));
        configure("VVM_Mailstore_TestInboxFolderName", data / std::to_string(round));
        adapter->initVoicemailParams();
        Access::setCredentialsProvider(*adapter, std::make_shared<ZynUnified::VoicemailAdapterCredentialsProviderImpl>(
                                                     credentials, factory->getServicesDispatcher(), system));
    }
    reader.join();
    EXPECT_EQ(Access::voicemailDirectory(*adapter), data / "99");
}

}  // namespace
}  // namespace adaptertest
