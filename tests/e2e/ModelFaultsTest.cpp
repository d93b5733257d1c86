#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "logging/LogControl.h"
#include "services/VoicemailComposeAttachment.h"
#include "services/VoicemailContact.h"
#include "services/VoicemailContactSearchCompletionCallback.h"

// Faults that the seeded random run found, each in the fewest steps that show it.
namespace e2e {
namespace {

using namespace ZynUnified;

// Every line the module logs, debug ones included, goes to `listener` while this lives. The listener runs on the
// logging thread under the logging lock, so it must not log.
class ListeningToTheLog {
public:
    explicit ListeningToTheLog(std::function<void(const zyn::LogLine&)> listener) {
        zyn::LogControl::setLevel(ZynLogLevel::Debug);
        zyn::LogControl::setListener(std::move(listener));
    }
    ~ListeningToTheLog() { zyn::LogControl::setListener({}); }
    ListeningToTheLog(const ListeningToTheLog&) = delete;
    ListeningToTheLog& operator=(const ListeningToTheLog&) = delete;
};

class Answers : public VoicemailContactSearchCompletionCallback {
public:
    void onContactSearchCompleted(std::shared_ptr<std::vector<std::shared_ptr<VoicemailContact>>>) override { ++count; }
    std::atomic<int> count = 0;
};

class SearchWhileSigningIn : public ModuleFixture {};

// After a reset the sign-in has no cookies to send; while the server keeps failing it, a search is answered
// without asking the server. Sent, the server would refuse it with 401, which marks the user's right password as
// wrong and keeps every later sign-in from the server.
TEST_F(SearchWhileSigningIn, IsAnsweredWithoutTheServerAndKeepsTheCredentialsGood) {
    ASSERT_NO_FATAL_FAILURE(signIn({}));
    const auto answers = std::make_shared<Answers>();
    service->AddContactSearchCompletionCallback(answers);
    returnsPromptly("resetting", [&] { FrameworkControl::resetData(*factory, 0); });
    server().rest().addFault("GET", "/vmrest/version", devserver::Fault::respond(503), 1000);
    service->reconnectOnDemand(0);
    ASSERT_TRUE(test::advanceUntil([&] { return service->getRegisterResult() == VoicemailErrorEnum::ServerFailure; }))
        << recorder->dump();

    service->search("Bob", 5);
    ASSERT_TRUE(test::waitUntil([&] { return answers->count == 1; }));
    EXPECT_EQ(requestCount("/vmrest/mailbox/addresses"), 0);

    server().rest().clearFaults();
    EXPECT_TRUE(test::advanceUntil([&] { return service->getRegisterResult() == VoicemailErrorEnum::NoError; }))
        << recorder->dump();
    EXPECT_EQ(recorder->count("RegisterResult 4"), 0) << recorder->dump();
}

class ResetBeforeTheStartReport : public ModuleFixture {};

// The start report of a sign-in that a reset overtook finds the source gone: the client stays signed out, a stop
// announces it, and the next start signs in anew.
TEST_F(ResetBeforeTheStartReport, LeavesTheClientSignedOutAndTheNextStartSignsIn) {
    server().addMessage("alice", voiceMessage("m1", "A call"));
    ASSERT_NO_FATAL_FAILURE(loadModule());
    std::promise<void> gate;
    factory->getServicesDispatcher()->enqueue([opened = gate.get_future().share()] { opened.wait(); }, "test gate",
                                              false, false);
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
    // The source has signed in and fetched the folders; its report waits behind the gate.
    ASSERT_TRUE(test::waitUntil([&] { return requestCount("/vmrest/messages") > 0; }));
    returnsPromptly("resetting", [&] { FrameworkControl::resetData(*factory, 0); });
    gate.set_value();
    settle();
    returnsPromptly("stopping", [&] { EXPECT_TRUE(factory->stopFeatureSet(kVoicemailFeatureSet)); });
    settle();
    EXPECT_NE(service->getRegisterResult(), VoicemailErrorEnum::NoError) << recorder->dump();

    const int signIns = recorder->count("RegisterResult 0");
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
    EXPECT_TRUE(test::advanceUntil([&] { return recorder->count("RegisterResult 0") > signIns; })) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1"})) << recorder->dump();
}

class SwitchBackDuringASignIn : public ModuleFixture {};

// The client switches to bob and back to alice while bob's sign-in waits for the server. Bob's sign-in shows bob's
// cache, never alice's: the store of a sign-in is that of the user its session signs in as.
TEST_F(SwitchBackDuringASignIn, ShowsEachSignInItsOwnUsersMessages) {
    server().addMessage("alice", voiceMessage("a1", "For Alice"));
    ASSERT_NO_FATAL_FAILURE(signIn({"a1"}));
    const auto switchTo = [&](const std::string& alias) {
        auto values = *credentials;
        values.username = alias;
        values.password = zyn::SecureString(alias + "-pw");
        FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, values);
        FrameworkControl::setUsername(*factory, kVoicemailFeatureSet, alias);
    };
    const int asked = requestCount("/vmrest/user");
    server().rest().addFault("GET", "/vmrest/user", devserver::Fault::stall());
    switchTo("bob");
    ASSERT_TRUE(test::waitUntil([&] { return requestCount("/vmrest/user") > asked; })) << recorder->dump();
    switchTo("alice");
    server().rest().releaseStalled();
    ASSERT_TRUE(test::advanceUntil([&] { return recorder->count("UserInfo Alice Archer") == 2; })) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"a1"})) << recorder->dump();

    // What the client listed when each sign-in was announced, as the list changes describe it.
    std::set<std::string> listed;
    std::string user;
    for (const auto& line : recorder->lines()) {
        if (line.starts_with("UserInfo ")) user = line.substr(9);
        if (line == "RegisterResult 0" && user == "Bob Baker") {
            EXPECT_FALSE(listed.contains("a1")) << recorder->dump();
        }
        if (!line.starts_with("Voicemails")) continue;
        std::istringstream words(line.substr(10));
        for (std::string word; words >> word;) {
            if (word[0] == '+') listed.insert(word.substr(1));
            if (word[0] == '-') listed.erase(word.substr(1));
        }
    }
}

class SendAcrossASignIn : public ModuleFixture {};

// The server takes a send in only after the client has signed out and in again. The earlier sign-in's source is
// stopped and refuses its own look at the sent folder, and the new sign-in listed that folder before the message was
// in it: the message reported sent is listed all the same, not an hour later at the folder's next poll.
TEST_F(SendAcrossASignIn, ListsTheSentMessageOnceTheServerHasTakenItIn) {
    server().addUser({.alias = "carol", .password = "carol-pw", .displayName = "Carol Recipient"});
    server().addMessage("alice", voiceMessage("m1", "A call"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));
    server().rest().addFault("POST", "/vmrest/messages", devserver::Fault::stall());
    const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(200), 520);
    const auto recording = service->createVoicemailComposeAttachment();
    recording->setAttachmentBytes(wav.data(), static_cast<unsigned int>(wav.size()));
    const auto to = std::make_shared<std::vector<std::string>>(1, server().user("carol")->smtpAddress);
    service->sendVoicemail(false, false, false, false, "Across", recording, to, nullptr, nullptr, 0);
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; })) << recorder->dump();

    // Unannounced, so new to the client: the fresh sign-in asks for it once it has read every folder.
    server().muteEvents(true);
    server().addMessage("alice", voiceMessage("m2", "Another call"));
    server().muteEvents(false);
    const int signIns = recorder->count("RegisterResult 0");
    service->reconnectOnDemand(1);
    ASSERT_TRUE(test::advanceUntil([&] {
        return recorder->count("RegisterResult 0") > signIns && voicemailIds() == std::set<std::string>{"m1", "m2"};
    })) << recorder->dump();

    server().rest().releaseStalled();
    // The list changes before its observers hear of it, on the services dispatcher: the report is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return recorder->count("Outgoing -Across sent") > 0; })) << recorder->dump();
    EXPECT_TRUE(service->getOutgoing()->empty());
    const auto sent = server().mailbox("alice").sent;
    ASSERT_EQ(sent.size(), 1u) << recorder->dump();
    EXPECT_EQ(recorder->count("Outgoing -Across sent"), 1) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"m1", "m2", sent[0].id})) << recorder->dump();
}

class SwitchAfterTheSignInReadTheUser : public ModuleFixture {};

// The client switches to bob after alice's sign-in has read the user, and before it makes the session: the session
// signs in as alice, whose session file and store the sign-in chose, not as bob with alice's store. The switch,
// once announced, signs bob in with bob's messages alone.
TEST_F(SwitchAfterTheSignInReadTheUser, SignsInAsTheUserWhoseStoreItOpens) {
    server().addMessage("alice", voiceMessage("a1", "For Alice"));
    server().addMessage("bob", voiceMessage("b1", "For Bob"));
    ASSERT_NO_FATAL_FAILURE(loadModule());
    auto bob = *credentials;
    bob.username = "bob";
    bob.password = zyn::SecureString("bob-pw");
    std::atomic<bool> switched = false;
    // On the sign-in's thread, under the logging lock: it must not log, and setting the credentials does not (nor
    // does it tell the service of the switch).
    const ListeningToTheLog listening([&](const zyn::LogLine& line) {
        if (line.message.find("Configuring and Starting") == std::string::npos || switched.exchange(true)) return;
        FrameworkControl::setCredentials(*factory, kVoicemailFeatureSet, bob);
    });
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    ASSERT_NO_FATAL_FAILURE(init());
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError)) << recorder->dump();
    EXPECT_TRUE(switched);
    EXPECT_TRUE(waitForVoicemails({"a1"})) << recorder->dump();
    EXPECT_EQ(recorder->count("UserInfo Alice Archer"), 1) << recorder->dump();

    FrameworkControl::setUsername(*factory, kVoicemailFeatureSet, "bob");
    ASSERT_TRUE(test::advanceUntil([&] { return recorder->count("UserInfo Bob Baker") == 1; })) << recorder->dump();
    EXPECT_TRUE(waitForVoicemails({"b1"})) << recorder->dump();
}

class ChangeAcrossASignIn : public ModuleFixture {
protected:
    // Signs out and in again while the earlier sign-in's changes are held, until the new sign-in has read every
    // folder of its first refresh, holds m1 and m2, and follows the notification channel.
    void signInAgain() {
        const int signIns = recorder->count("RegisterResult 0");
        const int listings = requestCount("/vmrest/mailbox/folders/deleted/messages");
        service->reconnectOnDemand(1);
        ASSERT_TRUE(test::advanceUntil([&] {
            return recorder->count("RegisterResult 0") > signIns &&
                   requestCount("/vmrest/mailbox/folders/deleted/messages") > listings &&
                   voicemailIds() == std::set<std::string>{"m1", "m2"};
        })) << recorder->dump();
        ASSERT_TRUE(waitForNotificationChannel()) << recorder->dump();
    }
};

// The server takes a read and a delete in only after the client has signed out and in again, and the new sign-in
// read the mailbox before that and hears no announcement of them: the answers of the earlier sign-in's source have
// the new one read the mailbox again, so that it shows the server's flags, not an hour later at its next refresh.
TEST_F(ChangeAcrossASignIn, ShowsTheServersFlagsOnceTheServerHasTakenTheChangesIn) {
    server().addMessage("alice", voiceMessage("m1", "A call"));
    server().addMessage("alice", voiceMessage("m2", "Another call"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2"}));
    server().rest().addFault("PUT", "/vmrest/messages", devserver::Fault::stall());
    server().rest().addFault("DELETE", "/vmrest/messages", devserver::Fault::stall());
    voicemail("m1")->setRead(true);
    voicemail("m2")->setDeleted(true);
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 2; })) << recorder->dump();

    ASSERT_NO_FATAL_FAILURE(signInAgain());
    EXPECT_FALSE(voicemail("m1")->getRead());
    EXPECT_FALSE(voicemail("m2")->getDeleted());

    server().muteEvents(true);
    server().rest().releaseStalled();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto mailbox = server().mailbox("alice");
        return mailbox.find("m1")->read && mailbox.deleted.size() == 1;
    })) << recorder->dump();
    // The clock stays: moved on, it would bring the next full refresh, which shows the flags anyway.
    EXPECT_TRUE(test::waitUntil([&] { return voicemail("m1")->getRead() && voicemail("m2")->getDeleted(); }))
        << recorder->dump();
}

// The same for a purge: the deleted folder that the new sign-in listed is emptied only once the earlier sign-in's
// purge is taken in, and the client stops showing its messages then.
TEST_F(ChangeAcrossASignIn, DropsWhatAPurgeTakenInLateRemoved) {
    server().addMessage("alice", voiceMessage("m1", "A call"));
    server().addMessage("alice", voiceMessage("m2", "Another call"));
    server().deleteMessage("alice", "m2");
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2"}));
    server().rest().addFault("POST", "/vmrest/mailbox/folders/deleted/messages", devserver::Fault::stall());
    service->purgeDeletedVoicemails();
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; })) << recorder->dump();

    ASSERT_NO_FATAL_FAILURE(signInAgain());

    server().muteEvents(true);
    server().rest().releaseStalled();
    ASSERT_TRUE(test::waitUntil([&] { return server().mailbox("alice").deleted.empty(); })) << recorder->dump();
    EXPECT_TRUE(test::waitUntil([&] { return voicemailIds() == std::set<std::string>{"m1"}; })) << recorder->dump();
}

class DeleteDuringAPurge : public ModuleFixture {};

// The server takes a purge in, and before its answer arrives the client deletes m2, which the emptied deleted folder
// then holds. Once the purge is answered, the purged m3 leaves the list; m2, deleted after the purge, stays listed
// as deleted, as the server holds it.
TEST_F(DeleteDuringAPurge, KeepsWhatWasDeletedAfterThePurgeListed) {
    server().setVersion("vmrest", "10.0.1");
    server().addMessage("alice", voiceMessage("m1", "A call"));
    server().addMessage("alice", voiceMessage("m2", "Another call"));
    server().addMessage("alice", voiceMessage("m3", "An old call", false, devserver::Folder::Deleted));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1", "m2", "m3"}));
    // The adapter's line as it takes the purge's outcome in, on the services dispatcher.
    std::atomic<bool> expunged = false;
    const ListeningToTheLog listening([&](const zyn::LogLine& line) {
        if (line.message.find("Voicemail source did expunge deleted voicemails") != std::string::npos) expunged = true;
    });
    server().rest().addFault("POST", "/vmrest/mailbox/folders/deleted/messages", devserver::Fault::holdAnswer());
    service->purgeDeletedVoicemails();
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; })) << recorder->dump();
    voicemail("m2")->setDeleted(true);
    ASSERT_TRUE(test::waitUntil([&] { return voicemail("m2")->getDeleted(); })) << recorder->dump();
    server().rest().releaseStalled();
    ASSERT_TRUE(test::waitUntil([&] { return expunged.load(); })) << recorder->dump();
    settle();
    EXPECT_EQ(voicemailIds(), (std::set<std::string>{"m1", "m2"})) << recorder->dump();
    EXPECT_EQ(counts(), (Counts{1, 2, 1})) << recorder->dump();
}

}  // namespace
}  // namespace e2e
