/*
 * Runs the console host against a loopback server on which alice has a token, and checks what the
 * token does at each end: the result that sign-in reports, the requests that reach the server and
 * the server's own answers. The fixture adds the user before a test starts the host, and
 * startWithToken then passes the environment that a case needs. The last test runs both sides as
 * separate programs and wires them together through the devserver's ready file.
 */
#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "HostFixture.h"

// Single sign-on at the console: VOICEMAIL_OAUTH_TOKEN hands the module a token as the client's sign-in would, and
// a user under single sign-on carries it on every request in the password's place.
namespace hosttest {
namespace {

constexpr const char* kToken = "alice-sso-token";

// The status of a GET of that URL with those header lines, trusting the server's authority.
long statusOf(const std::string& url, const std::string& caFile, const std::vector<std::string>& headers) {
    // libcurl keeps the pointer to the header list and does not copy the lines into the handle, so
    // the list has to live through curl_easy_perform. Declared after the handle, it is freed
    // before it, when no transfer can still read it.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    curl_slist* list = nullptr;
    for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, curl_slist_free_all);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list);
    // Swallows the body: returning size * count tells libcurl that the whole block was taken, and
    // a smaller number would end the transfer with a write error. The plus turns the lambda into a
    // plain function pointer, which a variadic call such as curl_easy_setopt needs.
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    // Stays 0 when the transfer fails, so a server that cannot be reached is not mistaken for a
    // 401 or a 200.
    long status = 0;
    if (curl_easy_perform(easy.get()) == CURLE_OK) curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

class HostSingleSignOn : public HostFixture {
protected:
    // alice under single sign-on alone: the token in her password's place.
    HostSingleSignOn() { server.addUser({.alias = "alice", .oauthToken = kToken, .displayName = "Alice Archer"}); }

    void startWithToken(const std::map<std::string, std::string>& environment) {
        startHost({"--set", "SSO_VVM_Mailstore_Server_0=vm.test"}, true, environment);
    }
};

TEST_F(HostSingleSignOn, SignsInWithTheTokenAndCarriesItOnEveryRequest) {
    auto voicemail = message("m1", "Under single sign-on", 1);
    // Copied before the message goes to the server, to be compared byte for byte with the file
    // that the audio command writes.
    const std::string wav = voicemail.attachments.back().data;
    server.addMessage("alice", voicemail);
    ASSERT_NO_FATAL_FAILURE(startWithToken({{"VOICEMAIL_OAUTH_TOKEN", kToken}}));

    const Json list = command("list");
    const json_t* voicemails = json_object_get(list.get(), "Voicemails");
    ASSERT_EQ(json_array_size(voicemails), 1u) << transcript();
    EXPECT_EQ(textOf(json_array_get(voicemails, 0), "UniqueIdentifier"), "m1");
    const std::string file = directory / "m1.wav";
    EXPECT_TRUE(flagOf(command("audio 1 " + file).get(), "ok")) << transcript();
    EXPECT_EQ(test::readFile(file), wav);
    EXPECT_TRUE(flagOf(command("quit").get(), "ok"));
    EXPECT_EQ(host->waitForExit(), 0) << transcript();

    const auto rest = server.rest().requests();
    ASSERT_FALSE(rest.empty());
    for (const auto& request : rest) EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
    // Nor does the notification channel carry credentials of any kind.
    for (auto* channel : {&server.cometdSecure(), &server.cometdPlain()})
        for (const auto& request : channel->requests()) EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_TRUE(server.refusals().empty());

    // The server takes the session's cookies only with the token, so a request that dropped it would have failed.
    const auto signedIn = std::find_if(rest.rbegin(), rest.rend(), [](const devserver::HttpRequest& request) {
        return request.header("Cookie").find("REQUEST_TOKEN_KEY") != std::string::npos;
    });
    // The search runs from the newest request backwards, so the cookies tried below are the last
    // ones the session sent.
    ASSERT_NE(signedIn, rest.rend());
    const std::string cookies = "Cookie: " + signedIn->header("Cookie");
    const std::string user = server.restUrl() + "/vmrest/user";
    // Both calls send the same cookies and differ in the Authorization line alone, which pins the
    // 401 on the missing token.
    EXPECT_EQ(statusOf(user, server.caFile(), {cookies}), 401);
    EXPECT_EQ(statusOf(user, server.caFile(), {cookies, std::string("Authorization: Bearer ") + kToken}), 200);
}

TEST_F(HostSingleSignOn, HandsOverTheTokenVerifiedUntilItExpires) {
    const auto now = static_cast<long long>(std::time(nullptr));
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        int result;
        bool asksTheServer;
    };
    const std::vector<Case> cases{
        {"for an hour", {{"VOICEMAIL_OAUTH_TOKEN", kToken}}, 0, true},
        {"until the time given",
         {{"VOICEMAIL_OAUTH_TOKEN", kToken}, {"VOICEMAIL_OAUTH_TOKEN_EXPIRES", std::to_string(now + 600)}},
         0,
         true},
        // The module refuses an expired token itself.
        {"expired",
         {{"VOICEMAIL_OAUTH_TOKEN", kToken}, {"VOICEMAIL_OAUTH_TOKEN_EXPIRES", std::to_string(now - 60)}},
         17,
         false},
        {"not the user's", {{"VOICEMAIL_OAUTH_TOKEN", "someone-else"}}, 31, true},
    };
    for (const auto& [name, environment, result, asksTheServer] : cases) {
        SCOPED_TRACE(name);
        // The server lives through all the cases; requests left from the one before would make the
        // emptiness check at the end fail for the expired token.
        server.clearRequests();
        ASSERT_NO_FATAL_FAILURE(startWithToken(environment));
        EXPECT_EQ(numberOf(signInOutcome().get(), "value"), result) << transcript();
        EXPECT_TRUE(flagOf(command("quit").get(), "ok"));
        EXPECT_EQ(host->waitForExit(), 0) << transcript();
        EXPECT_EQ(server.rest().requests().empty(), !asksTheServer);
    }

    HostProcess bad(hostProgram(), {"--user", "alice"},
                    {{"VOICEMAIL_OAUTH_TOKEN", kToken}, {"VOICEMAIL_OAUTH_TOKEN_EXPIRES", "in an hour"}});
    EXPECT_EQ(bad.waitForExit(), 2) << bad.transcript();
    EXPECT_NE(bad.errorOutput().find("VOICEMAIL_OAUTH_TOKEN_EXPIRES"), std::string::npos) << bad.transcript();
}

// voicemail-devserver --token puts a demo user under single sign-on; its ready file tells the token.
TEST(HostWithTheDevserver, SignsInWithTheTokenThatTheServerWasGiven) {
    test::TempDir directory;
    const std::string ready = directory / "ready";
    HostProcess server(devserverProgram(),
                       {"--data", directory.path(), "--token", "alice:tool-token", "--ready-file", ready});
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(ready); })) << server.transcript();
    std::map<std::string, std::string> values;
    std::ifstream file(ready);
    for (std::string line; std::getline(file, line);) {
        // Splits at the first equals sign, so a value may hold more of them:
        // TOKEN_alice=tool-token is cut at index 11 into TOKEN_alice and tool-token. A line
        // without the sign becomes both key and value, because npos + 1 wraps to 0.
        const auto equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(values["TOKEN_alice"], "tool-token");
    EXPECT_EQ(values.count("PASSWORD_alice"), 0u);

    // Each call starts a host of its own, with the ports 443, 7443 and 7080 mapped to those that
    // the server wrote to its ready file; both calls share the data directory.
    const auto signIn = [&](const std::map<std::string, std::string>& environment, long long expected) {
        HostProcess host(hostProgram(),
                         {"--user", "alice", "--set", "SSO_VVM_Mailstore_Server_0=" + values["NAME"], "--set",
                          "VVM_Mailstore_Server_0=" + values["NAME"], "--ca-file", values["CA_FILE"], "--resolve",
                          values["NAME"] + "=" + values["ADDRESS"], "--port", "443=" + values["REST_PORT"], "--port",
                          "7443=" + values["COMETD_PORT"], "--port", "7080=" + values["COMETD_PLAIN_PORT"],
                          "--data-dir", directory / "client", "--json"},
                         environment);
        // Matches neither an expected result nor the skipped -1, so a host that reports no outcome
        // fails the comparison below.
        long long result = -2;
        host.lineWhere([&](const std::string& line) {
            const Json event = parseLine(line);
            // A RegisterResult of -1 does not end the wait; the first one with another value does.
            if (textOf(event.get(), "event") != "RegisterResult" || numberOf(event.get(), "value") == -1) return false;
            result = numberOf(event.get(), "value");
            return true;
        });
        EXPECT_EQ(result, expected) << host.transcript();
        host.send("quit");
        EXPECT_EQ(host.waitForExit(), 0) << host.transcript();
    };
    signIn({{"VOICEMAIL_OAUTH_TOKEN", "tool-token"}}, 0);
    // The demo password is gone with the token in its place.
    signIn({{"VOICEMAIL_PASSWORD", "alice-secret"}}, 4);

    server.signal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0) << server.transcript();
}

}  // namespace
}  // namespace hosttest
