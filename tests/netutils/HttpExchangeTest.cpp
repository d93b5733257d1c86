/*
 * Runs whole HTTP exchanges between the client under test and a loopback server, then compares
 * what the client reports with what the server recorded. A test usually starts a server, gives it
 * a handler or a fault for a path, builds a Request on base() and passes it to execute. Tests
 * about remembered cookies or a reused Request hold one client over several calls instead. A URL
 * is put together when the Request is made, so the server has to be started first. Tests of
 * refused input also check that nothing reached the server, and the parameterised suites run one
 * body over a table of cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "NetTestSupport.h"
#include "netutils/NetControl.h"
#include "support/LogCapture.h"

namespace {

using nettest::execute;
using nettest::RecordingListener;
using zyn::http::AuthenticationType;
using zyn::http::HttpClientResult;
using zyn::http::Method;
using zyn::http::Request;

class HttpExchangeTest : public nettest::ServerTest {
protected:
    // The path is appended to base() as it stands, so it has to begin with a slash and may carry a
    // query, as in "/vmrest/user?pin=1".
    std::shared_ptr<Request> request(const std::string& path) { return std::make_shared<Request>(base() + path); }
};

// One exchange. The body and content type serve twice, as what the request is given and as what
// the server must have received; wireMethod is the spelling expected on the wire.
struct MethodCase {
    Method method;
    const char* body;
    const char* contentType;  // empty: no header given
    const char* wireMethod;
};

class MethodsAndBodies : public HttpExchangeTest, public testing::WithParamInterface<MethodCase> {};

TEST_P(MethodsAndBodies, SendsMethodHeadersAndBodyAsGiven) {
    const MethodCase& given = GetParam();
    auto& server = startServer(false);
    // The two answer headers share a name but for its case. Looking up "X-ANSWER" has to give
    // "last", which shows that case is ignored and that the later of two equal names wins.
    server.setHandler([](const devserver::HttpRequest&, devserver::HttpResponse& response) {
        response.set(201, "answered", "text/plain");
        response.headers.emplace_back("X-Answer", "first");
        response.headers.emplace_back("x-answer", "last");
    });

    // The query must arrive unchanged and apart from the path: the server records
    // "/vmrest/messages" and "count=2&secret=s3".
    auto sent = request("/vmrest/messages?count=2&secret=s3");
    auto& options = sent->getOptions();
    options.method = given.method;
    options.body = zyn::SecureString(given.body);
    // The list is held by a shared pointer, so one has to be put in place before a header can be
    // added.
    options.headers = std::make_shared<zyn::http::HeaderList>();
    options.headers->emplace_back("X-Client", "voicemail");
    // Cases without a type leave the header out altogether. The check on the wire then proves that
    // the client adds no type of its own, even for the body "plain".
    if (*given.contentType) options.headers->emplace_back("Content-Type", given.contentType);
    auto listener = std::make_shared<RecordingListener>();
    sent->setListener(listener);

    const auto outcome = execute(sent);
    ASSERT_EQ(outcome.result, HttpClientResult::Success);
    EXPECT_EQ(outcome.response.getStatus(), 201);
    EXPECT_EQ(outcome.response.getBody(), "answered");
    EXPECT_EQ(outcome.response.getHeader("X-ANSWER"), "last");
    // An absent header reads as an empty string, so a value alone cannot tell absent from empty.
    // That is why the checks on the wire also use hasHeader.
    EXPECT_EQ(outcome.response.getHeader("Absent"), "");
    EXPECT_EQ(outcome.response.getServerAddress().getAddress(), "127.0.0.1");
    // Comparing the whole vector demands exactly one end: a second notification, even with the
    // same result, would fail the test.
    EXPECT_EQ(listener->ends(), std::vector{HttpClientResult::Success});
    EXPECT_EQ(listener->response().getBody(), "answered");

    const auto received = server.requests();
    // Stops here if the count is wrong, because front() on an empty vector is undefined.
    ASSERT_EQ(received.size(), 1u);
    const auto& wire = received.front();
    EXPECT_EQ(wire.method, given.wireMethod);
    EXPECT_EQ(wire.path, "/vmrest/messages");
    EXPECT_EQ(wire.query, "count=2&secret=s3");
    EXPECT_EQ(wire.body, given.body);
    EXPECT_EQ(wire.header("X-Client"), "voicemail");
    EXPECT_EQ(wire.header("Content-Type"), given.contentType);
    EXPECT_EQ(wire.hasHeader("Content-Type"), *given.contentType != '\0');
    // The request asked for none of these three, so their presence would mean that the client
    // added them by itself.
    EXPECT_FALSE(wire.hasHeader("Expect"));
    EXPECT_FALSE(wire.hasHeader("Authorization"));
    EXPECT_FALSE(wire.hasHeader("Cookie"));
}

// Besides the usual pairs, the table holds a POST body without a type and a PUT without a body,
// which must still go out as PUT with an empty body.
INSTANTIATE_TEST_SUITE_P(Methods, MethodsAndBodies,
                         testing::Values(MethodCase{Method::Get, "", "", "GET"},
                                         MethodCase{Method::Post, "<a/>", "application/xml", "POST"},
                                         MethodCase{Method::Post, "plain", "", "POST"},
                                         MethodCase{Method::Put, "{\"x\":1}", "application/json", "PUT"},
                                         MethodCase{Method::Put, "", "", "PUT"},
                                         MethodCase{Method::Delete, "", "", "DELETE"}));

TEST_F(HttpExchangeTest, ListsTheAnswersCookiesAndSendsThemBackFromTheSameClientOnly) {
    auto& server = startServer(false);
    // The login answer sets one cookie for "/", one without a path and one for "/vmevents". The
    // one without a path takes its default from the request path "/login", which is "/", so it is
    // sent everywhere on this server.
    server.setHandler([](const devserver::HttpRequest& request, devserver::HttpResponse& response) {
        response.status = 200;
        if (request.path == "/login") {
            response.headers = {{"Set-Cookie", "JSESSIONID=j1; Path=/; HttpOnly"},
                                {"Set-Cookie", "REQUEST_TOKEN_KEY=t1"},
                                {"Set-Cookie", "SCOPED=s1; Path=/vmevents"}};
        } else if (request.path == "/logout") {
            // Two ways of taking a cookie back: a lifetime of zero, and an expiry date in the
            // past, which counts even though the value is not empty.
            response.headers = {{"Set-Cookie", "JSESSIONID=; Max-Age=0"},
                                {"Set-Cookie", "REQUEST_TOKEN_KEY=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}};
        }
    });
    // Cookies are remembered by the client object, so this one has to serve every step up to the
    // logout; execute() would not share them.
    const auto client = zyn::netutils::NetUtilsFactory().createBasicHttpClient();
    // Sends the request through the shared client and returns the Cookie header of the newest
    // record, so the server's last request must be this one. It uses EXPECT because a gtest ASSERT
    // returns without a value and cannot stand in a lambda that returns a string.
    const auto cookieSent = [&](const std::shared_ptr<Request>& sent) {
        zyn::http::Response response;
        EXPECT_EQ(client->execute(sent, response), HttpClientResult::Success);
        return server.requests().back().header("Cookie");
    };

    zyn::http::Response login;
    ASSERT_EQ(client->execute(request("/login"), login), HttpClientResult::Success);
    // The answer lists all three cookies, also the one whose path "/vmevents" does not cover
    // "/login". The path matters only when cookies are sent back.
    ASSERT_EQ(login.getCookies().size(), 3u);
    EXPECT_EQ(login.getCookies()[0].getName(), "JSESSIONID");
    EXPECT_EQ(login.getCookies()[0].getValue(), "j1");
    EXPECT_EQ(login.getCookies()[1].getName(), "REQUEST_TOKEN_KEY");
    EXPECT_EQ(login.getCookies()[2].getPath(), "/vmevents");

    // SCOPED stays behind here, because "/vmrest/user" does not lie under "/vmevents"; on the next
    // path it joins the other two.
    EXPECT_EQ(cookieSent(request("/vmrest/user")), "JSESSIONID=j1; REQUEST_TOKEN_KEY=t1");
    EXPECT_EQ(cookieSent(request("/vmevents/cometd")), "JSESSIONID=j1; REQUEST_TOKEN_KEY=t1; SCOPED=s1");

    // The request's own list wins by name, and goes only when asked for.
    auto own = request("/vmrest/user");
    // With useCookies still off, the list alone changes nothing, and the header is the same as
    // before.
    own->getOptions().cookies = {zyn::common::Cookie("JSESSIONID=mine"), zyn::common::Cookie("EXTRA=e")};
    EXPECT_EQ(cookieSent(own), "JSESSIONID=j1; REQUEST_TOKEN_KEY=t1");
    own->getOptions().useCookies = true;
    // The request's JSESSIONID takes the place of j1, the remembered token stays, and EXTRA, which
    // the client did not know, comes last.
    EXPECT_EQ(cookieSent(own), "JSESSIONID=mine; REQUEST_TOKEN_KEY=t1; EXTRA=e");

    // Another client remembers nothing of these.
    ASSERT_EQ(execute(request("/vmrest/user")).result, HttpClientResult::Success);
    // The helper execute() ran this request without the client above, so no cookie may appear.
    EXPECT_FALSE(server.requests().back().hasHeader("Cookie"));

    // Cookies that the server takes back are forgotten.
    ASSERT_EQ(client->execute(request("/logout"), login), HttpClientResult::Success);
    // A path under "/vmevents" is asked for because SCOPED is still due there. Its presence shows
    // that the logout removed the two cookies it named and not the whole store.
    EXPECT_EQ(cookieSent(request("/vmevents/x")), "SCOPED=s1");
}

TEST_F(HttpExchangeTest, ServesEveryMessageOfOneClientWithOneRequestObject) {
    auto& server = startServer(false);
    // The answer repeats the path it was asked for, so each step can tell that it got its own
    // answer and not an earlier one. Only the handshake sets a cookie.
    server.setHandler([](const devserver::HttpRequest& request, devserver::HttpResponse& response) {
        response.set(200, "[{\"id\":\"" + request.path + "\"}]", "application/json");
        if (request.path == "/cometd/handshake") response.headers.emplace_back("Set-Cookie", "BAYEUX_BROWSER=b1");
    });
    const auto client = zyn::netutils::NetUtilsFactory().createBasicHttpClient();
    // This URL has no host and would be refused as an invalid request if it were sent. The loop
    // replaces it before the first call.
    auto channel = std::make_shared<Request>("http://");
    channel->getOptions().method = Method::Post;
    channel->getOptions().requestTimeoutMs = 70000;
    channel->getOptions().headers = std::make_shared<zyn::http::HeaderList>(
        zyn::http::HeaderList{{"Content-Type", "application/json;charset=UTF-8"}});

    for (const char* step : {"handshake", "connect", "subscribe"}) {
        // Only the URL and the body change from step to step. Method, time-out and headers were
        // set once and must survive each execute.
        channel->getOptions().url = base() + "/cometd/" + step;
        channel->getOptions().body = zyn::SecureString(std::string("[{\"channel\":\"/meta/") + step + "\"}]");
        zyn::http::Response response;
        ASSERT_EQ(client->execute(channel, response), HttpClientResult::Success) << step;
        EXPECT_EQ(response.getBody(), std::string("[{\"id\":\"/cometd/") + step + "\"}]");
    }
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 3u);
    // The cookie arrives with the handshake's answer, so the first request cannot carry it and the
    // second must.
    EXPECT_FALSE(received[0].hasHeader("Cookie"));
    EXPECT_EQ(received[1].header("Cookie"), "BAYEUX_BROWSER=b1");
    EXPECT_EQ(received[2].body, "[{\"channel\":\"/meta/subscribe\"}]");
    EXPECT_EQ(received[2].header("Content-Type"), "application/json;charset=UTF-8");
}

TEST_F(HttpExchangeTest, ReachesAnIpv6ServerThroughAMappedPort) {
    devserver::LoopbackServer::Options options;
    options.address = "::1";
    // The server is built by hand because it needs its own address, and is kept in server_ like
    // one that startServer makes.
    server_ = std::make_unique<devserver::LoopbackServer>(options);
    // A machine without an IPv6 loopback is no failure of the client, so the test is skipped
    // there.
    if (!server_->start()) GTEST_SKIP() << "this machine has no ::1";
    // The URL says 8080 while the server listens on a port of its own. The connection follows the
    // mapping, but the Host header below must still show the URL's port and keep the brackets.
    zyn::netutils::NetControl::mapPort(8080, server_->port());
    const auto outcome = execute(std::make_shared<Request>("http://[::1]:8080/vmrest/version"));
    ASSERT_EQ(outcome.result, HttpClientResult::Success);
    EXPECT_EQ(outcome.response.getServerAddress().getAddress(), "::1");
    EXPECT_EQ(server_->requests().at(0).header("Host"), "[::1]:8080");
}

TEST_F(HttpExchangeTest, LogsNeitherSecretsNorQueries) {
    // The capture begins before the server and the requests, so that it covers everything they
    // log.
    const test::LogCapture log;
    auto& server = startServer(false);
    server.setHandler([](const devserver::HttpRequest&, devserver::HttpResponse& response) {
        response.status = 200;
        response.headers.emplace_back("Set-Cookie", "JSESSIONID=cookie-secret");
    });
    // Dropping the connection drives the failing path as well, since error messages are another
    // place where a URL or a header could slip into the log.
    server.addFault("", "/broken", devserver::Fault::drop());
    // Two paths with two kinds of authentication make four requests, each carrying a secret in
    // every place that a request offers.
    for (const char* path : {"/vmrest/user?pin=query-secret", "/broken?pin=query-secret"}) {
        for (const AuthenticationType type : {AuthenticationType::Basic, AuthenticationType::OAuthToken}) {
            auto sent = request(path);
            auto credentials = std::make_shared<zyn::http::Credentials>();
            credentials->username = "alice";
            credentials->password = zyn::SecureString("password-secret");
            credentials->oauthToken = zyn::SecureString("token-secret");
            sent->getOptions().credentials = credentials;
            sent->getOptions().authenticationType = type;
            sent->getOptions().body = zyn::SecureString("body-secret");
            sent->getOptions().method = Method::Post;
            sent->getOptions().cookies = {zyn::common::Cookie("OWN=own-secret")};
            sent->getOptions().useCookies = true;
            // The result is left aside, because "/broken" is meant to fail; only the log counts.
            execute(sent);
        }
    }
    // Without this check an empty log would pass all the checks below. It also shows that the path
    // itself is logged, only without its query.
    EXPECT_TRUE(log.contains("/vmrest/user")) << log.text();
    // The last entry is how the Basic value for alice begins, as in the encoded case further down:
    // the six bytes "alice:" fill exactly eight base64 characters, whatever the password is. It
    // catches a password logged in its encoded form.
    for (const char* secret : {"query-secret", "password-secret", "token-secret", "cookie-secret", "own-secret",
                               "body-secret", "YWxpY2U6"}) {
        EXPECT_FALSE(log.contains(secret)) << secret << " in\n" << log.text();
    }
}

// The three credentials are given together, so a case shows that the type, and not the presence of
// a value, decides which of them is sent.
struct AuthenticationCase {
    AuthenticationType type;
    const char* username;
    const char* password;
    const char* token;
    const char* header;  // empty: none is sent
};

class Authentication : public HttpExchangeTest, public testing::WithParamInterface<AuthenticationCase> {};

TEST_P(Authentication, PutsTheCredentialsOnTheWire) {
    const AuthenticationCase& given = GetParam();
    auto& server = startServer(false);
    auto sent = request("/vmrest/version");
    auto credentials = std::make_shared<zyn::http::Credentials>();
    credentials->username = given.username;
    credentials->password = zyn::SecureString(given.password);
    credentials->oauthToken = zyn::SecureString(given.token);
    sent->getOptions().credentials = credentials;
    sent->getOptions().authenticationType = given.type;

    ASSERT_EQ(execute(sent).result, HttpClientResult::Success);
    const auto wire = server.requests().at(0);
    // Both checks are needed: the first tells a missing header from an empty one, the second
    // compares the value.
    EXPECT_EQ(wire.hasHeader("Authorization"), *given.header != '\0');
    EXPECT_EQ(wire.header("Authorization"), given.header);
}

// The Basic password holds a colon and a two-byte UTF-8 letter, which must be encoded as they are.
// The hex escape ends before "rd" since r is no hex digit. An empty token sends nothing, and the
// user name and password beside it are not used in its stead.
INSTANTIATE_TEST_SUITE_P(Types, Authentication,
                         testing::Values(
                             // base64("alice:pa:ss wörd")
                             AuthenticationCase{AuthenticationType::Basic, "alice", "pa:ss w\xc3\xb6rd", "tok",
                                                "Basic YWxpY2U6cGE6c3Mgd8O2cmQ="},
                             AuthenticationCase{AuthenticationType::OAuthToken, "alice", "pw", "eyJ0.abc-_",
                                                "Bearer eyJ0.abc-_"},
                             AuthenticationCase{AuthenticationType::None, "alice", "pw", "tok", ""},
                             AuthenticationCase{AuthenticationType::Basic, "", "", "", ""},
                             AuthenticationCase{AuthenticationType::OAuthToken, "alice", "pw", "", ""}));

// What a request may not carry: each case breaks one field with a line break or a NUL.
struct BrokenField {
    const char* what;
    // Called on a request whose header list and credentials already exist. The lambdas capture
    // nothing, which lets them convert to this plain function pointer.
    void (*breakIt)(Request&);
};

class LineBreaks : public HttpExchangeTest, public testing::WithParamInterface<BrokenField> {};

TEST_P(LineBreaks, FailTheRequestBeforeAnythingIsSent) {
    auto& server = startServer(false);
    auto sent = request("/vmrest/user");
    auto& options = sent->getOptions();
    // The cases write through these pointers, so both must be set before breakIt runs. Cookies are
    // switched on as well, since the request's own list is not sent otherwise and the cookie case
    // would test nothing.
    options.headers = std::make_shared<zyn::http::HeaderList>();
    options.credentials = std::make_shared<zyn::http::Credentials>();
    options.useCookies = true;
    GetParam().breakIt(*sent);
    auto listener = std::make_shared<RecordingListener>();
    sent->setListener(listener);

    EXPECT_EQ(execute(sent).result, HttpClientResult::InvalidRequest) << GetParam().what;
    // A request that is refused up front still reports its end to the listener, once.
    EXPECT_EQ(listener->ends(), std::vector{HttpClientResult::InvalidRequest});
    EXPECT_TRUE(server.requests().empty());
    // Stricter than the empty record above: not even a connection may have been opened.
    EXPECT_EQ(server.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LineBreaks,
    testing::Values(
        BrokenField{"header value", [](Request& r) { r.getOptions().headers->emplace_back("X-A", "1\r\nX-B: 2"); }},
        BrokenField{"header name", [](Request& r) { r.getOptions().headers->emplace_back("X-A\nX-B", "1"); }},
        BrokenField{"NUL in a value",
                    [](Request& r) {
                        // The literal is split because "\02" would be read as a single octal
                        // escape. The length of 3 keeps the NUL, where a plain C string would end
                        // after "1".
                        r.getOptions().headers->emplace_back("X-A", std::string("1\0"
                                                                                "2",
                                                                                3));
                    }},
        BrokenField{"cookie value", [](Request& r) { r.getOptions().cookies = {zyn::common::Cookie("A=1\nB")}; }},
        BrokenField{"token",
                    [](Request& r) {
                        // The type has to be chosen too, as a token is used only with OAuthToken.
                        r.getOptions().authenticationType = AuthenticationType::OAuthToken;
                        r.getOptions().credentials->oauthToken = zyn::SecureString("tok\r\nX: 1");
                    }},
        BrokenField{"user name",
                    [](Request& r) {
                        r.getOptions().authenticationType = AuthenticationType::Basic;
                        r.getOptions().credentials->username = "al\nice";
                    }},
        BrokenField{"password",
                    [](Request& r) {
                        r.getOptions().authenticationType = AuthenticationType::Basic;
                        // The user name is a good one here, so that the password is the only
                        // broken field.
                        r.getOptions().credentials->username = "alice";
                        r.getOptions().credentials->password = zyn::SecureString(std::string("p\0w", 3));
                    }},
        BrokenField{"URL", [](Request& r) { r.getOptions().url += "\r\nX: 1"; }}));

TEST_F(HttpExchangeTest, GoesStraightToTheServerWhateverProxyTheEnvironmentNames) {
    // Nothing accepts connections on this port, so a client that turned to the proxy would fail
    // instead of reaching the server.
    const nettest::RefusedPort proxy;
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    const char* const names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    // Set before any server thread runs; nothing else reads the environment meanwhile.
    for (const char* name : names) setenv(name, address.c_str(), 1);
    // An exemption inherited from the environment could cover the loopback address and hide the
    // use of a proxy.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // Both schemes are tried, because the environment names a proxy for each of them separately.
    for (const bool tls : {false, true}) {
        startServer(tls);
        const auto outcome = execute(request("/vmrest/version"));
        EXPECT_EQ(outcome.result, HttpClientResult::Success) << base();
        // Each turn starts a new server with an empty record, so the count is one both times.
        EXPECT_EQ(server_->requests().size(), 1u) << base();
    }
    // The environment belongs to the whole process, so the names are taken out again before other
    // tests run.
    for (const char* name : names) unsetenv(name);
}

TEST_F(HttpExchangeTest, RefusesWhatIsNotHttpOrHttps) {
    // The first two have a scheme that is not served; the others lack a host or a scheme. No
    // server is started, as the result must not depend on one.
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "not a url", ""}) {
        EXPECT_EQ(execute(std::make_shared<Request>(url)).result, HttpClientResult::InvalidRequest) << url;
    }
}

TEST_F(HttpExchangeTest, HandsBackARedirectWithoutFollowingIt) {
    auto& server = startServer(false);
    // The result tells only that the exchange was completed, so a 302 is a Success; the caller
    // reads the status and the Location. One recorded request proves that "/elsewhere" was not
    // asked for.
    server.addFault("GET", "/moved", devserver::Fault::respond(302, "", {{"Location", "/elsewhere"}}));
    const auto outcome = execute(request("/moved"));
    ASSERT_EQ(outcome.result, HttpClientResult::Success);
    EXPECT_EQ(outcome.response.getStatus(), 302);
    EXPECT_EQ(outcome.response.getHeader("Location"), "/elsewhere");
    EXPECT_EQ(server.requests().size(), 1u);
}

// The limit in force is 256 MiB; a body of that size costs the loopback server seconds under a sanitizer, so the
// test sets a smaller one.
TEST_F(HttpExchangeTest, RefusesAnAnswerLargerThanTheLimit) {
    // The limit is 65536 bytes and is itself allowed: "/fits" answers with 65536 bytes and passes,
    // "/over" with 65537 and is refused.
    constexpr std::size_t kLimit = 64 * 1024;
    zyn::netutils::NetControl::setLargestResponse(kLimit);
    auto& server = startServer(false);
    server.setHandler([](const devserver::HttpRequest& request, devserver::HttpResponse& response) {
        response.set(200, std::string(request.path == "/fits" ? kLimit : kLimit + 1, 'x'), "text/plain");
    });
    const auto fits = execute(request("/fits"));
    ASSERT_EQ(fits.result, HttpClientResult::Success);
    EXPECT_EQ(fits.response.getBody().size(), kLimit);
    EXPECT_EQ(execute(request("/over")).result, HttpClientResult::ResponseTooLarge);
}

TEST_F(HttpExchangeTest, ReportsARefusedPortAsAFailedConnection) {
    const nettest::RefusedPort refused;
    auto listener = std::make_shared<RecordingListener>();
    // With https the refusal comes before any TLS handshake, so the result must be a failed
    // connection and not a certificate error.
    auto sent = std::make_shared<Request>("https://127.0.0.1:" + std::to_string(refused.port()) + "/");
    sent->setListener(listener);
    EXPECT_EQ(execute(sent).result, HttpClientResult::ConnectionFailed);
    EXPECT_EQ(listener->ends(), std::vector{HttpClientResult::ConnectionFailed});
}

TEST_F(HttpExchangeTest, ReportsAConnectionThatEndsBeforeTheAnswerIsWholeAsLost) {
    auto& server = startServer(false);
    // The body is 1000 bytes long, so the cut at 10 leaves the answer clearly unfinished.
    server.setHandler([](const devserver::HttpRequest&, devserver::HttpResponse& response) {
        response.set(200, std::string(1000, 'x'), "text/plain");
    });
    server.addFault("", "/drop", devserver::Fault::drop());
    server.addFault("", "/cut", devserver::Fault::cutBody(10));
    EXPECT_EQ(execute(request("/drop")).result, HttpClientResult::ConnectionLost);
    EXPECT_EQ(execute(request("/cut")).result, HttpClientResult::ConnectionLost);
    // The same server answers a path without a fault properly, so the two losses come from the
    // faults and not from the handler.
    EXPECT_EQ(execute(request("/whole")).result, HttpClientResult::Success);
}

}  // namespace
