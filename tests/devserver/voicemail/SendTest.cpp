#include "VoicemailFixture.h"

namespace vmtest {
namespace {

class VoicemailSend : public VoicemailServerTest {
protected:
    static std::string description(const std::string& subject, const std::string& priority = "Normal") {
        return R"({"Subject":")" + subject + R"(","ArrivalTime":"0","FromSub":"true","Priority":")" + priority +
               R"(","Sensitivity":"Private","ReadReceiptRequested":"true","Secure":"false"})";
    }
    static std::string recipient(const char* type, const std::string& smtp) {
        return std::string(R"({"Type":")") + type + R"(","Address":{"SmtpAddress":")" + smtp + "\"}}";
    }
    static std::vector<FormPart> parts(const std::string& message, const std::string& recipients,
                                       const std::string& audio) {
        std::vector<FormPart> out{{"name", "application/json", message},
                                  {"name", "application/json", R"({"Recipient":[)" + recipients + "]}"}};
        if (!audio.empty()) out.push_back({"name.wav", "audio/wav", audio});
        return out;
    }
    const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(750));
};

TEST_F(VoicemailSend, DeliversToEachRecipientAndKeepsACopyInTheSentFolder) {
    Session alice(*server, "alice", "alice-pw");
    const Reply reply =
        alice.client.form(alice.url("/vmrest/messages/"),
                          parts(description("Quarterly \\\"numbers\\\"", "Urgent"),
                                recipient("TO", users.bob.smtpAddress) + "," + recipient("BCC", "CAROL@vm.test") + "," +
                                    recipient("CC", users.bob.smtpAddress),
                                wav));
    ASSERT_EQ(reply.status, 202) << refusalReasons();

    const auto bobs = server->mailbox("bob");
    ASSERT_EQ(bobs.inbox.size(), 1u);  // named twice, delivered once
    const auto& received = bobs.inbox[0];
    EXPECT_EQ(received.subject, "Quarterly \"numbers\"");
    EXPECT_EQ(received.priority, devserver::Priority::Urgent);
    EXPECT_EQ(received.sensitivity, devserver::Sensitivity::Private);
    EXPECT_TRUE(received.readReceiptRequested);
    EXPECT_FALSE(received.read);
    EXPECT_TRUE(received.fromSubscriber);
    EXPECT_EQ(received.from.smtpAddress, users.alice.smtpAddress);
    EXPECT_EQ(received.callerNumber, users.alice.extension);
    EXPECT_EQ(received.durationMs, 750);
    ASSERT_EQ(received.attachments.size(), 1u);
    EXPECT_EQ(received.attachments[0].data, wav);
    // The blind copy is seen only by its recipient.
    ASSERT_EQ(received.recipients.size(), 2u);
    EXPECT_EQ(received.recipients[0].type, "TO");
    EXPECT_EQ(received.recipients[1].type, "CC");
    const auto carols = server->mailbox("carol");
    ASSERT_EQ(carols.inbox.size(), 1u);
    ASSERT_EQ(carols.inbox[0].recipients.size(), 3u);
    EXPECT_EQ(carols.inbox[0].recipients[2].type, "BCC");
    EXPECT_EQ(carols.inbox[0].recipients[2].address.smtpAddress, users.carol.smtpAddress);

    const auto alices = server->mailbox("alice");
    ASSERT_EQ(alices.sent.size(), 1u);
    EXPECT_TRUE(alices.sent[0].read);
    EXPECT_EQ(alices.sent[0].recipients.size(), 3u);
    EXPECT_NE(alices.sent[0].id, received.id);

    // Each recipient hears of its new message; the sender's sent copy is not announced.
    std::vector<std::string> announced;
    for (const auto& event : server->events()) announced.push_back(event.alias + " " + event.type);
    EXPECT_EQ(announced, (std::vector<std::string>{"bob NEW_MESSAGE", "carol NEW_MESSAGE"}));

    const Reply fetched = Session(*server, "bob", "bob-pw").get("/vmrest/messages/" + received.id);
    EXPECT_EQ(xpath(fetched.body, "/Message/Recipients/Recipient/Address/SmtpAddress"),
              (std::vector<std::string>{users.bob.smtpAddress, users.bob.smtpAddress}));
}

TEST_F(VoicemailSend, ForwardsWithTheOriginalAudioAfterAnyNewIntroduction) {
    Session alice(*server, "alice", "alice-pw");
    const auto original = devserver::voiceMessage("Original", addressOf(users.carol));
    const std::string id = server->addMessage("alice", original);

    ASSERT_EQ(alice.client
                  .form(alice.url("/vmrest/messages?messageid=" + id),
                        parts(description("FW: Original"), recipient("TO", users.bob.smtpAddress), {}))
                  .status,
              202)
        << refusalReasons();
    ASSERT_EQ(alice.client
                  .form(alice.url("/vmrest/messages?messageid=" + id),
                        parts(description("FW: with intro"), recipient("TO", users.bob.smtpAddress), wav))
                  .status,
              202);

    const auto bobs = server->mailbox("bob");
    ASSERT_EQ(bobs.inbox.size(), 2u);
    ASSERT_EQ(bobs.inbox[0].attachments.size(), 1u);
    EXPECT_EQ(bobs.inbox[0].attachments[0].data, original.attachments[0].data);
    ASSERT_EQ(bobs.inbox[1].attachments.size(), 2u);
    EXPECT_EQ(bobs.inbox[1].attachments[0].data, wav);
    EXPECT_EQ(bobs.inbox[1].durationMs, 750 + 2000);
    EXPECT_EQ(server->mailbox("alice").inbox.size(), 1u);  // the original stays

    EXPECT_EQ(alice.client
                  .form(alice.url("/vmrest/messages?messageid=0:unknown"),
                        parts(description("FW"), recipient("TO", users.bob.smtpAddress), {}))
                  .status,
              404);
}

TEST_F(VoicemailSend, RefusesMessagesThatItCannotDeliver) {
    Session alice(*server, "alice", "alice-pw");
    const std::string url = alice.url("/vmrest/messages/");
    const std::string to = recipient("TO", users.bob.smtpAddress);
    struct Case {
        const char* name;
        std::vector<FormPart> parts;
        const char* code;  // of the error details; empty: none
    };
    auto renamed = parts(description("x"), to, wav);
    renamed[2].name = "audio";
    auto retyped = parts(description("x"), to, wav);
    retyped[0].contentType = "text/plain";
    const Case cases[] = {
        {"no audio", parts(description("x"), to, {}), ""},
        {"audio part named otherwise", renamed, ""},
        {"message part not JSON typed", retyped, ""},
        {"unknown recipient", parts(description("x"), recipient("TO", "nobody@vm.test"), wav), "MESSAGE_ERROR"},
        {"no recipients", parts(description("x"), "", wav), "MESSAGE_ERROR"},
        {"recipient type", parts(description("x"), recipient("FROM", users.bob.smtpAddress), wav), ""},
        {"priority", parts(description("x", "High"), to, wav), ""},
        {"unknown member", parts(R"({"Subject":"x","Colour":"red"})", to, wav), ""},
        {"missing member", parts(R"({"Subject":"x","ArrivalTime":"0","FromSub":"true"})", to, wav), ""},
        {"not WAV", parts(description("x"), to, "MP3 bytes"), "UNSUPPORTED_AUDIO_FORMAT"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Reply reply = alice.client.form(url, test.parts);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(first(reply.body, "/ErrorDetails/errors/code"), *test.code ? test.code : "<none>");
    }
    EXPECT_TRUE(server->mailbox("bob").inbox.empty());
    EXPECT_TRUE(server->mailbox("alice").sent.empty());
    EXPECT_EQ(server->refusals().size(), std::size(cases));
}

TEST_F(VoicemailSend, ParsesMultipartBodiesByTheRulesAndNamesWhatIsWrong) {
    Session alice(*server, "alice", "alice-pw");
    const std::string message = description("Hand made");
    const std::string recipients = R"({"Recipient":[)" + recipient("TO", users.bob.smtpAddress) + "]}";
    auto part = [](const std::string& disposition, const std::string& type, const std::string& data) {
        return "Content-Disposition: form-data; " + disposition + "\r\nContent-Type: " + type + "\r\n\r\n" + data;
    };
    const std::string good = "preamble\r\n--b0und\r\n" + part("name=\"name\"", "application/json", message) +
                             "\r\n--b0und\r\n" + part("name=\"name\"", "application/json", recipients) +
                             "\r\n--b0und\r\n" + part("name=\"name.wav\"; filename=\"a.wav\"", "audio/wav", wav) +
                             "\r\n--b0und--\r\n";
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        long status;
        const char* reason;
    };
    const Case cases[] = {
        {"quoted boundary and a preamble", "multipart/form-data; boundary=\"b0und\"", good, 202, ""},
        {"no boundary parameter", "multipart/form-data", good, 400, "multipart: the boundary is missing"},
        {"not closed", "multipart/form-data; boundary=b0und", good.substr(0, good.size() - 12), 400,
         "multipart: part 3 is not closed by the boundary"},
        {"no disposition", "multipart/form-data; boundary=b0und",
         "--b0und\r\nContent-Type: application/json\r\n\r\n{}\r\n--b0und--", 400,
         "multipart: part 1 has no Content-Disposition"},
        {"form urlencoded", "application/x-www-form-urlencoded", "a=b", 400, "Content-Type"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server->clearRefusals();
        const Reply reply = alice.client.request("POST", alice.url("/vmrest/messages/"), test.body,
                                                 {"Content-Type: " + test.contentType});
        EXPECT_EQ(reply.status, test.status);
        if (test.status != 202) {
            ASSERT_EQ(server->refusals().size(), 1u);
            EXPECT_TRUE(server->refusals()[0].reason.starts_with(test.reason)) << server->refusals()[0].reason;
        }
    }
    ASSERT_EQ(server->mailbox("bob").inbox.size(), 1u);
    EXPECT_EQ(server->mailbox("bob").inbox[0].attachments.at(0).data, wav);
}

}  // namespace
}  // namespace vmtest
