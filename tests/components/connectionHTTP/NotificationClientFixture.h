#pragma once

// The notification client against a fresh loopback voicemail server: its channel answers as "vm.test" on the ports
// that stand for 7443 (TLS that the process trusts) and 7080, and subscription ids come from its REST interface.
// The process clock stands still, so a retry waits until the test advances it.

#include <gtest/gtest.h>
#include <jansson.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connectionHTTP/NotificationClient.h"
#include "devserver/VoicemailServer.h"
#include "netutils/Http.h"
#include "netutils/NetControl.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"
#include "support/Wait.h"

namespace test {

// What the client reported, in order, and on which threads. Hooks run on the loop's thread, inside the callback.
// Safe to call from any thread.
class RecordingClientObserver : public zyn::NotificationClientObserver {
public:
    void notificationClientNewUpdateNotification(json_t* event) override {
        char* text = json_dumps(event, JSON_COMPACT | JSON_SORT_KEYS);
        events.with([&](std::vector<std::string>& all) { all.emplace_back(text ? text : "<unprintable>"); });
        std::free(text);
        if (onEvent) onEvent();
    }
    void notificationClientNotificationFailure(const zyn::DataPtr& lastBody, zyn::ErrorPtr& error) override {
        failureBodies.with([&](auto& all) { all.emplace_back(lastBody ? std::string(lastBody->view()) : "<none>"); });
        failures.with([&](auto& all) { all.push_back(error); });
        if (onFailure) onFailure();
    }
    void notificationClientRenewSubscription() override {
        ++renewed;
        if (onRenewed) onRenewed();
    }
    void notificationClientNotificationDidStart() override {
        startThreads.with([&](auto& all) { all.push_back(currentThreadName()); });
        ++started;
        if (onStarted) onStarted();
    }
    void notificationClientNotificationStartDidFail(const zyn::ErrorPtr& error) override {
        startFailures.with([&](auto& all) { all.push_back(error); });
    }

    std::vector<std::string> eventsSoFar() const { return events.get(); }
    std::size_t failureCount() const { return failures.get().size(); }
    std::size_t startFailureCount() const { return startFailures.get().size(); }
    zyn::ErrorPtr lastFailure() const { return failures.get().empty() ? nullptr : failures.get().back(); }
    zyn::ErrorPtr lastStartFailure() const {
        return startFailures.get().empty() ? nullptr : startFailures.get().back();
    }

    std::atomic<int> started = 0;
    std::atomic<int> renewed = 0;
    zyn::Guarded<std::vector<std::string>> events;
    zyn::Guarded<std::vector<std::string>> failureBodies;
    zyn::Guarded<std::vector<zyn::ErrorPtr>> failures;
    zyn::Guarded<std::vector<zyn::ErrorPtr>> startFailures;
    zyn::Guarded<std::vector<std::string>> startThreads;
    // Set before the start.
    std::function<void()> onEvent;
    std::function<void()> onFailure;
    std::function<void()> onRenewed;
    std::function<void()> onStarted;
};

// startNotification on a thread of its own, as the voicemail source's notification thread runs it. Its end stops
// the client, so that a failed test does not wait for the server's long poll.
class ClientLoop {
public:
    explicit ClientLoop(std::shared_ptr<zyn::NotificationClient> client)
        : client_(client), thread_([this, client = std::move(client)]() mutable {
              client->startNotification();
              client.reset();
              returned_ = true;
          }) {}
    ~ClientLoop() {
        if (const auto client = client_.lock()) client->stopNotification();
        thread_.join();
    }
    ClientLoop(const ClientLoop&) = delete;
    ClientLoop& operator=(const ClientLoop&) = delete;

    bool returned() const { return returned_; }

private:
    const std::weak_ptr<zyn::NotificationClient> client_;
    std::atomic<bool> returned_ = false;
    std::thread thread_;
};

class NotificationClientTest : public ::testing::Test {
protected:
    static constexpr const char* kHost = "vm.test";
    static constexpr std::uint16_t kSecurePort = 7443;
    static constexpr std::uint16_t kPlainPort = 7080;
    static constexpr const char* kMailbox = "/vmrest/mailbox/";

    NotificationClientTest() { zyn::ClockControl::freeze(); }

    static devserver::VoicemailServer::Options serverOptions() {
        static const auto certificates = devserver::Certificates::generate({kHost}, {"127.0.0.1"});
        devserver::VoicemailServer::Options options;
        options.names = {kHost};
        options.certificates = certificates;
        options.threads = 8;
        // Longer than any test: a held connect returns only for an event or a stop.
        options.longPoll = std::chrono::seconds(60);
        return options;
    }

    void SetUp() override {
        server = std::make_unique<devserver::VoicemailServer>(serverOptions());
        server->addUser({.alias = "alice", .password = "alice-pw"});
        server->addUser({.alias = "bob", .password = "bob-pw"});
        ASSERT_TRUE(server->start());
        zyn::netutils::NetControl::setCaFile(server->caFile());
        zyn::netutils::NetControl::mapHost(kHost, "127.0.0.1");
        zyn::netutils::NetControl::mapPort(443, server->ports().rest);
        zyn::netutils::NetControl::mapPort(kSecurePort, server->ports().cometdSecure);
        zyn::netutils::NetControl::mapPort(kPlainPort, server->ports().cometdPlain);
    }

    void TearDown() override { zyn::netutils::NetControl::reset(); }

    static std::string channelUrl(bool secure, const std::string& host = kHost) {
        return secure ? "https://" + host + ":7443/vmevents/cometd" : "http://" + host + ":7080/vmevents/cometd";
    }
    devserver::LoopbackServer& channelServer(bool secure) {
        return secure ? server->cometdSecure() : server->cometdPlain();
    }

    // Signs in over REST and asks for a notification subscription, as the session does.
    std::string subscriptionId(const std::string& alias = "alice", const std::string& password = "alice-pw") {
        zyn::http::BasicHttpClient rest;
        auto version = std::make_shared<zyn::http::Request>(std::string("https://") + kHost + "/vmrest/version");
        version->getOptions().authenticationType = zyn::http::AuthenticationType::Basic;
        version->getOptions().credentials =
            std::make_shared<zyn::http::Credentials>(zyn::http::Credentials{alias, zyn::SecureString(password), {}});
        zyn::http::Response signedIn;
        EXPECT_EQ(rest.execute(version, signedIn), zyn::http::HttpClientResult::Success);
        for (const auto& cookie : signedIn.getCookies()) {
            if (cookie.getName() == "ZRLSERVERIP") serverCookie = cookie;
        }
        auto request = std::make_shared<zyn::http::Request>(std::string("https://") + kHost +
                                                            "/vmrest/mailbox?method=requestnotification");
        request->getOptions().method = zyn::http::Method::Post;
        request->getOptions().headers = std::make_shared<zyn::http::HeaderList>(
            zyn::http::HeaderList{{"Content-Type", "application/xml; charset=utf-8"}});
        zyn::http::Response answer;
        EXPECT_EQ(rest.execute(request, answer), zyn::http::HttpClientResult::Success);
        EXPECT_EQ(answer.getStatus(), 200) << answer.getBody();
        return answer.getBody();
    }

    std::shared_ptr<zyn::NotificationClient> newClient(bool secure, const std::string& subscription,
                                                       std::shared_ptr<RecordingClientObserver> to = {}) {
        auto client = std::make_shared<zyn::NotificationClient>(channelUrl(secure), kMailbox + subscription, kHost,
                                                                serverCookie, secure, false);
        client->addObserver(to ? to : observer);
        return client;
    }

    // The messages that the channel server received, in order: path after the base, and body.
    struct Posted {
        std::string kind;
        std::string body;
        std::string cookies;
    };
    std::vector<Posted> posted(bool secure) {
        std::vector<Posted> all;
        for (const auto& request : channelServer(secure).requests()) {
            const std::string base = "/vmevents/cometd/";
            all.push_back({request.path.starts_with(base) ? request.path.substr(base.size()) : request.path,
                           request.body, request.header("Cookie")});
        }
        return all;
    }
    std::vector<std::string> kinds(bool secure) {
        std::vector<std::string> all;
        for (const auto& message : posted(secure)) all.push_back(message.kind);
        return all;
    }
    std::size_t postedCount(bool secure) { return channelServer(secure).requests().size(); }

    // A member of the only object of a posted message.
    static std::string member(const std::string& body, const char* name) {
        json_error_t error;
        json_t* root = json_loads(body.c_str(), 0, &error);
        const char* value = json_string_value(json_object_get(json_array_get(root, 0), name));
        std::string text = value ? value : "<none>";
        json_decref(root);
        return text;
    }

    // Until the long poll holds a connect at the server: the client has started and sent one connect more.
    [[nodiscard]] bool waitForHeldConnect(bool secure, int startedCount = 1) {
        return waitUntil([&] {
            if (observer->started < startedCount) return false;
            const auto all = kinds(secure);
            return !all.empty() && all.back() == "connect" && all.size() >= 5;
        });
    }

    static std::string text(const zyn::ErrorPtr& error) {
        return error ? error->getDomain() + " " + std::to_string(error->getCode()) + " " + error->getDescription()
                     : "<none>";
    }

    std::unique_ptr<devserver::VoicemailServer> server;
    zyn::common::Cookie serverCookie;
    std::shared_ptr<RecordingClientObserver> observer = std::make_shared<RecordingClientObserver>();
};

}  // namespace test
