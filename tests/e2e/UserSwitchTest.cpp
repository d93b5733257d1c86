/*
 * Changes the framework's stored credentials or server settings under a client that is already
 * signed in, then checks that it ends up on the right mailbox. The first sign-in sets the
 * baseline, a change through FrameworkControl sets the client going, and the recorder shows what
 * it announced. Messages with distinct ids per user or server tell which mailbox was loaded.
 */
#include <filesystem>

#include "ModuleFixture.h"

// A signed-in client whose user or server changes: it signs out and signs in again as the framework now says, and
// shows the other mailbox.
namespace e2e {
namespace {

using namespace ZynUnified;
using Status = ServerConnectionStatusEnum::ServerConnectionStatus;

class ChangedCredentials : public ModuleFixture {};

TEST_F(ChangedCredentials, SignInAgainAsTheNewUser) {
    server().addMessage("alice", voiceMessage("a1", "For Alice"));
    server().addMessage("bob", voiceMessage("b1", "For Bob"));
    server().addMessage("bob", voiceMessage("b2", "For Bob again", true));
    ASSERT_NO_FATAL_FAILURE(signIn({"a1"}));

    // The client signs another user in: the values change together, then the user name is announced.
    auto bob = *credentials;
    // The other fields stay as they were for alice, so only the name and password differ.
    bob.username = "bob";
    bob.password = zyn::SecureString("bob-pw");
    FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, bob);
    FrameworkControl::setUsername(*factory, kVoicemailFeatureSet, "bob");

    // The first sign-in has already recorded one NoError, so the wait asks for the second.
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"b1", "b2"})) << recorder->dump();
    // Of bob's two messages b2 is already heard, which leaves one unread; a total of 3 would mean
    // that a1 was still counted.
    EXPECT_TRUE(waitForCounts({.unread = 1, .total = 2, .deleted = 0})) << counts() << recorder->dump();
    EXPECT_TRUE(test::waitUntil([&] { return recorder->count("UserInfo Bob Baker") == 1; })) << recorder->dump();
    EXPECT_EQ(recorder->registerResults(),
              (std::vector<int>{VoicemailErrorEnum::NoError, VoicemailErrorEnum::NotRegistered,
                                VoicemailErrorEnum::NoError}));
    EXPECT_TRUE(recorder->listFaults().empty()) << recorder->dump();
    // Each user's cache lies in a directory of its own.
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory("bob"))) << userDirectory("bob");
}

TEST_F(ChangedCredentials, ANewPasswordSignsTheSameUserInAgain) {
    server().addMessage("alice", voiceMessage("a1", "For Alice"));
    ASSERT_NO_FATAL_FAILURE(signIn({"a1"}));
    const int signIns = requestCount("/vmrest/version");

    FrameworkControl::setPassword(*factory, kVoicemailFeatureSet, zyn::SecureString("alice-pw"));
    // The same password again is no change.
    settle();
    // Counted after settling, so that a sign-in wrongly started by the repeated password would
    // show up here.
    EXPECT_EQ(requestCount("/vmrest/version"), signIns);

    // The server must know the new password before the client gets it, because the change itself
    // starts the sign-in.
    server().addUser({.alias = "alice", .password = "alice-new-pw", .displayName = "Alice Archer"});
    FrameworkControl::setPassword(*factory, kVoicemailFeatureSet, zyn::SecureString("alice-new-pw"));
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();
    // Exactly one more request: the new password is accepted at the first try.
    EXPECT_EQ(requestCount("/vmrest/version"), signIns + 1);
    EXPECT_TRUE(waitForVoicemails({"a1"})) << recorder->dump();
}

class ChangedPrimaryServer : public ModuleFixture {
protected:
    // Runs before SetUp. The primary server is named from the start, so the test later changes an
    // existing value.
    ChangedPrimaryServer() {
        serverCount = 2;
        config["VoicemailPrimaryServer"] = "vm1.test";
    }
};

TEST_F(ChangedPrimaryServer, MovesTheSignInToTheNewServer) {
    server(0).addMessage("alice", voiceMessage("m1", "On the first server"));
    server(1).addMessage("alice", voiceMessage("m2", "On the second server"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));

    // The administrator moves the user to the second server.
    FrameworkControl::setConfigValue(*factory, "VVM_Mailstore_Server_0", "vm2.test");
    // Slot 0 already names vm2.test; without slot 1 it is the one mailstore left when the primary
    // server changes.
    FrameworkControl::removeConfigValue(*factory, "VVM_Mailstore_Server_1");
    FrameworkControl::setConfigValue(*factory, "VoicemailPrimaryServer", "vm2.test");

    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m2"})) << recorder->dump();
    EXPECT_TRUE(waitForConnectionStatus(Status::Connected));
    EXPECT_EQ(serverHealth()->getState().host, "vm2.test");
    EXPECT_EQ(recorder->registerResults(),
              (std::vector<int>{VoicemailErrorEnum::NoError, VoicemailErrorEnum::NotRegistered,
                                VoicemailErrorEnum::NoError}));
    // The user is still alice, but the second server, index 1, has its own directory for her.
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory("alice", 1))) << userDirectory("alice", 1);
}

}  // namespace
}  // namespace e2e
