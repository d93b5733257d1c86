#pragma once

// A signed-in session that runs the notification channel against a fresh loopback voicemail server: its channel
// answers on the ports that stand for 7443 (TLS) and 7080, and holds a connect longer than any test waits, so that
// a held connect returns only for an event or a stop. The process clock stands still until a test moves it.

#include <gtest/gtest.h>
#include <jansson.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionObserver.h"
#include "VMREST/VMRESTSessionStorage.h"
#include "netutils/NetControl.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"
#include "support/VoicemailSession.h"
#include "support/Wait.h"

namespace test {

// One message event as the session handed it on.
struct Update {
    std::string messageId;
    zyn::ZynVMRESTEventType type = zyn::ZynVMRESTEventType::ZynVMRESTUnknownEvent;
    bool operator==(const Update&) const = default;
};

inline std::ostream& operator<<(std::ostream& stream, const Update& update) {
    return stream << update.messageId << "/" << static_cast<int>(update.type);
}

// What a session reported of its channel, in order. Hooks run inside the callback, on the channel's thread. Safe to
// call from any thread.
class ChannelRecorder : public zyn::VMRESTSessionObserver {
public:
    void vmrestSessionNewUpdateNotification(const std::shared_ptr<zyn::VMRESTSession>& session,
                                            const std::string& messageId, zyn::ZynVMRESTEventType type) override {
        updates.with([&](auto& all) { all.push_back({messageId, type}); });
        sessions.with([&](auto& all) { all.push_back(session.get()); });
    }
    void vmrestSessionNotificationFailure(const std::shared_ptr<zyn::VMRESTSession>&,
                                          const zyn::ErrorPtr& error) override {
        failures.with([&](auto& all) { all.push_back(error); });
    }
    void vmrestSessionRenewSubscription() override { ++renewed; }
    void vmrestSessionNotificationDidStart() override {
        startThreads.with([&](auto& all) { all.push_back(currentThreadName()); });
        ++started;
        if (const auto hook = onStarted.get()) hook();
    }
    void vmrestSessionNotificationStartDidFail(const zyn::ErrorPtr& error) override {
        startFailures.with([&](auto& all) { all.push_back(error); });
    }
    void vmrestSessionGetSubscriptionIDFailed(const zyn::ErrorPtr&) override {}
    void vmrestSessionRenewSubscriptionFailed(const zyn::ErrorPtr& error) override {
        renewalFailures.with([&](auto& all) { all.push_back(error); });
    }
    void vmrestSessionRefreshSessionFailed(const zyn::ErrorPtr&) override {}

    std::vector<Update> updatesSoFar() const { return updates.get(); }

    std::atomic<int> started = 0;
    std::atomic<int> renewed = 0;
    zyn::Guarded<std::vector<Update>> updates;
    zyn::Guarded<std::vector<const zyn::VMRESTSession*>> sessions;
    zyn::Guarded<std::vector<zyn::ErrorPtr>> failures;
    zyn::Guarded<std::vector<zyn::ErrorPtr>> startFailures;
    zyn::Guarded<std::vector<zyn::ErrorPtr>> renewalFailures;
    zyn::Guarded<std::vector<std::string>> startThreads;
    zyn::Guarded<std::function<void()>> onStarted;
};

// startNotification on a thread of its own, as the voicemail source's notification thread runs it. Its end signs
// the session out, so that a failed test does not wait for the server's long poll.
class ChannelThread {
public:
    explicit ChannelThread(std::shared_ptr<zyn::VMRESTSession> session)
        : session_(session), thread_([this, session = std::move(session)]() mutable {
              session->startNotification();
              session.reset();
              returned_ = true;
          }) {}
    ~ChannelThread() {
        if (const auto session = session_.lock()) {
            zyn::ErrorPtr error;
            session->logoutAndReturnError(error);
        }
        thread_.join();
    }
    ChannelThread(const ChannelThread&) = delete;
    ChannelThread& operator=(const ChannelThread&) = delete;

    bool returned() const { return returned_; }

private:
    const std::weak_ptr<zyn::VMRESTSession> session_;
    std::atomic<bool> returned_ = false;
    std::thread thread_;
};

class SessionNotificationTest : public VoicemailSessionTest {
protected:
    static constexpr const char* kMailbox = "/vmrest/mailbox/";
    // How long the session file holds a subscription id valid.
    static constexpr std::chrono::seconds kSubscriptionValidity{86040};

    // Before the one-second tick exists, so that it falls on whole seconds.
    SessionNotificationTest() { zyn::ClockControl::freeze(); }

    void SetUp() override {
        auto options = serverOptions();
        options.longPoll = std::chrono::seconds(60);
        startServer(std::move(options));
        zyn::netutils::NetControl::mapPort(7443, server->ports().cometdSecure);
        zyn::netutils::NetControl::mapPort(7080, server->ports().cometdPlain);
    }

    // A signed-in session that reports to `recorder`.
    std::shared_ptr<zyn::VMRESTSession> channelSession() {
        auto session = signedInSession();
        session->addObserver(recorder);
        return session;
    }

    devserver::LoopbackServer& channel(bool secure) { return secure ? server->cometdSecure() : server->cometdPlain(); }

    // The kinds of the messages that the channel received, in order: "handshake", "connect", ...
    std::vector<std::string> kinds(bool secure) {
        std::vector<std::string> all;
        for (const auto& request : channel(secure).requests())
            all.push_back(request.path.substr(request.path.rfind('/') + 1));
        return all;
    }
    std::size_t channelRequests() { return channel(true).requests().size() + channel(false).requests().size(); }

    // A member of the only object of a message that the channel received.
    static std::string member(const std::string& body, const char* name) {
        json_error_t error;
        json_t* root = json_loads(body.c_str(), 0, &error);
        const char* value = json_string_value(json_object_get(json_array_get(root, 0), name));
        std::string text = value ? value : "<none>";
        json_decref(root);
        return text;
    }

    // The subscription of every subscribe message, in order.
    std::vector<std::string> subscribedChannels(bool secure) {
        std::vector<std::string> all;
        for (const auto& request : channel(secure).requests()) {
            if (request.path.ends_with("/subscribe")) all.push_back(member(request.body, "subscription"));
        }
        return all;
    }

    // The REST requests to /vmrest/mailbox with this method.
    std::size_t mailboxRequests(const std::string& method) const {
        std::size_t count = 0;
        for (const auto& request : requestsTo("/vmrest/mailbox")) count += request.query == "method=" + method;
        return count;
    }

    // Until the channel has started `startedCount` times and holds one more connect at the server, after `messages`
    // messages in all.
    [[nodiscard]] bool waitForHeldConnect(bool secure, std::size_t messages = 5, int startedCount = 1) {
        return waitUntil([&] {
            if (recorder->started < startedCount) return false;
            const auto all = kinds(secure);
            return all.size() == messages && all.back() == "connect";
        });
    }

    // The session file holds `id` as a subscription that has only `left` of its validity left; the cookies stay
    // as fresh as they were.
    void ageCachedSubscription(const std::string& id, std::chrono::seconds left) {
        zyn::VMRESTSessionStorage storage(sessionFile());
        zyn::ClockControl::shiftDate(-(kSubscriptionValidity - left));
        // A new id restarts the window and is saved.
        storage.setSubscriptionID("", true);
        storage.setSubscriptionID(id, true);
        zyn::ClockControl::shiftDate(kSubscriptionValidity - left);
    }

    static std::string text(const zyn::ErrorPtr& error) {
        return error ? error->getDomain() + " " + std::to_string(error->getCode()) + " " + error->getDescription()
                     : "<none>";
    }

    std::shared_ptr<ChannelRecorder> recorder = std::make_shared<ChannelRecorder>();
};

}  // namespace test
