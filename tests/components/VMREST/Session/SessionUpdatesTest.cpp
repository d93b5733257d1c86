#include <gtest/gtest.h>

#include <functional>

#include "VMREST/VMRESTSession.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// The mailbox updates and the uploads against the loopback server.
namespace {

using zyn::ErrorPtr;

class SessionUpdatesTest : public test::VoicemailSessionTest {
protected:
    void SetUp() override {
        VoicemailSessionTest::SetUp();
        session = signedInSession();
        messageId = server->addMessage(
            "alice", devserver::voiceMessage("one", {bobUser.displayName, bobUser.smtpAddress, bobUser.extension}));
        server->clearRequests();
    }

    const devserver::Message& stored() {
        snapshot = server->mailbox("alice");
        const auto* message = snapshot.find(messageId);
        if (!message) throw std::runtime_error("the message is gone");
        return *message;
    }

    // The one request that the server received since the last look.
    devserver::HttpRequest onlyRequest() {
        const auto requests = server->rest().requests();
        server->clearRequests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? devserver::HttpRequest{} : requests.back();
    }

    std::string wavFile(const std::string& name, const std::string& content) {
        const std::string path = directory / name;
        test::writeFile(path, content);
        return path;
    }

    std::shared_ptr<zyn::VMRESTSession> session;
    std::string messageId;
    devserver::MailboxSnapshot snapshot;
};

TEST_F(SessionUpdatesTest, ChangesAMessageAsEachRequestSays) {
    struct Case {
        const char* name;
        std::function<void(ErrorPtr&)> update;
        const char* method;
        const char* query;
        const char* body;
        const char* contentType;
        std::function<bool(const devserver::Message&)> holds;
    };
    const Case cases[] = {
        {"read", [&](ErrorPtr& e) { session->readVoicemail(messageId, true, e); }, "PUT", "", "{\"Read\":\"true\"}",
         "application/json", [](const devserver::Message& m) { return m.read; }},
        {"unread", [&](ErrorPtr& e) { session->readVoicemail(messageId, false, e); }, "PUT", "", "{\"Read\":\"false\"}",
         "application/json", [](const devserver::Message& m) { return !m.read; }},
        {"urgent", [&](ErrorPtr& e) { session->urgentVoicemail(messageId, true, e); }, "PUT", "",
         "{\"Priority\":\"Urgent\"}", "application/json",
         [](const devserver::Message& m) { return m.priority == devserver::Priority::Urgent; }},
        {"normal", [&](ErrorPtr& e) { session->urgentVoicemail(messageId, false, e); }, "PUT", "",
         "{\"Priority\":\"Normal\"}", "application/json",
         [](const devserver::Message& m) { return m.priority == devserver::Priority::Normal; }},
        {"delete", [&](ErrorPtr& e) { session->deleteVoicemail(messageId, true, e); }, "DELETE", "", "", "",
         [](const devserver::Message& m) { return m.folder == devserver::Folder::Deleted; }},
        {"undelete", [&](ErrorPtr& e) { session->deleteVoicemail(messageId, false, e); }, "POST", "method=undelete", "",
         "application/json", [](const devserver::Message& m) { return m.folder == devserver::Folder::Inbox; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        c.update(error);
        EXPECT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, "/vmrest/messages/" + messageId);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"), c.contentType);
        EXPECT_TRUE(c.holds(stored()));
    }
}

TEST_F(SessionUpdatesTest, EmptiesTheDeletedFolder) {
    ErrorPtr error;
    session->deleteVoicemail(messageId, true, error);
    server->clearRequests();
    session->expungeMessages(error);
    EXPECT_EQ(error, nullptr);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method + " " + request.path + "?" + request.query,
              "POST /vmrest/mailbox/folders/deleted/messages?method=empty");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_TRUE(server->mailbox("alice").deleted.empty());
}

TEST_F(SessionUpdatesTest, MarksABroadcastMessageHeard) {
    const std::string objectId = server->addBroadcast({});
    ErrorPtr error;
    session->markBroadcastMessageAsHeard(objectId, error);
    EXPECT_EQ(error, nullptr);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/vmrest/mailbox/broadcastmessages/" + objectId);
    EXPECT_EQ(request.query, "read");
    EXPECT_EQ(server->mailbox("alice").heardBroadcasts, std::vector<std::string>{objectId});
}

TEST_F(SessionUpdatesTest, SwitchesTheAlternateGreetingOnUntilADateAndOff) {
    const std::pair<zyn::VoicemailDate, const char*> dates[] = {
        {{2099, 12, 31, 23, 59, 59, 500}, "2099-12-31 23:59:59.500"},
        {{2099, 2, 1, 8, 5, 3, 0}, "2099-2-1 8:5:3.0"},
    };
    for (const auto& [date, text] : dates) {
        ErrorPtr error;
        session->enableAlternateGreeting(std::make_shared<zyn::VoicemailDate>(date), error);
        EXPECT_EQ(error, nullptr) << refusals();
        const auto request = onlyRequest();
        EXPECT_EQ(request.method + " " + request.path, "PUT /vmrest/user/greetings/Alternate");
        EXPECT_EQ(request.body, std::string("{\"TimeExpires\":\"") + text + "\"}");
        EXPECT_EQ(server->mailbox("alice").alternateGreetingExpires, text);
        EXPECT_TRUE(session->getIsAlternateGreetingEnabled(error));
        server->clearRequests();
    }
    ErrorPtr error;
    session->disableAlternateGreeting(error);
    EXPECT_EQ(onlyRequest().body, "{\"TimeExpires\":\"1972-01-01 00:00:00.0\"}");
    EXPECT_FALSE(session->getIsAlternateGreetingEnabled(error));
    EXPECT_EQ(error, nullptr);

    server->clearRequests();
    session->enableAlternateGreeting(nullptr, error);
    ASSERT_TRUE(error);
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SessionUpdatesTest, UploadsGreetingsAndTheRecordedName) {
    struct Case {
        const char* name;
        std::function<void(const std::string&, ErrorPtr&)> upload;
        std::function<zyn::DataPtr(ErrorPtr&)> read;
        const char* path;
    };
    const Case cases[] = {
        {"standard", [&](const std::string& p, ErrorPtr& e) { session->setStandardGreeting(p, e); },
         [&](ErrorPtr& e) { return session->getStandardGreeting(e); },
         "/vmrest/user/greetings/Standard/greetingstreamfiles/1033"},
        {"alternate", [&](const std::string& p, ErrorPtr& e) { session->setAlternateGreeting(p, e); },
         [&](ErrorPtr& e) { return session->getAlternateGreeting(e); },
         "/vmrest/user/greetings/Alternate/greetingstreamfiles/1033"},
        {"recorded name", [&](const std::string& p, ErrorPtr& e) { session->setRecordedName(p, e); },
         [&](ErrorPtr& e) { return session->getRecordedName(e); }, "/vmrest/user/voicename"},
    };
    int tone = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(500), tone += 100);
        ErrorPtr error;
        c.upload(wavFile(std::string(c.name) + ".wav", wav), error);
        EXPECT_EQ(error, nullptr) << refusals();
        const auto request = onlyRequest();
        EXPECT_EQ(request.method + " " + request.path, std::string("PUT ") + c.path);
        EXPECT_EQ(request.header("Content-Type"), "audio/wav");
        EXPECT_TRUE(request.body == wav);
        const auto audio = c.read(error);
        EXPECT_EQ(error, nullptr);
        EXPECT_TRUE(audio->view() == wav);
        server->clearRequests();
    }
}

TEST_F(SessionUpdatesTest, RefusesToUploadAFileThatIsNotThere) {
    test::LogCapture log;
    const std::string missing = directory / "missing.wav";
    const std::pair<std::string, std::string> cases[] = {
        {"", "File not specified"},
        {missing, "The file doesn't exist at " + missing},
    };
    for (const auto& [path, description] : cases) {
        ErrorPtr error;
        session->setStandardGreeting(path, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 20);
        EXPECT_EQ(error->getDescription(), description);
    }
    EXPECT_EQ(log.count("The file doesn't exist " + missing), 1);
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SessionUpdatesTest, ReportsTheServersReasonForRefusingAnUpload) {
    ErrorPtr error;
    session->setRecordedName(wavFile("noise.wav", "not a wav file at all"), error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
    EXPECT_EQ(error->getCode(), 21);
    EXPECT_EQ(error->getDescription(), "UNSUPPORTED_AUDIO_FORMAT : The audio is not WAV.");
}

TEST_F(SessionUpdatesTest, KeepsAnIdInsideItsPathSegment) {
    ErrorPtr error;
    session->readVoicemail("x/../../user", true, error);
    EXPECT_EQ(onlyRequest().path, "/vmrest/messages/x%2F..%2F..%2Fuser");
    for (const char* id : {"..", "."}) {
        error.reset();
        session->deleteVoicemail(id, true, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 16);
        error.reset();
        session->markBroadcastMessageAsHeard(id, error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getCode(), 16);
    }
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SessionUpdatesTest, AfterLogoutSendsOnlyWhatHasNoStopCheck) {
    const std::string wav = wavFile("tone.wav", devserver::makeToneWav(std::chrono::milliseconds(200)));
    const std::string objectId = server->addBroadcast({});
    struct Case {
        const char* name;
        std::function<void(ErrorPtr&)> update;
        bool sends;
    };
    const Case cases[] = {
        {"delete", [&](ErrorPtr& e) { session->deleteVoicemail(messageId, true, e); }, false},
        {"undelete", [&](ErrorPtr& e) { session->deleteVoicemail(messageId, false, e); }, false},
        {"read", [&](ErrorPtr& e) { session->readVoicemail(messageId, true, e); }, false},
        {"expunge", [&](ErrorPtr& e) { session->expungeMessages(e); }, false},
        {"urgent", [&](ErrorPtr& e) { session->urgentVoicemail(messageId, true, e); }, true},
        {"heard", [&](ErrorPtr& e) { session->markBroadcastMessageAsHeard(objectId, e); }, true},
        {"enable greeting",
         [&](ErrorPtr& e) {
             session->enableAlternateGreeting(std::make_shared<zyn::VoicemailDate>(2099, 1, 1, 0, 0, 0, 0), e);
         },
         true},
        {"disable greeting", [&](ErrorPtr& e) { session->disableAlternateGreeting(e); }, true},
        {"standard", [&](ErrorPtr& e) { session->setStandardGreeting(wav, e); }, true},
        {"alternate", [&](ErrorPtr& e) { session->setAlternateGreeting(wav, e); }, true},
        {"recorded name", [&](ErrorPtr& e) { session->setRecordedName(wav, e); }, true},
    };
    ErrorPtr ignored;
    session->logoutAndReturnError(ignored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        ErrorPtr error;
        c.update(error);
        EXPECT_EQ(server->rest().requests().size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_EQ(error, nullptr) << error->getDescription();
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->getCode(), 15);
            EXPECT_EQ(error->getDescription(), "voicemail in terminate error");
        }
    }
}

}  // namespace
