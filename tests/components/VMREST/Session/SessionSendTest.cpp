/*
 * Sends and forwards voice messages through a signed-in session and checks both ends: the raw
 * request the server recorded and the message that lands in bob's inbox. The fixture signs in and
 * clears the record before each test, so sentBody() and requestsTo() see only what the test sent.
 * Most tests go through send(), which fills in bob as the recipient; those that need exact
 * recipient lists call the session directly. Failures found before sending are told apart from
 * refusals by the server through the error code and an empty request record.
 */
#include <gtest/gtest.h>

#include "VMREST/VMRESTSession.h"
#include "support/VoicemailSession.h"

// Sending and forwarding voice messages as multipart requests to the loopback server.
namespace {

using zyn::ErrorPtr;

class SessionSendTest : public test::VoicemailSessionTest {
protected:
    void SetUp() override {
        VoicemailSessionTest::SetUp();
        session = signedInSession();
        server->clearRequests();
    }

    // An empty list of recipients is replaced by bob, so this helper cannot send a message to
    // nobody; the test for that calls sendVoicemail() itself. The four flags default to false and
    // are passed on in the same order.
    void send(const std::string& subject, bool isFile, const std::string& path, const zyn::DataPtr& buffer,
              ErrorPtr& error, std::vector<std::string> to = {}, bool priority = false, bool exclusive = false,
              bool secure = false, bool readReceipt = false) {
        if (to.empty()) to = {bobUser.smtpAddress};
        session->sendVoicemail(subject, priority, exclusive, secure, readReceipt, path, buffer, isFile, to, {}, {},
                               error);
    }

    // Returns the body of the latest request, or an empty string when none was recorded, so that a
    // contains() check fails instead of reading past the end.
    std::string sentBody() const {
        const auto requests = server->rest().requests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    std::shared_ptr<zyn::VMRESTSession> session;
    const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(300));
};

TEST_F(SessionSendTest, SendsAMessageWithAudioFromAFileOrFromMemory) {
    const std::string path = directory / "message.wav";
    test::writeFile(path, wav);
    ErrorPtr error;
    // With isFile true the audio comes from the path and the buffer may be null; with false it
    // comes from the buffer and the path stays empty.
    send("from a file", true, path, {}, error);
    ASSERT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();
    send("from memory", false, "", std::make_shared<zyn::Data>(wav), error);
    ASSERT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();

    const auto sends = requestsTo("/vmrest/messages/");
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& request : sends) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.header("Content-Type").starts_with("multipart/form-data"));
        // The send carries no credentials of its own. The server still names alice as the sender
        // below, so it knows her from the session made at sign-in.
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
    const auto inbox = server->mailbox("bob").inbox;
    ASSERT_EQ(inbox.size(), 2u);
    for (const auto& message : inbox) {
        EXPECT_EQ(message.from.smtpAddress, aliceUser.smtpAddress);
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_TRUE(message.attachments[0].data == wav);
    }
    EXPECT_EQ(inbox[0].subject, "from a file");
    EXPECT_EQ(inbox[1].subject, "from memory");
}

// Compares the text of the JSON parts, in which flags are the strings "true" and "false", not JSON
// booleans. The order of the fields matters here, since whole fragments are compared.
TEST_F(SessionSendTest, WritesTheMessageAndItsRecipientsAsJson) {
    ErrorPtr error;
    session->sendVoicemail("Hello", false, false, false, false, "", std::make_shared<zyn::Data>(wav), false,
                           {bobUser.smtpAddress}, {}, {}, error);
    EXPECT_TRUE(contains(sentBody(),
                         "{\"Subject\":\"Hello\",\"ArrivalTime\":\"0\",\"FromSub\":\"true\",\"Priority\":\"Normal\","
                         "\"Sensitivity\":\"Normal\",\"ReadReceiptRequested\":\"false\",\"Secure\":\"false\"}"));

    server->clearRequests();
    // The flags are priority, exclusive, secure and read receipt, so true, true, false, true
    // becomes Urgent, Private, "Secure":"false" and a requested receipt. The last list of
    // recipients becomes BCC; the empty one before it adds no entry.
    session->sendVoicemail("Flags", true, true, false, true, "", std::make_shared<zyn::Data>(wav), false,
                           {aliceUser.smtpAddress, bobUser.smtpAddress}, {}, {"carol@x"}, error);
    // The server knows no carol.
    ASSERT_TRUE(error);
    // An unknown recipient gives code 23. The server refuses the message only after receiving it,
    // so the body can still be checked.
    EXPECT_EQ(error->getCode(), 23);
    const std::string body = sentBody();
    EXPECT_TRUE(contains(body,
                         "\"Priority\":\"Urgent\",\"Sensitivity\":\"Private\",\"ReadReceiptRequested\":\"true\","
                         "\"Secure\":\"false\"}"));
    EXPECT_TRUE(contains(body, "{\"Recipient\":[{\"Type\":\"TO\",\"Address\":{\"SmtpAddress\":\"" +
                                   aliceUser.smtpAddress + "\"}},{\"Type\":\"TO\",\"Address\":{\"SmtpAddress\":\"" +
                                   bobUser.smtpAddress +
                                   "\"}},{\"Type\":\"BCC\",\"Address\":{\"SmtpAddress\":\"carol@x\"}}]}"));

    server->clearRequests();
    // The error is still set from the refused send, and the request goes out all the same;
    // sendVoicemail() does not stop at an earlier error as searchForAllVoiceMessages() does.
    // Without recipients the array is written empty, not left out.
    session->sendVoicemail("Nobody", false, false, false, false, "", std::make_shared<zyn::Data>(wav), false, {}, {},
                           {}, error);
    EXPECT_TRUE(contains(sentBody(), "{\"Recipient\":[]}"));
}

TEST_F(SessionSendTest, KeepsTheSubjectIntactOnTheServer) {
    // As the service layer hands it over: backslashes doubled.
    const std::string subject = "Say \"hi\" \\\\ there\n\tcaf\xC3\xA9\x01";
    ErrorPtr error;
    send(subject, false, "", std::make_shared<zyn::Data>(wav), error);
    ASSERT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();
    const auto inbox = server->mailbox("bob").inbox;
    ASSERT_EQ(inbox.size(), 1u);
    // The two backslashes in the subject arrive as one, while the quotes, the line break, the tab,
    // the UTF-8 letter and the control byte arrive unchanged. The session thus has to escape those
    // others for JSON but take backslashes as already doubled; doubling them again would deliver
    // two.
    EXPECT_EQ(inbox[0].subject, "Say \"hi\" \\ there\n\tcaf\xC3\xA9\x01");
}

TEST_F(SessionSendTest, SetsTheFlagsOfTheMessage) {
    ErrorPtr error;
    send("flags", false, "", std::make_shared<zyn::Data>(wav), error, {}, true, true, true, true);
    ASSERT_EQ(error, nullptr) << refusals();
    const auto inbox = server->mailbox("bob").inbox;
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].priority, devserver::Priority::Urgent);
    EXPECT_EQ(inbox[0].sensitivity, devserver::Sensitivity::Private);
    EXPECT_TRUE(inbox[0].secure);
    EXPECT_TRUE(inbox[0].readReceiptRequested);
}

// The isFile flag alone decides which source is used. The first case has a valid buffer but an
// empty path and still fails, so sending does not fall back on the buffer. All four cases share
// code 20 and differ in the description, and nothing reaches the server.
TEST_F(SessionSendTest, RefusesToSendWithoutAudio) {
    const std::string missing = directory / "missing.wav";
    struct Case {
        bool isFile;
        std::string path;
        zyn::DataPtr buffer;
        std::string description;
    };
    const Case cases[] = {
        {true, "", std::make_shared<zyn::Data>(wav), "File not specified"},
        {true, missing, {}, "The file doesn't exist at " + missing},
        {false, "", std::make_shared<zyn::Data>(std::string()), "Attachment memmory buffer size is zero"},
        {false, "", {}, "Attachment memmory buffer pointer is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ErrorPtr error;
        send("none", c.isFile, c.path, c.buffer, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 20);
        EXPECT_EQ(error->getDescription(), c.description);
    }
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SessionSendTest, ForwardsWithOrWithoutNewAudio) {
    const std::string id = server->addMessage(
        "alice", devserver::voiceMessage("recorded", {bobUser.displayName, bobUser.smtpAddress, bobUser.extension}));
    ErrorPtr error;
    // A null buffer is allowed here and means that no audio is added; the same arguments make
    // sendVoicemail() fail with code 20.
    session->forwardVoicemail(id, "fwd", false, false, false, false, "", {}, false, {bobUser.smtpAddress}, {}, {},
                              error);
    ASSERT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();
    // Without a path, the buffer is the new audio.
    session->forwardVoicemail(id, "fwd with intro", false, false, false, false, "", std::make_shared<zyn::Data>(wav),
                              true, {bobUser.smtpAddress}, {}, {}, error);
    ASSERT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();

    const auto forwards = requestsTo("/vmrest/messages");
    ASSERT_EQ(forwards.size(), 2u);
    for (const auto& request : forwards) {
        // Forwards go to the path without a trailing slash and name the original in the query,
        // while new messages are posted to "/vmrest/messages/".
        EXPECT_EQ(request.path, "/vmrest/messages");
        EXPECT_EQ(request.query, "messageid=" + id);
    }
    // The name of the audio part shows whether new audio was attached to the forward.
    EXPECT_FALSE(contains(forwards[0].body, "name.wav"));
    EXPECT_TRUE(contains(forwards[1].body, "name.wav"));
    const auto inbox = server->mailbox("bob").inbox;
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].subject, "fwd");
    EXPECT_EQ(inbox[1].subject, "fwd with intro");
}

TEST_F(SessionSendTest, KeepsTheForwardedIdInsideItsQueryValue) {
    ErrorPtr error;
    session->forwardVoicemail("a&b=c#d", "fwd", false, false, false, false, "", {}, false, {bobUser.smtpAddress}, {},
                              {}, error);
    const auto forwards = requestsTo("/vmrest/messages");
    ASSERT_EQ(forwards.size(), 1u);
    // A bare "&" would start another parameter and a bare "#" would end the query, so both are
    // escaped. The "=" may stay, since only the first one separates name and value, and the server
    // reads back the full id.
    EXPECT_EQ(forwards[0].query, "messageid=a%26b=c%23d");
    EXPECT_EQ(forwards[0].parameter("messageid"), "a&b=c#d");
    // The server has no such message.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 5);
}

TEST_F(SessionSendTest, ReportsTheServersReasonForRefusingAMessage) {
    server->rest().addFault(
        "POST", "/vmrest/messages/",
        devserver::Fault::respond(
            400, devserver::VoicemailServer::errorDetails("AUDIO_TRANSCODE_FAILURE", "The audio cannot be read."),
            {{"Content-Type", "application/xml"}}));
    ErrorPtr error;
    send("refused", false, "", std::make_shared<zyn::Data>(wav), error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getCode(), 22);
    // The description joins the server's error code and its text with " : ", so the user of the
    // session sees the reason and not just the status 400.
    EXPECT_EQ(error->getDescription(), "AUDIO_TRANSCODE_FAILURE : The audio cannot be read.");
}

// Both calls are refused by the logout check alone. The send has valid audio, so code 20 cannot
// arise, and the made-up id of the forward never reaches the server, which would otherwise answer
// that it has no such message.
TEST_F(SessionSendTest, SendsNothingAfterLogout) {
    ErrorPtr ignored;
    session->logoutAndReturnError(ignored);
    ErrorPtr sendError;
    send("late", false, "", std::make_shared<zyn::Data>(wav), sendError);
    ErrorPtr forwardError;
    session->forwardVoicemail("x", "late", false, false, false, false, "", {}, false, {bobUser.smtpAddress}, {}, {},
                              forwardError);
    for (const auto& error : {sendError, forwardError}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 15);
        EXPECT_EQ(error->getDescription(), "voicemail in terminate error");
    }
    EXPECT_TRUE(server->rest().requests().empty());
}

}  // namespace
