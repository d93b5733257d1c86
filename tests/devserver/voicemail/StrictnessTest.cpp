#include "VoicemailFixture.h"

namespace vmtest {
namespace {

using VoicemailStrictness = VoicemailServerTest;

TEST_F(VoicemailStrictness, RefusesWrongMethodsTypesAndBodiesAndRecordsWhy) {
    Session alice(*server, "alice", "alice-pw");
    const std::string id = server->addMessage("alice", devserver::voiceMessage("Hi", addressOf(users.bob)));
    const std::string message = "/vmrest/messages/" + id;
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        std::vector<std::string> headers;
        long status;
        std::string reason;
    };
    const Case cases[] = {
        {"GET", "/vmrest/nothing", "", {}, 404, "no resource /vmrest/nothing"},
        {"GET", "/vmrest/mailbox/folders/trash/messages", "", {}, 404, "no folder \"trash\""},
        {"DELETE", "/vmrest/user", "", {}, 405, "DELETE is not allowed on /vmrest/user"},
        {"POST", message, "", {"Content-Type:"}, 400, "Content-Type \"\", expected application/json"},
        {"PUT", message, R"({"Read":"true")", {"Content-Type: application/json"}, 400, "the body is not a JSON object"},
        {"PUT",
         message,
         R"({"Read":true})",
         {"Content-Type: application/json"},
         400,
         "message update: member \"Read\" is not a string"},
        {"PUT",
         message,
         R"({"Read":"yes"})",
         {"Content-Type: application/json"},
         400,
         "Read is \"yes\", not \"true\" or \"false\""},
        {"PUT",
         message,
         R"({"Subject":"new"})",
         {"Content-Type: application/json"},
         400,
         "message update: unknown member \"Subject\""},
        {"PUT", message, "", {"Content-Type: application/json"}, 400, "an empty body where a JSON object is expected"},
        {"DELETE", message, "x", {}, 400, "DELETE with a body of 1 bytes"},
        {"POST",
         message + "?method=restore",
         "",
         {"Content-Type: application/json"},
         400,
         "POST to a message needs method=undelete"},
        {"POST",
         "/vmrest/mailbox?method=requestnotification",
         "",
         {"Content-Type: application/json"},
         400,
         "Content-Type \"application/json\", expected application/xml"},
        {"POST",
         "/vmrest/mailbox/folders/inbox/messages?method=empty",
         "",
         {"Content-Type: application/json"},
         400,
         "only the deleted folder can be emptied, with method=empty"},
        // An undelete sent with the wrong method must not pass for a read, nor for a delete.
        {"GET", message + "?method=undelete", "", {}, 400, "GET /vmrest/messages/"},
        {"DELETE", message + "?method=undelete", "", {}, 400, "DELETE /vmrest/messages/"},
        // The user name and password go with the version check only.
        {"GET", "/vmrest/user", "", {"Authorization: Basic YWxpY2U6YWxpY2UtcHc="}, 400, "basic credentials on"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.method) + " " + test.path);
        server->clearRefusals();
        const Reply reply = alice.client.request(test.method, alice.url(test.path), test.body, test.headers);
        EXPECT_EQ(reply.status, test.status);
        const auto refusals = server->refusals();
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].server, "rest");
        EXPECT_EQ(refusals[0].status, test.status);
        EXPECT_TRUE(refusals[0].reason.starts_with(test.reason)) << refusals[0].reason;
        if (test.status == 405) {
            EXPECT_EQ(reply.all("Allow"), (std::vector<std::string>{"GET, PUT"}));
        }
    }
    // Nothing changed.
    const auto box = server->mailbox("alice");
    ASSERT_EQ(box.inbox.size(), 1u);
    EXPECT_FALSE(box.inbox[0].read);
}

TEST_F(VoicemailStrictness, AnswersFaultsInsteadOfItsOwnAnswers) {
    Session alice(*server, "alice", "alice-pw");
    server->rest().addFault("GET", "/vmrest/mailbox",
                            devserver::Fault::respond(500, devserver::VoicemailServer::errorDetails(
                                                               "MESSAGE_ERROR", "broken", "PASSWORD_EXPIRED")));
    const Reply faulted = alice.get("/vmrest/mailbox");
    EXPECT_EQ(faulted.status, 500);
    EXPECT_EQ(first(faulted.body, "/ErrorDetails/errors/DetailCode"), "PASSWORD_EXPIRED");
    EXPECT_EQ(alice.get("/vmrest/mailbox").status, 200);
    EXPECT_TRUE(server->refusals().empty());
}

}  // namespace
}  // namespace vmtest
