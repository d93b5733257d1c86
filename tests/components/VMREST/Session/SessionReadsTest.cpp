/*
 * Runs each mailbox read of a signed-in session and checks two things: what the call returns and
 * which request lines the loopback server recorded for it. A test usually puts messages, contacts
 * or faults on the server, calls the session, then compares subjects(), the error code and paths()
 * with exact lists. Because those lists are exact, the record has to be cleared after any call
 * whose requests are not part of the check. The error is an out parameter that stays set until it
 * is reset, so tests that go on after a failure reset it or use a new one. The last tests work
 * through tables of reads, after logout and against unusable answers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "VMREST/VMRESTSession.h"
#include "netutils/NetControl.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// The mailbox reads against the loopback server: what each one asks for and what it makes of the answer.
namespace {

using zyn::ErrorPtr;

class SessionReadsTest : public test::VoicemailSessionTest {
protected:
    // The base SetUp comes first because the server and signedInSession() belong to that class.
    // Signing in sends requests of its own; without the clearing at the end they would stand at
    // the front of every paths() list.
    void SetUp() override {
        VoicemailSessionTest::SetUp();
        session = signedInSession();
        server->clearRequests();
    }

    // Puts a message from bob into alice's mailbox and returns the id the server gave it. The
    // sender is bob even for the Sent folder, so these tests tell messages apart by subject and
    // folder, not by sender.
    std::string addFromBob(const std::string& subject, devserver::Folder folder = devserver::Folder::Inbox) {
        auto message = devserver::voiceMessage(subject, {bobUser.displayName, bobUser.smtpAddress, bobUser.extension});
        message.folder = folder;
        return server->addMessage("alice", std::move(message));
    }

    // Gives one line per recorded request, oldest first, such as "GET
    // /vmrest/mailbox/addresses?name=Bob%20B". The query keeps its percent escapes, so the tests
    // can check the encoding itself.
    std::vector<std::string> paths() const {
        std::vector<std::string> all;
        for (const auto& request : server->rest().requests()) {
            all.push_back(request.method + " " + request.path + (request.query.empty() ? "" : "?" + request.query));
        }
        return all;
    }

    // Joins subject and folder into one string, so "one" in the inbox becomes "one/Inbox" and a
    // single comparison covers content, folder and order.
    static std::vector<std::string> subjects(const std::vector<zyn::VMRESTMessagePtr>& messages) {
        std::vector<std::string> all;
        for (const auto& message : messages) all.push_back(message->getSubject() + "/" + message->getFolder());
        return all;
    }

    std::shared_ptr<zyn::VMRESTSession> session;
};

// Two inbox messages pin the order of the listing: "one" was added first and comes first. Each
// search makes exactly one request, to its own folder.
TEST_F(SessionReadsTest, ListsEachFolder) {
    addFromBob("one");
    addFromBob("two");
    addFromBob("gone", devserver::Folder::Deleted);
    addFromBob("out", devserver::Folder::Sent);
    ErrorPtr error;
    EXPECT_EQ(subjects(session->searchForInboxVoiceMessages(error)),
              (std::vector<std::string>{"one/Inbox", "two/Inbox"}));
    EXPECT_EQ(subjects(session->searchForDeletedVoiceMessages(error)), std::vector<std::string>{"gone/Deleted"});
    EXPECT_EQ(subjects(session->searchForSentVoiceMessages(error)), std::vector<std::string>{"out/Sent"});
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /vmrest/mailbox/folders/inbox/messages",
                                                 "GET /vmrest/mailbox/folders/deleted/messages",
                                                 "GET /vmrest/mailbox/folders/sent/messages"}));
}

TEST_F(SessionReadsTest, SearchesInboxDeletedAndSentInThatOrderUpToTheFirstFailure) {
    addFromBob("one");
    addFromBob("gone", devserver::Folder::Deleted);
    addFromBob("out", devserver::Folder::Sent);
    ErrorPtr error;
    // The flags do not follow the order of the requests. With true, false, true the Sent folder is
    // left out, so the middle flag selects it, although Sent is read last when all three are set.
    EXPECT_EQ(subjects(session->searchForAllVoiceMessages(error, true, false, true)),
              (std::vector<std::string>{"one/Inbox", "gone/Deleted"}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /vmrest/mailbox/folders/inbox/messages",
                                                 "GET /vmrest/mailbox/folders/deleted/messages"}));

    server->clearRequests();
    // The fault names the path without its "/messages" ending and still hits the request, so a
    // fault path need not be the whole path.
    server->rest().addFault("GET", "/vmrest/mailbox/folders/deleted", devserver::Fault::respond(500));
    EXPECT_EQ(subjects(session->searchForAllVoiceMessages(error, true, true, true)),
              std::vector<std::string>{"one/Inbox"});
    // The status 500 arrives as code 4. The inbox messages read before the failure are still
    // returned, and Sent is never asked for, so a caller can get a partial list together with an
    // error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 4);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /vmrest/mailbox/folders/inbox/messages",
                                                 "GET /vmrest/mailbox/folders/deleted/messages"}));

    // An error that is already set asks for nothing.
    server->clearRequests();
    EXPECT_TRUE(session->searchForAllVoiceMessages(error, true, true, true).empty());
    EXPECT_TRUE(paths().empty());
}

TEST_F(SessionReadsTest, FetchesOneMessageWithItsRecipients) {
    addFromBob("out", devserver::Folder::Sent);
    ErrorPtr error;
    const auto listed = session->searchForSentVoiceMessages(error);
    ASSERT_EQ(listed.size(), 1u);
    // The listing carries no recipients; they come with the request for the single message below.
    EXPECT_TRUE(listed[0]->getRecipients().empty());
    const auto message = session->getMessage(listed[0]->getMsgId(), error);
    ASSERT_TRUE(message);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(message->getSubject(), "out");
    // The message was added to Sent, yet a fetch by id reports Inbox. The folder of a message from
    // getMessage() therefore does not tell where it was listed.
    EXPECT_EQ(message->getFolder(), "Inbox");
    ASSERT_EQ(message->getRecipients().size(), 1u);
    EXPECT_EQ(message->getRecipients()[0]->getSmtpAddress(), aliceUser.smtpAddress);
}

// Fills the list in place with one request per message. The second of three gets a 404, so the
// first keeps its recipient, the second stays empty and the third is not requested at all.
TEST_F(SessionReadsTest, FillsInRecipientsUpToTheFirstFailure) {
    for (const char* subject : {"a", "b", "c"}) addFromBob(subject);
    ErrorPtr error;
    auto messages = session->searchForInboxVoiceMessages(error);
    ASSERT_EQ(messages.size(), 3u);
    // Drops the request for the listing, so that paths() below holds the fetches of the single
    // messages alone.
    server->clearRequests();
    server->rest().addFault("GET", "/vmrest/messages/" + messages[1]->getMsgId(), devserver::Fault::respond(404));
    session->getRecipientsForMsgList(messages, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 5);
    EXPECT_EQ(messages[0]->getRecipients().size(), 1u);
    EXPECT_TRUE(messages[1]->getRecipients().empty());
    EXPECT_TRUE(messages[2]->getRecipients().empty());
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /vmrest/messages/" + messages[0]->getMsgId(),
                                                 "GET /vmrest/messages/" + messages[1]->getMsgId()}));
}

TEST_F(SessionReadsTest, FetchesTheAttachmentsAndTheirAudio) {
    const std::string id = addFromBob("one");
    ErrorPtr error;
    const auto attachments = session->fetchAttachmentsForMessage(id, error);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0]->getContentType(), "audio/wav");
    const auto audio = session->getAttachmentData(attachments[0]->getURI(), error);
    // The streamed text is evaluated only when the assertion fails, so the null error of a
    // successful call is not dereferenced here.
    ASSERT_EQ(error, nullptr) << error->getDescription();
    const auto mailbox = server->mailbox("alice");
    const auto* stored = mailbox.find(id);
    ASSERT_TRUE(stored);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not the raw audio.
    EXPECT_TRUE(audio->view() == stored->attachments[0].data) << audio->getSize() << " bytes";
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /vmrest/messages/" + id, "GET " + attachments[0]->getURI()}));

    // A failed fetch still hands over the server's answer.
    const auto missing = session->getAttachmentData("/vmrest/messages/" + id + "/attachments/7", error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 5);
    EXPECT_EQ(missing->view(), "the message has no attachment 7\n");
}

TEST_F(SessionReadsTest, FetchesBroadcastMessagesAndTheirAudio) {
    const std::string objectId = server->addBroadcast({.senderObjectId = bobUser.objectId});
    ErrorPtr error;
    const auto broadcasts = session->searchForAllBroadcastMessages(error);
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_EQ(broadcasts[0]->getObjectId(), objectId);
    const auto audio = session->getAttachmentData(broadcasts[0]->getVoiceFileURI(), error);
    EXPECT_EQ(error, nullptr);
    EXPECT_GT(audio->getSize(), 44u);
    // Only the first request is compared; the second is the audio, whose path comes from the
    // broadcast itself.
    EXPECT_EQ(paths()[0], "GET /vmrest/mailbox/broadcastmessages/");
}

// The session accepts an attachment URI only as a path on its own server. Put straight behind a
// host name, "@other.example/x" would turn that host into user information and other.example into
// the host. Such a URI gives code 16, a null result and no request, unlike a failed fetch, which
// returns the server's answer.
TEST_F(SessionReadsTest, FetchesAudioOnlyFromPathsOnTheServer) {
    for (const char* uri : {"@other.example/x", "https://other.example/x", "other.example/x", ""}) {
        ErrorPtr error;
        EXPECT_EQ(session->getAttachmentData(uri, error), nullptr) << uri;
        ASSERT_TRUE(error) << uri;
        EXPECT_EQ(error->getCode(), 16);
    }
    EXPECT_TRUE(paths().empty());
}

// Each reserved character of the id has to be escaped, or it would change the request: a bare "/"
// would start a new segment, "?" a query and "#" a fragment.
TEST_F(SessionReadsTest, KeepsAnIdInsideItsPathSegment) {
    ErrorPtr error;
    session->getMessage("a/b?c#d&e f", error);
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /vmrest/messages/a%2Fb%3Fc%23d%26e%20f"});
    server->clearRequests();
    // Percent encoding leaves dots as they are, and as path segments these two mean the current
    // and the parent directory. They are therefore refused with code 16 before anything is sent.
    for (const char* id : {"..", "."}) {
        // Without the reset, an error left by an earlier call could satisfy the assertions for
        // this id.
        error.reset();
        EXPECT_EQ(session->fetchAttachmentsForMessage(id, error).size(), 0u);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 16);
    }
    EXPECT_TRUE(paths().empty());
}

TEST_F(SessionReadsTest, ReadsTheUserTheMailboxAndTheRecordings) {
    ErrorPtr error;
    const auto user = session->getUserInfo(error);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->getDisplayName(), "Alice Archer");
    EXPECT_EQ(user->getSmtpAddress(), aliceUser.smtpAddress);
    EXPECT_EQ(user->getDtmfAccessId(), aliceUser.extension);
    const auto mailbox = session->getMailboxInfo(error);
    ASSERT_TRUE(mailbox);
    EXPECT_EQ(mailbox->getReceiveQuota(), 25000000);
    EXPECT_FALSE(session->getIsAlternateGreetingEnabled(error));
    EXPECT_EQ(error, nullptr);

    // Nothing recorded yet: the server's answer comes back with the error.
    for (const auto& read : std::vector<std::function<zyn::DataPtr(ErrorPtr&)>>{
             [&](ErrorPtr& e) { return session->getStandardGreeting(e); },
             [&](ErrorPtr& e) { return session->getAlternateGreeting(e); },
             [&](ErrorPtr& e) { return session->getRecordedName(e); }}) {
        // Each read starts with its own null error, so a failure of the one before cannot stand in
        // for it.
        ErrorPtr readError;
        const auto data = read(readError);
        ASSERT_TRUE(readError);
        EXPECT_EQ(readError->getCode(), 5);
        EXPECT_NE(data->view().find("recorded"), std::string::npos);
    }
    EXPECT_EQ(paths(),
              (std::vector<std::string>{
                  "GET /vmrest/user", "GET /vmrest/mailbox", "GET /vmrest/user/greetings/Alternate",
                  "GET /vmrest/user/greetings/Standard/greetingstreamfiles/1033",
                  "GET /vmrest/user/greetings/Alternate/greetingstreamfiles/1033", "GET /vmrest/user/voicename"}));
}

// Both searches depend on the escaping. In "b & c" a bare "&" would end the value after "b ", so
// it has to travel as %26. The hit on "Bob & Co" also shows that the server ignores case, since
// its "b & C" has a capital C.
TEST_F(SessionReadsTest, EscapesTheNameOfAContactSearch) {
    server->addContact({.displayName = "Bob & Co", .smtpAddress = "co@example.com"});
    ErrorPtr error;
    const auto hits = session->searchContactByName("Bob B", error);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->getSmtpAddress(), bobUser.smtpAddress);
    EXPECT_FALSE(hits[0]->getObjectId().empty());
    const auto company = session->searchContactByName("b & c", error);
    ASSERT_EQ(company.size(), 1u);
    EXPECT_EQ(company[0]->getDisplayName(), "Bob & Co");
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /vmrest/mailbox/addresses?name=Bob%20B",
                                                 "GET /vmrest/mailbox/addresses?name=b%20%26%20c"}));
}

// Pins which reads check for the logout before they send. With sends false the call fails with
// code 15 and the server sees nothing; with sends true one request still goes out. Adding or
// removing such a check in the session means changing this table.
TEST_F(SessionReadsTest, AfterLogoutSendsOnlyWhatHasNoStopCheck) {
    struct Case {
        const char* name;
        std::function<void(ErrorPtr&)> read;
        bool sends;
    };
    const std::string id = addFromBob("one");
    const Case cases[] = {
        {"inbox", [&](ErrorPtr& e) { session->searchForInboxVoiceMessages(e); }, false},
        {"deleted", [&](ErrorPtr& e) { session->searchForDeletedVoiceMessages(e); }, false},
        {"sent", [&](ErrorPtr& e) { session->searchForSentVoiceMessages(e); }, false},
        {"all", [&](ErrorPtr& e) { session->searchForAllVoiceMessages(e, true, true, true); }, false},
        {"broadcasts", [&](ErrorPtr& e) { session->searchForAllBroadcastMessages(e); }, false},
        {"message", [&](ErrorPtr& e) { session->getMessage(id, e); }, false},
        {"recipients",
         [&](ErrorPtr& e) {
             // An empty list would send nothing in any case, so the error is what proves that the
             // check comes before the loop over the messages.
             std::vector<zyn::VMRESTMessagePtr> none;
             session->getRecipientsForMsgList(none, e);
         },
         false},
        {"attachments", [&](ErrorPtr& e) { session->fetchAttachmentsForMessage(id, e); }, false},
        {"attachment data", [&](ErrorPtr& e) { session->getAttachmentData("/vmrest/messages/x", e); }, false},
        {"user", [&](ErrorPtr& e) { session->getUserInfo(e); }, false},
        {"contacts", [&](ErrorPtr& e) { session->searchContactByName("bob", e); }, false},
        {"mailbox", [&](ErrorPtr& e) { session->getMailboxInfo(e); }, true},
        {"alternate greeting", [&](ErrorPtr& e) { session->getIsAlternateGreetingEnabled(e); }, true},
        {"standard audio", [&](ErrorPtr& e) { session->getStandardGreeting(e); }, true},
        {"alternate audio", [&](ErrorPtr& e) { session->getAlternateGreeting(e); }, true},
        {"recorded name", [&](ErrorPtr& e) { session->getRecordedName(e); }, true},
    };
    ErrorPtr ignored;
    session->logoutAndReturnError(ignored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops whatever the logout itself sent, so the count below belongs to this read
        // alone.
        server->clearRequests();
        ErrorPtr error;
        c.read(error);
        EXPECT_EQ(server->rest().requests().size(), c.sends ? 1u : 0u);
        // For the reads that do send, the error is left open and only the number of requests is
        // checked.
        if (!c.sends) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->getCode(), 15);
            EXPECT_EQ(error->getDescription(), "voicemail in terminate error");
        }
    }
}

// Runs seven reads against four kinds of answer, 28 combinations. Answers that arrive whole but
// cannot be parsed give code 16; those that break off or exceed the size limit give code 10.
TEST_F(SessionReadsTest, GivesAnErrorForEveryAnswerItCannotUse) {
    struct Read {
        const char* name;
        const char* path;
        std::function<void(ErrorPtr&)> read;
    };
    const std::string id = addFromBob("one");
    const Read reads[] = {
        {"inbox", "/vmrest/mailbox/folders/inbox", [&](ErrorPtr& e) { session->searchForInboxVoiceMessages(e); }},
        {"broadcasts", "/vmrest/mailbox/broadcastmessages",
         [&](ErrorPtr& e) {
             // Puts a broadcast in the list, so that the answer the server builds itself is not an
             // empty list. It runs once per kind of answer and adds another one each time.
             server->addBroadcast({});
             session->searchForAllBroadcastMessages(e);
         }},
        {"message", "/vmrest/messages/", [&](ErrorPtr& e) { session->getMessage(id, e); }},
        {"attachments", "/vmrest/messages/", [&](ErrorPtr& e) { session->fetchAttachmentsForMessage(id, e); }},
        {"user", "/vmrest/user", [&](ErrorPtr& e) { session->getUserInfo(e); }},
        {"mailbox", "/vmrest/mailbox", [&](ErrorPtr& e) { session->getMailboxInfo(e); }},
        {"contacts", "/vmrest/mailbox/addresses", [&](ErrorPtr& e) { session->searchContactByName("Bob", e); }},
    };
    // Brings about one kind of bad answer for the given path, through a fault or through the size
    // limit of the client, and names the code it must lead to.
    struct Answer {
        const char* name;
        std::function<void(devserver::LoopbackServer&, const char*)> arrange;
        std::int32_t code;
    };
    const devserver::Headers xml{{"Content-Type", "application/xml"}};
    const Answer answers[] = {
        {"malformed",
         [&](devserver::LoopbackServer& rest, const char* path) {
             rest.addFault("GET", path, devserver::Fault::respond(200, "<Messages><Message>", xml));
         },
         16},
        {"empty",
         [&](devserver::LoopbackServer& rest, const char* path) {
             rest.addFault("GET", path, devserver::Fault::respond(200, "", xml));
         },
         16},
        {"cut",
         [&](devserver::LoopbackServer& rest, const char* path) {
             rest.addFault("GET", path, devserver::Fault::cutBody(20));
         },
         10},
        {"oversized",
         [&](devserver::LoopbackServer&, const char*) { zyn::netutils::NetControl::setLargestResponse(64); }, 10},
    };
    for (const auto& read : reads) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(read.name) + ", " + answer.name);
            server->rest().clearFaults();
            // The limit is set through a static call and not on the session, so the 64 of the
            // oversized case would carry over to the next read unless it is undone here, and after
            // the loops for later tests.
            zyn::netutils::NetControl::setLargestResponse(0);
            answer.arrange(server->rest(), read.path);
            ErrorPtr error;
            read.read(error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
            EXPECT_EQ(error->getCode(), answer.code) << error->getDescription();
        }
    }
    zyn::netutils::NetControl::setLargestResponse(0);
}

TEST_F(SessionReadsTest, LogsAnEmptyFolderButNotAMalformedOne) {
    test::LogCapture log;
    ErrorPtr error;
    session->searchForInboxVoiceMessages(error);
    EXPECT_EQ(log.count("No messages in inbox folder"), 1);
    server->rest().addFault(
        "GET", "/vmrest/mailbox/folders/inbox",
        devserver::Fault::respond(200, "<Messages><Nonsense/></Messages>", {{"Content-Type", "application/xml"}}));
    // This answer is well-formed XML with status 200, but holds nothing the reader knows. It has
    // to be an error, not an empty folder. The count below covers the whole capture, so staying at
    // 1 means that no second line was logged.
    session->searchForInboxVoiceMessages(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 16);
    EXPECT_EQ(log.count("No messages in inbox folder"), 1);
}

}  // namespace
