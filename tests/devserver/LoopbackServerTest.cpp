/*
 * Runs a LoopbackServer on real sockets inside the test process and compares what clients receive
 * with what the server recorded. A test usually installs a handler, starts the server, sends
 * requests through test::HttpClient, and then reads requests(), connectionCount() or
 * stalledCount(). Handlers run on the server's threads, so state that changes while a test is
 * watching it is atomic, and waiting handlers are woken through notifyHandlers(). The two
 * parameterised suites repeat their tests over plain HTTP and TLS, and the last tests cover other
 * addresses and a restart on the same port.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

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

// The raw path and query keep their escapes, while parameter() decodes: "folder=in%20box" gives
// "in box" and "tag=x+y" gives "x y". The path's %2F must stay escaped, or the slash inside
// "a%2Fb" would look like a separator.
TEST(LoopbackServer, LogsEachRequestAsTheClientSentIt) {
    LoopbackServer server(LoopbackServer::Options{});
    std::vector<HttpRequest> seen;
    server.setHandler([&](const HttpRequest& request, HttpResponse& response) {
        // The plain vector needs no lock because the one client waits for each answer before it
        // sends the next request.
        seen.push_back(request);
        response.set(200, "ok", "text/plain");
    });
    ASSERT_TRUE(server.start());
    test::HttpClient client;
    client.send("POST", test::urlOf(false, server.port(), "/box/a%2Fb?folder=in%20box&tag=x+y&empty"), "a=1",
                {"X-Trace: 42", "Content-Type: application/x-www-form-urlencoded"});
    client.get(test::urlOf(false, server.port(), "/next"));

    const auto requests = server.requests();
    // Both sizes are asserted because the lines below index into the vectors.
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(seen.size(), 2u);
    const HttpRequest& post = requests[0];
    EXPECT_EQ(seen[0].path, post.path);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/box/a%2Fb");
    EXPECT_EQ(post.query, "folder=in%20box&tag=x+y&empty");
    EXPECT_EQ(post.parameter("folder"), "in box");
    EXPECT_EQ(post.parameter("tag"), "x y");
    EXPECT_EQ(post.parameter("empty"), "");
    // A parameter without a value and a missing one both read as "", so parameter() alone cannot
    // tell them apart.
    EXPECT_EQ(post.parameter("absent"), "");
    EXPECT_EQ(post.header("x-trace"), "42");
    EXPECT_TRUE(post.hasHeader("X-TRACE"));
    EXPECT_FALSE(post.hasHeader("X-Absent"));
    EXPECT_EQ(post.body, "a=1");
    EXPECT_FALSE(post.tls);
    EXPECT_EQ(post.port, server.port());
    // Only what the client sent; nothing the server library notes for itself.
    for (const auto& [name, value] : post.headers) EXPECT_EQ(name.find('_'), std::string::npos) << name;
    EXPECT_EQ(requests[1].method, "GET");
    // The client keeps its connection between requests, so both entries must carry the same
    // connection number.
    EXPECT_EQ(requests[1].connection, post.connection);

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST(LoopbackServer, AnswersExactlyWhatTheHandlerGives) {
    LoopbackServer server(LoopbackServer::Options{});
    // The body is 10 + 4000 + 2 = 4012 bytes, and its long run of spaces would shrink greatly if
    // anything compressed it.
    const std::string json = "{\"items\":[" + std::string(4000, ' ') + "]}";
    server.setHandler([&](const HttpRequest& request, HttpResponse& response) {
        // This branch never calls set(), which shows the defaults: status 200 and an empty body,
        // with the added header still sent.
        if (request.path == "/empty") {
            response.headers.emplace_back("X-Kind", "empty");
            return;
        }
        response.set(500, "not yet", "text/plain");
        response.set(200, json, "application/json");           // the last type set is the one that goes out
        response.headers.emplace_back("Content-Length", "1");  // the server always writes the true one
        response.headers.emplace_back("X-Kind", "json");
    });
    ASSERT_TRUE(server.start());
    test::HttpClient client;
    // A client that offers compression and asks for a range still gets the handler's body, whole and as it is.
    const auto reply = client.send("GET", test::urlOf(false, server.port(), "/messages"), {},
                                   {"Accept-Encoding: gzip, deflate, br", "Range: bytes=0-9"});
    EXPECT_EQ(reply.code, CURLE_OK);
    // Had the range been honoured, the status would be 206 and the body 10 bytes long.
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json);
    // The trailing CRLF makes the match exact: the header must say 4012, not the 1 that the
    // handler added.
    EXPECT_NE(reply.headers.find("Content-Length: " + std::to_string(json.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(reply.headers.find("X-Kind: json\r\n"), std::string::npos);
    EXPECT_NE(reply.headers.find("Content-Type: application/json\r\n"), std::string::npos) << reply.headers;
    EXPECT_EQ(reply.headers.find("Content-Encoding"), std::string::npos) << reply.headers;

    // A HEAD answer announces the length that GET would have, but carries no body. CURLE_OK shows
    // that the client was not left waiting for those bytes.
    const auto head = client.send("HEAD", test::urlOf(false, server.port(), "/messages"));
    EXPECT_EQ(head.code, CURLE_OK);
    EXPECT_NE(head.headers.find("Content-Length: " + std::to_string(json.size()) + "\r\n"), std::string::npos);

    const auto empty = client.get(test::urlOf(false, server.port(), "/empty"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    EXPECT_NE(empty.headers.find("X-Kind: empty\r\n"), std::string::npos);
    // All three exchanges share one connection, so no answer left stray bytes behind or forced the
    // connection to close.
    EXPECT_EQ(server.connectionCount(), 1u);
}

// Form bodies included, which the server library would otherwise refuse above 8 KiB.
TEST(LoopbackServer, CarriesLargeBodiesBothWays) {
    LoopbackServer server(LoopbackServer::Options{});
    server.setHandler([](const HttpRequest& request, HttpResponse& response) {
        response.set(200, request.body, "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    std::string upload(2 << 20, '\0');
    // The multiplier varies neighbouring bytes and i / 4096 shifts the pattern from block to
    // block: byte 0 is 0, while byte 4096 is 28673, which is 1 modulo 256. A lost, repeated or
    // swapped neighbouring block therefore changes the comparison.
    for (std::size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>(i * 7 + i / 4096);
    test::HttpClient client;
    for (const std::string type : {"application/octet-stream", "application/x-www-form-urlencoded"}) {
        SCOPED_TRACE(type);
        const auto reply =
            client.send("POST", test::urlOf(false, server.port(), "/upload"), upload, {"Content-Type: " + type});
        EXPECT_EQ(reply.status, 200);
        // Compared inside EXPECT_TRUE so that a failure prints a size and not two bodies of 2 MiB.
        EXPECT_TRUE(reply.body == upload) << reply.body.size() << " bytes came back";
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().header("Content-Type"), type);
        EXPECT_TRUE(server.requests().back().body == upload);
    }
}

// The parameter chooses TLS when true and plain HTTP when false.
class Connections : public ::testing::TestWithParam<bool> {};

TEST_P(Connections, CountEachConnectionOnceHoweverManyRequestsItCarries) {
    const bool tls = GetParam();
    test::TempDir directory;
    LoopbackServer::Options options;
    std::string caFile;
    if (tls) {
        options.certificates = Certificates::generate({}, {"127.0.0.1"});
        caFile = options.certificates->writeCaFile(directory.path());
    }
    LoopbackServer server(options);
    server.setHandler([](const HttpRequest&, HttpResponse& response) { response.set(200, "ok", "text/plain"); });
    ASSERT_TRUE(server.start());

    // More requests than a server that closes after a few would carry on one connection.
    test::HttpClient first(caFile);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(first.get(test::urlOf(tls, server.port(), "/a")).status, 200);
    EXPECT_EQ(server.connectionCount(), 1u);
    test::HttpClient second(caFile);
    ASSERT_EQ(second.get(test::urlOf(tls, server.port(), "/b")).status, 200);
    // Going back to the first client after the second has connected shows that its connection was
    // kept, not replaced.
    ASSERT_EQ(first.get(test::urlOf(tls, server.port(), "/a")).status, 200);
    EXPECT_EQ(server.connectionCount(), 2u);

    const auto requests = server.requests();
    // Twelve requests, then one from each client, make 14.
    ASSERT_EQ(requests.size(), 14u);
    for (const auto& request : requests) {
        // Connections are numbered from 1 in the order they were opened. Only the first client
        // asks for "/a", so the path tells which number to expect.
        EXPECT_EQ(request.connection, request.path == "/a" ? 1u : 2u) << request.path;
        EXPECT_EQ(request.tls, tls);
    }
}

// Without TCP_NODELAY, an answer written in two parts waits for the client's delayed acknowledgement.
TEST_P(Connections, AreAcceptedWithoutNagleDelay) {
    const bool tls = GetParam();
    test::TempDir directory;
    LoopbackServer::Options options;
    std::string caFile;
    if (tls) {
        options.certificates = Certificates::generate({}, {"127.0.0.1"});
        caFile = options.certificates->writeCaFile(directory.path());
    }
    // No handler is set, because only the open connection matters here and the answer is not
    // checked.
    LoopbackServer server(options);
    ASSERT_TRUE(server.start());
    test::HttpClient client(caFile);
    // The client must stay alive through the scan below, since its kept connection is what holds
    // the accepted socket open.
    client.get(test::urlOf(tls, server.port(), "/"));

    // The server's sockets are in this process: those bound to its port that have a peer.
    int accepted = 0;
    DIR* descriptors = opendir("/proc/self/fd");
    ASSERT_NE(descriptors, nullptr);
    while (const dirent* entry = readdir(descriptors)) {
        // The entries "." and ".." become 0, and descriptor 0 then has to pass the same checks as
        // any other.
        const int descriptor = std::atoi(entry->d_name);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t size = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Three kinds of descriptor drop out here: those that are not IPv4 sockets, the client's
        // own end, which has the server's port as its peer and not as its local port, and the
        // listening socket, which has no peer.
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != server.port() ||
            getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        int noDelay = 0;
        socklen_t optionSize = sizeof noDelay;
        ASSERT_EQ(getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, &optionSize), 0);
        EXPECT_NE(noDelay, 0);
        ++accepted;
    }
    closedir(descriptors);
    // Without this check the test would pass even if the loop had matched no socket at all.
    EXPECT_GE(accepted, 1);
}

// Bool() yields false and true, and the lambda turns them into the readable test name endings
// "Plain" and "Tls".
INSTANTIATE_TEST_SUITE_P(PlainAndTls, Connections, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST(LoopbackServer, ServesManyClientsAtOnce) {
    constexpr int kClients = 24;
    LoopbackServer server(LoopbackServer::Options{});
    std::atomic<int> arrived = 0;
    // Each answer waits until every client has arrived, so all must be served at the same time.
    server.setHandler([&](const HttpRequest&, HttpResponse& response) {
        // The count goes up before the notification, so a woken handler that checks its condition
        // again sees the new arrival. The last of the 24 releases all the others.
        ++arrived;
        server.notifyHandlers();
        const bool all = server.waitUnlessStopping([&] { return arrived == kClients; }, test::kPatience);
        // If only 23 clients could be served at once, the count would stop at 23, the waits would
        // run out and the answers would be 504.
        response.set(all ? 200 : 504, "", "text/plain");
    });
    ASSERT_TRUE(server.start());
    std::vector<std::future<long>> statuses;
    for (int i = 0; i < kClients; ++i) {
        // std::launch::async forces a thread for each client. A deferred task would run only
        // inside get(), one client at a time, and the handlers would wait for arrivals that cannot
        // come.
        statuses.push_back(std::async(std::launch::async, [&] {
            test::HttpClient client;
            return client.get(test::urlOf(false, server.port(), "/poll")).status;
        }));
    }
    for (auto& status : statuses) EXPECT_EQ(status.get(), 200);
    EXPECT_EQ(server.connectionCount(), static_cast<std::uint64_t>(kClients));
}

// Each connection keeps a worker for as long as it stays open, idle between requests or held by a long poll: a
// client that keeps more connections than the server has threads must still be served.
TEST(LoopbackServer, ServesMoreKeptConnectionsThanItStartedThreadsFor) {
    LoopbackServer::Options options;
    options.threads = 2;
    LoopbackServer server(options);
    server.setHandler([](const HttpRequest&, HttpResponse& response) { response.set(200, "ok", "text/plain"); });
    ASSERT_TRUE(server.start());
    // The clients stay in this vector so that their connections remain open. Destroying each one
    // after its request would free its worker and hide the case under test.
    std::vector<std::unique_ptr<test::HttpClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<test::HttpClient>());
        // With two starting threads, the third client is the first that needs the server to add a
        // worker.
        const auto reply = clients.back()->get(test::urlOf(false, server.port(), "/"));
        ASSERT_EQ(reply.status, 200) << "client " << i << ": " << curl_easy_strerror(reply.code);
    }
    EXPECT_EQ(server.connectionCount(), 6u);
}

TEST(LoopbackServer, WaitingHandlersWakeWhenNotifiedAndGiveUpInTime) {
    LoopbackServer server(LoopbackServer::Options{});
    std::atomic<bool> news = false;
    server.setHandler([&](const HttpRequest& request, HttpResponse& response) {
        // "/short" gives up after 20 ms, so the first request can show the timeout without slowing
        // the test.
        const auto patience = request.path == "/short" ? std::chrono::milliseconds(20) : test::kPatience;
        const bool ready = server.waitUnlessStopping([&] { return news.load(); }, patience);
        response.set(200, ready ? "news" : "nothing", "text/plain");
    });
    ASSERT_TRUE(server.start());
    test::HttpClient client;
    EXPECT_EQ(client.get(test::urlOf(false, server.port(), "/short")).body, "nothing");

    auto waiting = std::async(std::launch::async, [&] {
        test::HttpClient poller;
        return poller.get(test::urlOf(false, server.port(), "/poll")).body;
    });
    // The second entry is the poll, which has to be logged while its handler is still waiting.
    // Counting finished requests would never reach 2 here.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }));
    // The flag must be set before the notification, or the woken handler would find its condition
    // still false and go back to waiting.
    news = true;
    server.notifyHandlers();
    EXPECT_EQ(waiting.get(), "news");
}

class Stopping : public ::testing::TestWithParam<bool> {};

// Stops the server while four connections are held in different ways: stalled by a fault, waiting
// inside a handler, idle after an answer, and silent since it was opened.
TEST_P(Stopping, ReturnsPromptlyWithStalledWaitingAndIdleConnections) {
    const bool tls = GetParam();
    test::TempDir directory;
    LoopbackServer::Options options;
    std::string caFile;
    if (tls) {
        options.certificates = Certificates::generate({}, {"127.0.0.1"});
        caFile = options.certificates->writeCaFile(directory.path());
    }
    LoopbackServer server(options);
    std::atomic<int> waiting = 0;
    server.setHandler([&](const HttpRequest& request, HttpResponse& response) {
        if (request.path == "/poll") {
            ++waiting;
            // The condition is never true, so only stop() or the ten minutes can end this wait.
            server.waitUnlessStopping([] { return false; }, std::chrono::minutes(10));
        }
        response.set(200, "ok", "text/plain");
    });
    ASSERT_TRUE(server.start());
    server.addFault("", "/stall", Fault::stall());

    const auto request = [&](const std::string& path) {
        // The path is copied because the parameter is gone once this lambda returns, while the
        // task may still be running. The names captured by reference belong to the test body and
        // outlive the task.
        return std::async(std::launch::async, [&, path] {
            test::HttpClient client(caFile);
            return client.get(test::urlOf(tls, server.port(), path));
        });
    };
    auto stalled = request("/stall");
    auto polling = request("/poll");
    // One keeps its connection after an answer, one never sends a byte (a TLS handshake not begun).
    test::HttpClient idle(caFile);
    ASSERT_EQ(idle.get(test::urlOf(tls, server.port(), "/")).status, 200);
    test::RawConnection silent(server.port());
    // stop() must not run before both requests have reached their held states, or the test would
    // time an easier shutdown.
    ASSERT_TRUE(test::waitUntil([&] { return server.stalledCount() == 1 && waiting == 1; }));
    // The silent connection counts too, even under TLS where its handshake has not begun.
    ASSERT_TRUE(test::waitUntil([&] { return server.connectionCount() == 4; }));

    const auto began = std::chrono::steady_clock::now();
    server.stop();
    // Three seconds is far below the handler's ten minutes, so passing means that the wait was
    // interrupted.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.stalledCount(), 0u);
    // Status 0 means that no HTTP answer arrived: the connection was closed without a made-up
    // reply.
    EXPECT_EQ(stalled.get().status, 0);
    EXPECT_EQ(polling.get().status, 0);
    bool closed = false;
    EXPECT_EQ(silent.readUntilClosed(closed), "");
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Stopping, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Tells whether ::1 can be used by binding a socket to it. The zeroed address leaves the port at
// 0, so the kernel picks a free one and a port in use cannot cause a false "no".
bool hasIpv6Loopback() {
    const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    return bound;
}

// Faults that close a connection need the server to find its socket, which over IPv6 it looks up elsewhere.
TEST(LoopbackServer, ServesTheIpv6LoopbackWithFaultsToo) {
    if (!hasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    LoopbackServer::Options options;
    options.address = "::1";
    LoopbackServer server(options);
    server.setHandler([](const HttpRequest&, HttpResponse& response) { response.set(200, "six", "text/plain"); });
    ASSERT_TRUE(server.start());
    server.addFault("", "/gone", Fault::drop());
    // An IPv6 address needs brackets in a URL, or its colons could not be told from the one before
    // the port.
    const auto url = [&](const std::string& path) { return "http://[::1]:" + std::to_string(server.port()) + path; };
    test::HttpClient client;
    const auto dropped = client.get(url("/gone"));
    // CURLE_GOT_NOTHING means that the connection was made and then closed without a single byte
    // of answer.
    EXPECT_EQ(dropped.code, CURLE_GOT_NOTHING) << curl_easy_strerror(dropped.code);
    EXPECT_EQ(client.get(url("/here")).body, "six");
    // The drop ended the first connection, so the second request had to open another.
    EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(LoopbackServer, ListensOnLoopbackOnlyAndComesBackOnItsPort) {
    LoopbackServer::Options anywhere;
    anywhere.address = "0.0.0.0";
    EXPECT_FALSE(LoopbackServer(anywhere).start());

    LoopbackServer server(LoopbackServer::Options{});
    server.setHandler([](const HttpRequest&, HttpResponse& response) { response.set(200, "up", "text/plain"); });
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.isRunning());
    const auto port = server.port();
    // Outside the ports that outgoing connections are given, which could take it while the server is stopped.
    int low = 0;
    int high = 0;
    // The file holds the lowest and highest port of the range. If it cannot be read, both values
    // stay 0 and any real port passes the check below.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    EXPECT_TRUE(port < low || port > high) << port << " in " << low << "-" << high;
    test::HttpClient client;
    EXPECT_EQ(client.get(test::urlOf(false, port, "/")).body, "up");

    server.stop();
    // The client's kept connection is closed by the stop and a new one finds no listener, so the
    // request must fail.
    EXPECT_NE(client.get(test::urlOf(false, port, "/")).code, CURLE_OK);
    // Taken by nobody else meanwhile: a second server cannot share the port of a running one.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.port(), port);
    LoopbackServer::Options same;
    same.port = port;
    EXPECT_FALSE(LoopbackServer(same).start());
    EXPECT_EQ(client.get(test::urlOf(false, port, "/")).body, "up");
    // The count carries on across the restart: one connection before the stop and one after it,
    // with nothing added by the failed attempt.
    EXPECT_EQ(server.connectionCount(), 2u);
}

}  // namespace
