/*
 * Checks what a client meets when LoopbackServer is told to misbehave. The FaultTest cases run
 * over plain HTTP and over TLS and go through libcurl; the last test uses a bare socket to compare
 * the exact bytes received. A fault is added for a method and a path prefix, and the requests that
 * follow run into it. Handlers count their runs, so a test can tell a fault that acts before the
 * handler from one that acts after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>

#include "Clients.h"
#include "devserver/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using devserver::Certificates;
using devserver::Fault;
using devserver::HttpRequest;
using devserver::HttpResponse;
using devserver::LoopbackServer;

// A server whose handler answers "0123456789" and counts its runs, over plain HTTP or TLS.
class FaultTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        LoopbackServer::Options options;
        if (tls()) {
            options.certificates = Certificates::generate({}, {"127.0.0.1"});
            caFile_ = options.certificates->writeCaFile(directory_.path());
        }
        server_ = std::make_unique<LoopbackServer>(options);
        server_->setHandler([this](const HttpRequest&, HttpResponse& response) {
            ++handled_;
            response.set(200, "0123456789", "text/plain");
            response.headers.emplace_back("X-Handled", "yes");
        });
        ASSERT_TRUE(server_->start());
    }

    bool tls() const { return GetParam(); }
    std::string url(const std::string& path) const { return test::urlOf(tls(), server_->port(), path); }
    // A new client, and so a new connection, for each request. This lets get() run on several
    // threads, and it keeps libcurl from repeating a request by itself, which it may do when a
    // reused connection dies before any answer; a repeat would upset the counts of runs and logged
    // requests.
    test::Reply get(const std::string& path) {
        test::HttpClient client(caFile_);
        return client.get(url(path));
    }

    test::TempDir directory_;
    std::string caFile_;
    std::unique_ptr<LoopbackServer> server_;
    // Atomic because the handler runs while the test's own thread is blocked in a request.
    std::atomic<int> handled_ = 0;
};

TEST_P(FaultTest, EachFaultMeetsTheClientAsDescribed) {
    struct Case {
        const char* what;
        Fault fault;
        bool answered;  // any byte of an answer reached the client
        long status;
        const char* body;
        bool handled;
    };
    const Case cases[] = {
        {"respond", Fault::respond(503, "busy", {{"Retry-After", "7"}}), true, 503, "busy", false},
        {"drop", Fault::drop(), false, 0, "", false},
        {"drop after handling", Fault::dropAfterHandling(), false, 0, "", true},
        {"cut body", Fault::cutBody(4), true, 200, "0123", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        handled_ = 0;
        server_->addFault("GET", "/faulty", c.fault);
        const auto reply = get("/faulty");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        // Has to come before the second request below, which runs the handler once more.
        EXPECT_EQ(handled_, c.handled ? 1 : 0);
        if (!c.answered) {
            EXPECT_TRUE(reply.headers.empty()) << reply.headers;
            // Which error libcurl reports is left open; it only must not be success.
            EXPECT_NE(reply.code, CURLE_OK);
        }
        if (c.fault.kind == Fault::Kind::Respond) {
            EXPECT_EQ(reply.code, CURLE_OK);
            EXPECT_NE(reply.headers.find("Retry-After: 7\r\n"), std::string::npos) << reply.headers;
        }
        if (c.fault.kind == Fault::Kind::CutBody) {
            // The headers promise 10 bytes and 4 arrive, so libcurl reports a partial transfer
            // although the status is 200.
            EXPECT_EQ(reply.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(reply.code);
            EXPECT_NE(reply.headers.find("Content-Length: 10\r\n"), std::string::npos) << reply.headers;
            EXPECT_NE(reply.headers.find("X-Handled: yes\r\n"), std::string::npos) << reply.headers;
        }
        // The fault was for one request; the next is answered.
        EXPECT_EQ(get("/faulty").body, "0123456789");
    }
    // Two requests for each of the four cases make 8: dropped requests are logged too.
    EXPECT_EQ(server_->requests().size(), 2 * std::size(cases));
}

TEST_P(FaultTest, StallHoldsTheAnswerUntilReleased) {
    // The empty method matches any method, and the count of 2 covers both requests below.
    server_->addFault("", "/held", Fault::stall(), 2);
    auto first = std::async(std::launch::async, [&] { return get("/held"); });
    auto second = std::async(std::launch::async, [&] { return get("/held"); });
    // Both must be held before "/other" is sent; the log checks below rely on it coming third.
    ASSERT_TRUE(test::waitUntil([&] { return server_->stalledCount() == 2; }));
    // A stalled request waits in front of the handler, not behind it.
    EXPECT_EQ(handled_, 0);
    EXPECT_EQ(get("/other").body, "0123456789");

    server_->releaseStalled();
    EXPECT_EQ(first.get().body, "0123456789");
    EXPECT_EQ(second.get().body, "0123456789");
    EXPECT_EQ(server_->stalledCount(), 0u);
    EXPECT_EQ(handled_, 3);

    // The log names the fault each met, and shows that the third came while the held ones were being served.
    ASSERT_TRUE(test::waitUntil([&] {
        // A client can have its whole answer before the server has noted it in the log, so wait
        // for all the entries.
        const auto log = server_->requests();
        return std::all_of(log.begin(), log.end(), [](const auto& request) { return request.answeredAt > 0; });
    }));
    const auto log = server_->requests();
    ASSERT_EQ(log.size(), 3u);
    // Either thread may have come first, so both entries get the same checks.
    for (const auto& held : {log[0], log[1]}) {
        EXPECT_EQ(held.fault, Fault::Kind::Stall);
        EXPECT_EQ(held.answeredAt, 3u);
    }
    EXPECT_EQ(log[2].path, "/other");
    EXPECT_EQ(log[2].fault, std::nullopt);
    EXPECT_EQ(log[2].answeredAt, 3u);
}

TEST_P(FaultTest, FaultsMatchMethodAndPathPrefixForTheirNumberOfTimes) {
    // The prefix is compared as plain text, so "/boxes" matches "/box" too. POST "/box/1" and
    // "/boxes" use up the two times and POST "/box/2" gets 200; the GET before them has another
    // method and uses up none.
    server_->addFault("POST", "/box", Fault::respond(500), 2);
    // With -1 the fault doesn't run out: it answers both urgent requests below and lasts until
    // clearFaults(). The POST to "/box/urgent/x" comes after the "/box" fault is spent, so the
    // steps don't test which of two matching faults wins.
    server_->addFault("", "/box/urgent", Fault::respond(401), -1);
    test::HttpClient client(caFile_);
    struct Step {
        const char* method;
        const char* path;
        long status;
    };
    const Step steps[] = {
        {"GET", "/box/1", 200},      {"POST", "/box/1", 500},        {"POST", "/boxes", 500},   {"POST", "/box/2", 200},
        {"PUT", "/box/urgent", 401}, {"POST", "/box/urgent/x", 401}, {"DELETE", "/other", 200},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(client.send(step.method, url(step.path)).status, step.status) << step.method << " " << step.path;
    }
    server_->clearFaults();
    EXPECT_EQ(client.send("PUT", url("/box/urgent")).status, 200);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FaultTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// On the wire: the faults that close without an answer send nothing at all, a cut body exactly its bytes.
TEST(LoopbackFaultsOnTheWire, ClosingFaultsSendNothingButWhatTheySay) {
    LoopbackServer server(LoopbackServer::Options{});
    std::atomic<int> handled = 0;
    server.setHandler([&](const HttpRequest& request, HttpResponse& response) {
        ++handled;
        // "/item/empty" still begins with "/item", so the faults added below match it as well.
        response.set(201, request.path == "/item/empty" ? "" : "0123456789", "text/plain");
    });
    ASSERT_TRUE(server.start());
    // HTTP/1.1 keeps connections open by default and the request doesn't ask for a close, so the
    // close seen below is the server's doing.
    const std::string get = "GET /item HTTP/1.1\r\nHost: x\r\n\r\n";
    // Asked to confirm first, a dropping server must not even say "100 Continue".
    const std::string upload = "PUT /item HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
    struct Case {
        const char* what;
        Fault fault;
        std::string request;
        std::string expected;
        int handled;
    };
    // Cutting at 3 leaves "012" under a Content-Length of 10, and cutting at 0 leaves the headers
    // alone. An empty body has nothing to cut, so that answer is complete, and it announces the
    // close with "Connection: close" where the cut ones don't.
    const Case cases[] = {
        {"drop", Fault::drop(), get, "", 0},
        {"drop before continuing", Fault::drop(), upload, "", 0},
        {"drop after handling", Fault::dropAfterHandling(), get, "", 1},
        {"cut body", Fault::cutBody(3), get,
         "HTTP/1.1 201 Created\r\nContent-Length: 10\r\nContent-Type: text/plain\r\n"
         "Keep-Alive: timeout=60, max=100000\r\n\r\n012",
         1},
        {"cut nothing", Fault::cutBody(0), get,
         "HTTP/1.1 201 Created\r\nContent-Length: 10\r\nContent-Type: text/plain\r\n"
         "Keep-Alive: timeout=60, max=100000\r\n\r\n",
         1},
        {"cut an empty body", Fault::cutBody(5), "GET /item/empty HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 201 Created\r\nConnection: close\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n"
         "Keep-Alive: timeout=60, max=100000\r\n\r\n",
         1},
        // Not a fault, but a server that closes after a whole answer, as its header says.
        {"answer and close", Fault::respond(200, "bye", {{"Connection", "close"}}), get,
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\nContent-Type: text/plain\r\n"
         "Keep-Alive: timeout=60, max=100000\r\n\r\nbye",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        handled = 0;
        server.addFault("", "/item", c.fault);
        test::RawConnection connection(server.port());
        ASSERT_TRUE(connection.isOpen());
        connection.send(c.request);
        bool closed = false;
        // Returns as soon as the server closes. If it kept the connection open, the read would
        // last its full 20 seconds and leave closed false.
        EXPECT_EQ(connection.readUntilClosed(closed), c.expected);
        EXPECT_TRUE(closed);
        EXPECT_EQ(handled, c.handled);
    }
    // One request per connection, the dropped ones included. The assertion also guards the index
    // below, where entry 1 is the upload that was dropped before its body was sent.
    ASSERT_EQ(server.requests().size(), std::size(cases));
    EXPECT_EQ(server.requests()[1].method, "PUT");
}

}  // namespace
