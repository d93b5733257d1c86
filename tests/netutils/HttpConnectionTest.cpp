/*
 * Counts connections at a loopback server to check when an HTTP exchange reuses one and when it
 * opens its own. Plain requests share kept connections, even across clients, until
 * NetControl::reset closes them; a multipart message takes a fresh connection that is closed
 * afterwards. The wire content of a message is compared as a whole, and a lost answer must not
 * lead to a second sending. Files are checked before a connection is made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "NetTestSupport.h"
#include "netutils/NetControl.h"

namespace {

using nettest::execute;
using zyn::http::HttpClientResult;
using zyn::http::MultiformRequest;
using zyn::http::Request;

class HttpConnectionTest : public nettest::ServerTest {
protected:
    std::shared_ptr<Request> request(const std::string& path) { return std::make_shared<Request>(base() + path); }

    // Two of the four parts share the name "name", so their order and content are what tell them
    // apart on the wire.
    std::shared_ptr<MultiformRequest> message() {
        auto made = std::make_shared<MultiformRequest>(base() + "/vmrest/messages");
        const zyn::http::HeaderList json{{"Content-Type", "application/json"}};
        made->addPartFromString("name", R"({"Subject":"Hello"})", json);
        made->addPartFromString("name", R"({"Recipient":[]})", json);
        test::writeFile(directory_ / "secret-local-name.wav", "RIFF....WAVEfmt ");
        made->addPartFromFile("name.wav", directory_ / "secret-local-name.wav", {{"Content-Type", "audio/wav"}});
        // An array rather than a literal: sizeof gives exactly 6, with the zero byte inside and no
        // terminator after it.
        const char bytes[] = {'R', 'I', 'F', 'F', '\0', '\x01'};
        made->addPartFromBuffer("extra.wav", bytes, sizeof bytes, {{"Content-Type", "audio/wav"}});
        return made;
    }
};

TEST_F(HttpConnectionTest, AThousandExchangesThroughFreshClientsCostOneConnection) {
    auto& server = startServer(true);
    server.setHandler([](const devserver::HttpRequest&, devserver::HttpResponse& response) {
        response.set(200, "ok", "text/plain");
    });
    for (int sent = 0; sent < 1000; ++sent) {
        ASSERT_EQ(execute(request("/vmrest/mailbox")).result, HttpClientResult::Success) << sent;
    }
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(HttpConnectionTest, ResetClosesTheCachedConnections) {
    const auto certificates = certificatesFor({"vm.test"}, {});
    auto& server = startServer(true, certificates);
    ASSERT_EQ(execute(request("/a")).result, HttpClientResult::Success);
    zyn::netutils::NetControl::reset();
    // Trust and the name mapping are set again after the reset, so that the second exchange can
    // succeed and the count of 2 shows one connection on each side of the reset.
    trust(*certificates);
    zyn::netutils::NetControl::mapHost("vm.test", "127.0.0.1");
    ASSERT_EQ(execute(request("/b")).result, HttpClientResult::Success);
    EXPECT_EQ(server.connectionCount(), 2u);
}

// Every other exchange is a message, which takes a connection of its own: TLS handshakes run on all threads at once.
TEST_F(HttpConnectionTest, ExchangesOnManyThreadsAtOnceAllComeThrough) {
    constexpr int kThreads = 8;
    // A kept connection and a message's for each thread.
    auto& server = startServer(true, {}, 2 * kThreads + 2);
    constexpr int kEach = 24;
    // The threads count here, and the main thread alone asserts after the join.
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&] {
            for (int sent = 0; sent < kEach; ++sent) {
                std::shared_ptr<Request> next = request("/vmrest/mailbox");
                // Odd rounds send a message: 12 of the 24 in each thread, 96 in all.
                if (sent % 2 == 1) {
                    auto message = std::make_shared<MultiformRequest>(base() + "/vmrest/messages");
                    message->addPartFromString("name", "{}", {{"Content-Type", "application/json"}});
                    next = message;
                }
                if (execute(next).result == HttpClientResult::Success) ++succeeded;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 threads of 24 exchanges make 192; the connections may number at most 8 + 96 = 104.
    EXPECT_EQ(succeeded, kThreads * kEach);
    // One for each message, and at most one kept for each thread besides.
    EXPECT_LE(server.connectionCount(), static_cast<std::uint64_t>(kThreads + kThreads * kEach / 2));
}

TEST_F(HttpConnectionTest, MultipartSendsItsPartsInOrderWithTheirOwnTypes) {
    auto& server = startServer(true);
    const auto outcome = execute(message());
    ASSERT_EQ(outcome.result, HttpClientResult::Success);

    const auto wire = server.requests().at(0);
    EXPECT_EQ(wire.method, "POST");
    const std::string type = wire.header("Content-Type");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
    // Each delimiter is two dashes and the announced boundary: boundary=abc gives --abc, and the
    // last one has two more dashes behind it.
    const std::string boundary = "--" + type.substr(type.find('=') + 1);
    const std::string& body = wire.body;
    // The part name stands for the file; its local name must not reach the server.
    EXPECT_EQ(body.find("secret-local-name"), std::string::npos);
    EXPECT_EQ(body.find("filename"), std::string::npos);

    // Each part: its disposition, its type, a blank line, its content.
    const std::string parts[] = {
        "Content-Disposition: form-data; name=\"name\"\r\nContent-Type: application/json\r\n\r\n"
        R"({"Subject":"Hello"})",
        "Content-Disposition: form-data; name=\"name\"\r\nContent-Type: application/json\r\n\r\n"
        R"({"Recipient":[]})",
        "Content-Disposition: form-data; name=\"name.wav\"\r\nContent-Type: audio/wav\r\n\r\nRIFF....WAVEfmt ",
        "Content-Disposition: form-data; name=\"extra.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
            std::string("RIFF\0\x01", 6),
    };
    std::string expected;
    for (const auto& part : parts) expected += boundary + "\r\n" + part + "\r\n";
    expected += boundary + "--\r\n";
    EXPECT_EQ(body, expected);

    // Its connection was closed after it, not kept for another exchange.
    ASSERT_EQ(execute(request("/vmrest/mailbox")).result, HttpClientResult::Success);
    EXPECT_EQ(server.connectionCount(), 2u);
}

TEST_F(HttpConnectionTest, MultipartGoesOutOnceOnAFreshConnectionWhenTheAnswerIsLost) {
    auto& server = startServer(true);
    ASSERT_EQ(execute(request("/vmrest/mailbox")).result, HttpClientResult::Success);
    // The server takes the message in and then drops the connection without an answer. The client
    // cannot tell whether it was delivered, so a repeat could deliver it twice; exactly 2 requests
    // in all show that none was made.
    server.addFault("POST", "/vmrest/messages", devserver::Fault::dropAfterHandling());

    const auto outcome = execute(message());
    EXPECT_EQ(outcome.result, HttpClientResult::ConnectionLost);
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_NE(received[1].connection, received[0].connection);

    // The connection of the first exchange was kept for others.
    ASSERT_EQ(execute(request("/vmrest/mailbox")).result, HttpClientResult::Success);
    EXPECT_EQ(server.requests().at(2).connection, received[0].connection);
}

TEST_F(HttpConnectionTest, MultipartWithAnUnreadableFileFailsBeforeSending) {
    auto& server = startServer(false);
    // The pipe exists but has no writer, so an ordinary blocking open would hang the test instead
    // of giving FileError.
    ASSERT_EQ(mkfifo((directory_ / "pipe.wav").c_str(), 0600), 0);
    for (const char* file : {"missing.wav", "pipe.wav"}) {
        auto sent = std::make_shared<MultiformRequest>(base() + "/vmrest/messages");
        sent->addPartFromFile("name.wav", directory_ / file, {{"Content-Type", "audio/wav"}});
        EXPECT_EQ(execute(sent).result, HttpClientResult::FileError) << file;
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

}  // namespace
