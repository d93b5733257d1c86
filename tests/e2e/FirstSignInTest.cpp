#include <sys/stat.h>

#include <filesystem>

#include "ModuleFixture.h"

// The client's first sign-in, and its next start, which shows the cached mailbox before the server's.
namespace e2e {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;

int modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class FirstSignIn : public ModuleFixture {};

TEST_F(FirstSignIn, ShowsTheMailboxThenRestartsFromTheCache) {
    server().addMessage("alice", voiceMessage("m1", "Unheard call"));
    server().addMessage("alice", voiceMessage("m2", "Heard call", true));
    server().addMessage("alice", voiceMessage("m3", "Deleted call", true, devserver::Folder::Deleted));

    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2", "m3"}));
    EXPECT_TRUE(waitForCounts(serverCounts())) << counts() << recorder->dump();
    EXPECT_EQ(counts(), (Counts{.unread = 1, .total = 3, .deleted = 1}));
    EXPECT_TRUE(test::waitUntil([&] { return recorder->count("UserInfo") > 0; })) << recorder->dump();
    EXPECT_EQ(recorder->linesOf("UserInfo"), std::vector<std::string>{"UserInfo Alice Archer"});
    EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::NoError});

    const auto health = serverHealth();
    ASSERT_NE(health, nullptr) << "no server-health record was committed";
    const auto state = health->getState();
    EXPECT_EQ(connectionStatuses(), (std::vector<int>{Status::Disconnected, Status::Connecting, Status::Connected}));
    EXPECT_EQ(state.healthStatus, ServerHealthStatusEnum::Healthy);
    EXPECT_EQ(state.host, "vm1.test");
    EXPECT_EQ(state.port, "443");
    EXPECT_EQ(state.protocol, "VMREST (HTTPS)");
    EXPECT_EQ(state.serverType, 7);
    ASSERT_NE(state.event, nullptr);
    EXPECT_EQ(state.event->getEventCode(), 1);
    EXPECT_EQ(state.event->getFeatureSetId(), kVoicemailFeatureSet);

    // The cache lives in the user's own directory below the voicemail directory, both private to the user, and
    // no file name carries a backslash in place of a directory.
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory())) << userDirectory();
    EXPECT_EQ(modeOf(voicemailDirectory()), 0700);
    EXPECT_EQ(modeOf(userDirectory()), 0700);
    EXPECT_FALSE(std::filesystem::is_empty(userDirectory()));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDirectory()))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();

    ASSERT_NO_FATAL_FAILURE(shutDown());
    // While the client is away, m1 is heard, m2 marked unheard again, m3 purged, and m4 arrives.
    ASSERT_TRUE(server().markRead("alice", "m1"));
    ASSERT_TRUE(server().markRead("alice", "m2", false));
    ASSERT_TRUE(server().deleteMessage("alice", "m3"));
    ASSERT_FALSE(server().addMessage("alice", voiceMessage("m4", "New call")).empty());
    EXPECT_EQ(runSecondStart("RestartsFromTheCache"), 0);
}

// The client's second start, in a process of its own on the first one's data directory and server.
class CachedSecondStart : public ModuleFixture {
public:
    void TestBody() override {
        ASSERT_NO_FATAL_FAILURE(startModule());
        ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
        EXPECT_TRUE(waitForVoicemails({"m1", "m2", "m4"})) << recorder->dump();
        EXPECT_TRUE(waitForCounts({.unread = 2, .total = 3, .deleted = 0})) << counts() << recorder->dump();
        EXPECT_EQ(recorder->registerResults(), std::vector<int>{VoicemailErrorEnum::NoError});

        // Before the server's answer the client showed its cache: the mailbox as the first start left it.
        const auto first = [&](const std::string& prefix) {
            const auto lines = recorder->linesOf(prefix);
            return lines.empty() ? std::string("<none>") : lines.front();
        };
        EXPECT_EQ(first("Voicemails"), "Voicemails +m1 +m2 +m3") << recorder->dump();
        EXPECT_EQ(first("TotalVoicemailCount"), "TotalVoicemailCount 3");
        EXPECT_EQ(first("DeletedVoicemailCount"), "DeletedVoicemailCount 1");
        EXPECT_EQ(first("UnreadVoicemailCount"), "UnreadVoicemailCount 1");
    }
};
[[maybe_unused]] const bool secondStartRegistered = registerSecondStart<CachedSecondStart>("RestartsFromTheCache");

}  // namespace
}  // namespace e2e
