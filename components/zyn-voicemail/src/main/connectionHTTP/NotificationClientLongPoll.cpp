#include "connectionHTTP/NotificationClient.h"
#include "connectionHTTP/NotificationClientLog.h"

// Chaining the steps: the start, the long poll, the retry on its own thread, and the farewell after a stop.
namespace zyn {

namespace {

// A lower bound; the runtime raises it to what the system needs.
constexpr std::uint32_t kRetryThreadStackSize = 0x1E000;

}  // namespace

void NotificationClient::startNotification() {
    // Should the last other reference go while the loop runs here, the client ends after the loop, not inside it.
    const auto self = weak_from_this().lock();
    ScopedLock lock(&startMutex_);
    NC_LOG_DEBUG(" startNotification on its thread");
    startLoop();
}

void NotificationClient::startLoop() {
    isSubscribed_ = false;
    if (!handshake()) {
        VM_LOG_ERROR("[tid: 0, this: " << static_cast<const void*>(this) << "] handshake failed");
        return;
    }
    connectSubscribeLongpoll();
}

void NotificationClient::connectSubscribeLongpoll() {
    if (!connect()) {
        NC_LOG_ERROR("::connect failed");
        return;
    }
    if (!subscribe()) {
        NC_LOG_ERROR("::subscribe failed");
        return;
    }
    longpolling();
}

void NotificationClient::longpolling() {
    while (connect()) {
        if (!startNotified_) {
            notifyNotificationDidStart();
            startNotified_ = true;
        }
        NC_LOG_DEBUG("::long-polling connect succeeded for _clientId  " << ZynLog_scrub(clientId_));
        if (stopRequested()) {
            quitNotification();
            return;
        }
        if (resubscribe_.exchange(false)) {
            NC_LOG_DEBUG("::subscribe inside longpolling - avoiding notification timeout");
            if (!subscribe()) {
                NC_LOG_ERROR("::subscribe failed");
                return;
            }
            NC_LOG_DEBUG("::Notify listners of subscription renewed");
            notifyRenewSubscription();
        }
    }
    NC_LOG_ERROR("::long-polling connect failed for _clientId  " << ZynLog_scrub(clientId_));
}

void NotificationClient::quitNotification() {
    NC_LOG_DEBUG("::In quitNotification");
    const bool wasSubscribed = isSubscribed_;
    // One store: the farewell messages go out, and no answer is read any more.
    stopState_ = StopState::Quitting;
    if (wasSubscribed) {
        NC_LOG_DEBUG("::_isSubscribed is true, so sending unsubscribe request");
        unsubscribe();
    } else {
        NC_LOG_DEBUG("::_isSubscribed is false, so NOT sending unsubscribe request");
    }
    if (isConnected_) {
        NC_LOG_DEBUG("::_isConnected is true, so sending disconnect request");
        disconnect();
    } else {
        NC_LOG_DEBUG("::_isConnected is false, so NOT sending disconnect request");
    }
}

void NotificationClient::onTimer(std::shared_ptr<VMTimer> timer) {
    NC_LOG_DEBUG("] Timer fired");
    ScopedLock lock(&timerMutex_);
    // A timer that was replaced or taken out by a stop starts nothing.
    if (!timer || timer != retryTimer_) return;
    NC_LOG_DEBUG("] Firing Timer to resume notification request");
    // The previous retry thread, if it still runs, ends by itself; the destructor waits for the latest only.
    timerHandlerThread_ = std::make_shared<Thread>("timerHandler");
    timerHandlerThread_->setStackSize(kRetryThreadStackSize);
    if (const int result = timerHandlerThread_->start(this)) NC_LOG_ERROR("] no retry thread: " << result);
}

void NotificationClient::run() {
    // The retry thread holds the client for as long as it runs, so that the last reference may fall here, after
    // the loop. Null when the client is being destroyed: its destructor is waiting for this thread.
    const auto self = weak_from_this().lock();
    if (!self) return;
    // Waits for the loop that armed the retry to have left.
    ScopedLock lock(&startMutex_);
    NC_LOG_DEBUG("]: Entering run method");
    if (stopState_ != StopState::Running) {
        NC_LOG_DEBUG("]: Entering quit notification .");
        quitNotification();
        return;
    }
    switch (nextAction_.exchange(NextAction::None)) {
        case NextAction::Connect:
            if (isSubscribed_) {
                longpolling();
            } else {
                connectSubscribeLongpoll();
            }
            break;
        case NextAction::Handshake:
            startLoop();
            break;
        case NextAction::None:
            break;
    }
    NC_LOG_DEBUG("]: Exiting run method");
}

}  // namespace zyn
