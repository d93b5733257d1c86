/*
 * Stops HTTP exchanges at different stages, by cancel or by time-out, and checks the result, how
 * soon it comes and, where a test looks at the listener, that it heard of the end once. Servers
 * that stall, a port that stays silent and a name that resolves slowly hold an exchange at a
 * chosen stage. The upload tests add a file as the body and learn the outcome from the listener
 * alone. Where nothing should be sent, the server's connection count has to stay 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "NetTestSupport.h"
#include "SlowNames.h"
#include "support/Wait.h"

namespace {

using nettest::execute;
using nettest::RecordingListener;
using std::chrono::milliseconds;
using zyn::http::HttpClientResult;
using zyn::http::Method;
using zyn::http::Request;

// Well under a second even on a loaded machine under a sanitizer, and far less than any time-out in play.
constexpr milliseconds kPrompt(500);
// A time-out ends an exchange within this of its due time. The first exchange of a process also sets up the TLS
// library and reads the authorities, which a loaded machine under a sanitizer may take a second for; the
// time-outs that must not be the ones that fire are far longer.
constexpr milliseconds kTimeOutSlack(5000);

class HttpCancelTest : public nettest::ServerTest {
protected:
    // Hands the request the listener held at that moment, so a test that wants a fresh record
    // replaces listener_ first.
    std::shared_ptr<Request> request(const std::string& path) {
        auto made = std::make_shared<Request>(base() + path);
        made->setListener(listener_);
        return made;
    }

    // Runs `exchange` on another thread once the server holds the request, cancels, and tells how long the
    // exchange took to end after the cancel.
    milliseconds cancelWhileStalled(const std::shared_ptr<Request>& sent, const std::function<void()>& exchange) {
        std::thread running(exchange);
        // Without this wait the cancel could come before the request is sent, which is a different
        // case. The count has to be exactly 1, so no earlier stalled request may still be held.
        EXPECT_TRUE(test::waitUntil([&] { return server_->stalledCount() == 1; }));
        const auto cancelled = std::chrono::steady_clock::now();
        sent->cancel();
        // Joined before returning, so a result that the exchange wrote can be read by the caller
        // without a lock.
        running.join();
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - cancelled);
    }

    std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
};

TEST_F(HttpCancelTest, CancelEndsAnExchangeThatWaitsForItsAnswerAtOnce) {
    auto& server = startServer(true);
    server.addFault("", "/slow", devserver::Fault::stall());
    auto sent = request("/slow");
    // Starts as something other than the expected result, so an exchange that sets nothing cannot
    // pass.
    HttpClientResult result = HttpClientResult::Success;
    const auto took = cancelWhileStalled(sent, [&] { result = execute(sent).result; });
    EXPECT_EQ(result, HttpClientResult::Cancelled);
    EXPECT_LT(took, kPrompt);
    EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::Cancelled});

    // A cancelled request stays cancelled; the connection it left is not in anybody's way.
    EXPECT_EQ(execute(sent).result, HttpClientResult::Cancelled);
    server.releaseStalled();
    EXPECT_EQ(execute(request("/next")).result, HttpClientResult::Success);
}

TEST_F(HttpCancelTest, CancelBeforeTheExchangeEndsItWithoutSendingAnything) {
    auto& server = startServer(false);
    auto sent = request("/vmrest/user");
    sent->cancel();
    EXPECT_EQ(execute(sent).result, HttpClientResult::Cancelled);
    EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::Cancelled});
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(HttpCancelTest, RequestTimeOutBoundsTheWholeExchange) {
    auto& server = startServer(false);
    server.addFault("", "/slow", devserver::Fault::stall());
    auto sent = request("/slow");
    sent->getOptions().requestTimeoutMs = 200;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(execute(sent).result, HttpClientResult::TimedOut);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, milliseconds(200));
    EXPECT_LT(took, milliseconds(200) + kTimeOutSlack);
    EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::TimedOut});
    server.releaseStalled();
}

TEST_F(HttpCancelTest, SecondTimeOutBoundsConnectingIncludingTheTlsHandshake) {
    const nettest::SilentPort silent;
    auto sent = std::make_shared<Request>("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
    sent->getOptions().secondTimeoutMs = 200;
    // Far beyond the 5200 ms allowed below, so an end within that bound can come only from the 200
    // ms of secondTimeoutMs.
    sent->getOptions().requestTimeoutMs = 30000;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(execute(sent).result, HttpClientResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(200) + kTimeOutSlack);
}

TEST_F(HttpCancelTest, CancelAndTimeOutDoNotWaitForTheNameToResolve) {
    ASSERT_TRUE(nettest::SlowNames::isInPlace());
    struct Case {
        const char* what;
        bool cancel;
        HttpClientResult result;
        milliseconds within;
    };
    for (const Case& given : {Case{"cancelled", true, HttpClientResult::Cancelled, kPrompt},
                              Case{"timed out", false, HttpClientResult::TimedOut, kTimeOutSlack}}) {
        SCOPED_TRACE(given.what);
        // Held in an optional so that the loop can end the slow lookup at a chosen point, after
        // the exchange had to be over.
        std::optional<nettest::SlowNames> slow(std::in_place);
        auto sent = std::make_shared<Request>("https://vm.slow.test/vmrest/user");
        // The cancelled case gets 30 s, so its end within 500 ms cannot be a time-out.
        sent->getOptions().requestTimeoutMs = given.cancel ? 30000 : 200;
        // Polled while the other thread runs, hence atomic; result is plain because it is read
        // after the join.
        std::atomic<bool> ended = false;
        HttpClientResult result = HttpClientResult::Success;
        std::thread running([&] {
            result = execute(sent).result;
            ended = true;
        });
        // Also stops on ended, since the 200 ms may run out before the lookup is seen waiting.
        EXPECT_TRUE(test::waitUntil([&] { return slow->waiting() == 1 || ended; }));
        if (given.cancel) sent->cancel();
        EXPECT_TRUE(test::waitUntil([&] { return ended.load(); }, given.within));
        // Only now may the name fail to resolve.
        slow.reset();
        running.join();
        EXPECT_EQ(result, given.result);
    }
}

class FileUploadTest : public HttpCancelTest {
protected:
    // uploadFile tells the outcome through the listener, which the tests read as soon as this
    // returns. The handle has to be set even when the file cannot be read or the request is
    // already cancelled.
    void upload(const std::shared_ptr<Request>& sent, const std::string& path) {
        std::uint32_t handle = 0;
        zyn::netutils::NetUtilsFactory().createBasicHttpClient()->uploadFile(sent, &handle, path);
        EXPECT_NE(handle, 0u);
    }
};

TEST_F(FileUploadTest, SendsTheFileAsTheBodyAndCallsBackOnceWithTheAnswer) {
    auto& server = startServer(true);
    server.setHandler([](const devserver::HttpRequest&, devserver::HttpResponse& response) {
        response.set(201, "stored", "text/plain");
    });
    // Over the size for which a body would wait for "100 Continue".
    const std::string audio(1536 * 1024, '\x7f');
    test::writeFile(directory_ / "greeting.wav", audio);

    struct Case {
        Method method;
        const char* wireMethod;
    };
    // Put goes out as it is, while an upload whose request is set to Get is sent as POST.
    for (const Case& given : {Case{Method::Put, "PUT"}, Case{Method::Get, "POST"}}) {
        // ends() has to hold a single entry, so each round gets a new listener, made before
        // request() picks it up.
        listener_ = std::make_shared<RecordingListener>();
        auto sent = request("/vmrest/greetings/standard");
        sent->getOptions().method = given.method;
        sent->getOptions().headers =
            std::make_shared<zyn::http::HeaderList>(zyn::http::HeaderList{{"Content-Type", "audio/wav"}});
        upload(sent, directory_ / "greeting.wav");
        EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::Success});
        EXPECT_EQ(listener_->response().getStatus(), 201);
        EXPECT_EQ(listener_->response().getBody(), "stored");
        // 1536 * 1024 is 1,572,864 bytes; the progress reports have to reach that figure.
        EXPECT_EQ(listener_->mostSent(), audio.size());
        const auto wire = server.requests().back();
        EXPECT_EQ(wire.method, given.wireMethod);
        EXPECT_EQ(wire.header("Content-Type"), "audio/wav");
        EXPECT_FALSE(wire.hasHeader("Expect"));
        // Compared inside EXPECT_TRUE, because a failing EXPECT_EQ would print both bodies of 1.5
        // MiB.
        EXPECT_TRUE(wire.body == audio);
    }
}

TEST_F(FileUploadTest, CallsBackWithFileErrorWhenTheFileCannotBeRead) {
    auto& server = startServer(false);
    // Nobody writes to the pipe: reading it would wait for ever.
    ASSERT_EQ(mkfifo((directory_ / "pipe.wav").c_str(), 0600), 0);
    for (const std::string& path : {directory_ / "missing.wav", directory_.path(), directory_ / "pipe.wav"}) {
        listener_ = std::make_shared<RecordingListener>();
        upload(request("/vmrest/greetings/standard"), path);
        EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::FileError}) << path;
    }
    // One count for the three paths: the file is checked before a connection is opened.
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(FileUploadTest, CallsBackWithCancelledWhenCancelledBeforeOrDuring) {
    auto& server = startServer(false);
    test::writeFile(directory_ / "name.wav", "RIFF");

    auto early = request("/vmrest/recordedname");
    early->cancel();
    upload(early, directory_ / "name.wav");
    EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::Cancelled});
    EXPECT_EQ(server.connectionCount(), 0u);

    // Replaced before request("/slow"), as the old listener already holds the Cancelled of the
    // first half.
    listener_ = std::make_shared<RecordingListener>();
    server.addFault("", "/slow", devserver::Fault::stall());
    auto late = request("/slow");
    const auto took = cancelWhileStalled(late, [&] { upload(late, directory_ / "name.wav"); });
    EXPECT_LT(took, kPrompt);
    EXPECT_EQ(listener_->ends(), std::vector{HttpClientResult::Cancelled});
    server.releaseStalled();
}

}  // namespace
