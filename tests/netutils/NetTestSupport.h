#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/LoopbackServer.h"
#include "netutils/Http.h"
#include "support/TempDir.h"

namespace nettest {

using zyn::http::HttpClientResult;

// Records how exchanges ended. Callbacks may come from any thread.
class RecordingListener : public zyn::http::HttpClientListener {
public:
    void onError(const std::shared_ptr<zyn::http::Request>&, HttpClientResult result) override {
        std::lock_guard lock(mutex_);
        ends_.push_back(result);
    }
    void onComplete(const std::shared_ptr<zyn::http::Request>&, const zyn::http::Response& response) override {
        std::lock_guard lock(mutex_);
        ends_.push_back(HttpClientResult::Success);
        response_ = response;
    }
    void onProgress(std::uint32_t sentBytes, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        std::lock_guard lock(mutex_);
        mostSent_ = std::max(mostSent_, sentBytes);
    }

    // Every end so far, in order: one entry per onError or onComplete.
    std::vector<HttpClientResult> ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    zyn::http::Response response() const {
        std::lock_guard lock(mutex_);
        return response_;
    }
    std::uint32_t mostSent() const {
        std::lock_guard lock(mutex_);
        return mostSent_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<HttpClientResult> ends_;
    zyn::http::Response response_;
    std::uint32_t mostSent_ = 0;
};

struct Outcome {
    HttpClientResult result = HttpClientResult::Failed;
    zyn::http::Response response;
};

// Runs the request through a fresh client, as the session does.
Outcome execute(const std::shared_ptr<zyn::http::Request>& request);

// A loopback port that refuses connections: bound, never listening, for as long as this lives.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    std::uint16_t port() const { return port_; }

private:
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that takes connections into its backlog and never says a word: a TLS handshake with it waits.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    std::uint16_t port() const { return port_; }

private:
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback server, plain or TLS with a certificate for vm.test (a name mapped to 127.0.0.1) whose authority
// the process trusts. Leaves the network settings as it found them.
class ServerTest : public testing::Test {
protected:
    void TearDown() override;

    // Started; fails the test when it cannot be. A connection that a client keeps open may hold one of its threads.
    devserver::LoopbackServer& startServer(bool tls, std::shared_ptr<const devserver::Certificates> certificates = {},
                                           std::size_t threads = 8);
    // The names and addresses that the default certificate holds.
    static std::shared_ptr<const devserver::Certificates> certificatesFor(const std::vector<std::string>& names,
                                                                          const std::vector<std::string>& addresses);
    // "http://127.0.0.1:PORT" or "https://vm.test:PORT" for the last server started.
    std::string base() const;
    void trust(const devserver::Certificates& certificates);

    test::TempDir directory_;
    std::unique_ptr<devserver::LoopbackServer> server_;
};

}  // namespace nettest
