#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VMTimer/VMTimer.h"
#include "netutils/Cookie.h"
#include "netutils/Http.h"
#include "runtime/Data.h"
#include "runtime/Error.h"
#include "runtime/Guarded.h"
#include "runtime/Mutex.h"
#include "runtime/ObserverSet.h"
#include "runtime/Thread.h"

struct json_t;

namespace zyn {

// Hears what the notification channel does. Every callback runs on the thread of the long poll (the thread that
// called startNotification, or a "timerHandler" retry thread), with none of the client's locks held but the one
// that keeps the loops apart, which only the destructor also waits for.
class NotificationClientObserver {
public:
    virtual ~NotificationClientObserver() = default;
    // One event message of an answer: the whole element that carries "data". Valid only during the call.
    virtual void notificationClientNewUpdateNotification(json_t* /*event*/) {}
    // A connect failed. `lastBody` is what the failed exchange received (empty after a rejected answer); the
    // callee may replace `error`, which the client keeps until its next exchange.
    virtual void notificationClientNotificationFailure(const DataPtr& /*lastBody*/, ErrorPtr& /*error*/) {}
    // The client subscribed again, on the channel last set, inside its long poll.
    virtual void notificationClientRenewSubscription() = 0;
    // The first connect after a start or a retry succeeded.
    virtual void notificationClientNotificationDidStart() = 0;
    // A handshake or a subscribe failed. The error is empty when a stop kept the exchange from being sent.
    virtual void notificationClientNotificationStartDidFail(const ErrorPtr& error) = 0;
};

// The client of the server's Bayeux long-polling channel. It handshakes, connects, subscribes to one channel and
// then keeps one connect open at the server, handing each event message of the answers to its observers. It posts
// every message through one HTTP client, which remembers the cookies that the server sets, on one request object;
// only the farewell after a stop has a request of its own.
//
// Threads: startNotification blocks its caller for the life of the long poll. When the server advises a retry, the
// loop ends there and, once the advised interval has passed on the process clock, goes on on a new "timerHandler"
// thread. stopNotification, setSubscriptionChannel, setResubscribe and the observer calls may come from any thread.
// Always owned by a shared pointer: the retry timer and the retry thread hold the client through it.
class NotificationClient : public VMTimerCallback,
                           public Runnable,
                           public std::enable_shared_from_this<NotificationClient> {
public:
    // `url` is the channel's base, e.g. "https://host:7443/vmevents/cometd"; `channel` the subscription,
    // "/vmrest/mailbox/" + id. `serverCookie`, when it is the server-address cookie, goes with the messages that carry
    // cookies until an answer replaces the client's cookies; any other is never sent.
    // With `verifyPeerName` the server's certificate is checked against `peerName`.
    NotificationClient(const std::string& url, const std::string& channel, const std::string& peerName,
                       const common::Cookie& serverCookie, bool secure, bool verifyPeerName);
    // Waits for the latest retry thread, unless it is the caller, and for a start running on another thread.
    ~NotificationClient() override;
    NotificationClient(const NotificationClient&) = delete;
    NotificationClient& operator=(const NotificationClient&) = delete;

    // Held weakly, each once.
    void addObserver(std::shared_ptr<NotificationClientObserver> observer);
    void removeObserver(std::shared_ptr<NotificationClientObserver> observer);

    // The channel of the next subscribe: "/vmrest/mailbox/" + subscriptionId.
    void setSubscriptionChannel(std::string subscriptionId);
    // With true, the long poll subscribes again after the connect in flight returns.
    void setResubscribe(bool resubscribe);

    // Handshake, connect, subscribe, then the long poll; returns when the loop ends: by failure, by a retry that
    // goes on on another thread, or by a stop. Reports only to the observers.
    void startNotification() EXCLUDES(startMutex_);
    // Ends the channel for good from any thread: cancels the exchange in flight, drops a waiting retry, and makes
    // a loop that is between exchanges quit at its next step. Returns at once.
    void stopNotification() EXCLUDES(timerMutex_);

    // The retry timer's thread: starts the retry thread.
    void onTimer(std::shared_ptr<VMTimer> timer) override EXCLUDES(timerMutex_);
    // The retry thread: goes on as the server advised.
    void run() override EXCLUDES(startMutex_);

private:
    // Reads answers without a server: the fuzz target of the answers.
    friend struct NotificationClientAnswerAccess;

    // What the retry thread does, as the server's advice said.
    enum class NextAction { None, Connect, Handshake };
    // Running until stopNotification; Requested until the loop looks at it; Quitting once it has sent its
    // farewell, after which no answer is read.
    enum class StopState { Running, Requested, Quitting };

    // The five Bayeux steps; each sends its message and reports a failure of the first three to the observers.
    bool handshake() REQUIRES(startMutex_);
    bool connect() REQUIRES(startMutex_);
    bool subscribe() REQUIRES(startMutex_);
    bool unsubscribe() REQUIRES(startMutex_);
    bool disconnect() REQUIRES(startMutex_);
    // From the handshake on, on the thread that holds the loop.
    void startLoop() REQUIRES(startMutex_);
    void connectSubscribeLongpoll() REQUIRES(startMutex_);
    void longpolling() REQUIRES(startMutex_);
    void quitNotification() REQUIRES(startMutex_);

    // How one step's exchange came out: not completed (or refused by its status), answered but rejected, or
    // answered with success.
    enum class Outcome { ExchangeFailed, Rejected, Succeeded };
    // sendRequest, then handleResponse on what it received.
    Outcome exchange(const std::string& url, const std::string& body, bool useCookies) REQUIRES(startMutex_);
    // Whether the observers hear of the step's failure.
    bool reportsFailure(Outcome outcome) const REQUIRES(startMutex_);

    // One exchange on the calling thread; the body received is in lastResponse_.
    bool sendRequest(const std::string& url, const std::string& body, bool useCookies) REQUIRES(startMutex_);
    // Whether the answer reports success. A stop makes it quit; retry advice arms the retry timer.
    bool handleResponse(const std::string& answer) REQUIRES(startMutex_);
    // Reads every element of the answer, hands its events to the observers, takes the client id and the advice.
    bool handleJsonOutput(const std::string& answer, std::string& reconnectAdvice, std::int32_t& interval)
        REQUIRES(startMutex_);
    void armRetry(std::int32_t intervalMs) REQUIRES(startMutex_) EXCLUDES(timerMutex_);
    // The request that carries the next message: the farewell's once the client is quitting.
    const std::shared_ptr<http::Request>& currentRequest() REQUIRES(startMutex_);

    std::int32_t nextMessageId() { return messageId_.fetch_add(1); }
    std::string subscriptionMessage(const char* metaChannel) REQUIRES(startMutex_);

    bool stopRequested() const { return stopState_ == StopState::Requested; }
    bool isQuitting() const { return stopState_ == StopState::Quitting; }

    void notifyNewUpdateNotification(json_t* event) REQUIRES(startMutex_);
    void notifyNotificationFailure() REQUIRES(startMutex_);
    void notifyRenewSubscription() REQUIRES(startMutex_);
    void notifyNotificationDidStart() REQUIRES(startMutex_);
    void notifyNotificationStartDidFail() REQUIRES(startMutex_);

    const std::string url_;
    Guarded<std::string> channel_;
    const std::string peerName_;
    const bool verifyPeerName_;
    const common::Cookie serverCookie_;

    std::atomic<bool> isConnected_ = false;
    std::atomic<bool> isSubscribed_ = false;
    std::atomic<bool> resubscribe_ = false;
    std::atomic<bool> startNotified_ = false;
    std::atomic<StopState> stopState_ = StopState::Running;
    std::atomic<NextAction> nextAction_ = NextAction::None;
    // Wraps after 2^31 messages rather than overflowing.
    std::atomic<std::int32_t> messageId_ = 0;

    ObserverSet<NotificationClientObserver> observers_;

    // Held by whichever thread runs the loop (startNotification, run) for the whole loop, so that a retry thread
    // waits for the loop before it; guards the loop's state below. Taken by the destructor.
    Mutex startMutex_ ACQUIRED_BEFORE(timerMutex_);
    std::string clientId_ GUARDED_BY(startMutex_);
    DataPtr lastBody_ GUARDED_BY(startMutex_);
    ErrorPtr lastError_ GUARDED_BY(startMutex_);
    // The body of the latest exchange that the transport completed, for this client alone.
    std::string lastResponse_ GUARDED_BY(startMutex_);
    std::string contentType_ GUARDED_BY(startMutex_);
    common::CookieList cookies_ GUARDED_BY(startMutex_);
    // One request and one client for every message; cancel reaches the request from any thread.
    const std::shared_ptr<http::Request> request_;
    const std::shared_ptr<http::BasicHttpClient> httpClient_;
    // A cancelled request stays cancelled, so the farewell after a stop goes out on a request of its own, with
    // short time-outs: a stop must not wait long for a server that has stopped answering.
    std::shared_ptr<http::Request> farewellRequest_ GUARDED_BY(startMutex_);

    // Orders arming, firing and dropping of the retry timer. Never held while a timer is stopped: the timer's
    // thread may be waiting for it in onTimer.
    Mutex timerMutex_;
    std::shared_ptr<VMTimer> retryTimer_ GUARDED_BY(timerMutex_);
    std::shared_ptr<Thread> timerHandlerThread_ GUARDED_BY(timerMutex_);
};

using NotificationClientPtr = std::shared_ptr<NotificationClient>;

}  // namespace zyn
