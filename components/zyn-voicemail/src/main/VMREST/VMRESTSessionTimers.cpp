#include <algorithm>

#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionHandlers.h"
#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"

// The keep-alive of the server session and the renewal of the notification subscription: two one-shot timers of the
// source's timer manager, armed again only from tasks on the voicemail pool.
namespace zyn {
namespace {

// 27 minutes, while the source has not configured an interval of its own.
constexpr std::int32_t kDefaultKeepAliveSeconds = 1620;
// How much sooner than the session cookie's end the keep-alive comes at the latest: time for the queued restart
// and the request itself.
constexpr std::int32_t kKeepAliveMarginSeconds = 60;
// 23 hours, without a valid cached subscription.
constexpr std::int32_t kDefaultRenewalSeconds = 82800;
// How long before a cached subscription expires it is renewed; with the session file's validity of 86040 seconds
// a fresh id gives the default.
constexpr std::int32_t kRenewalLeadSeconds = 3240;
constexpr std::int32_t kShortestRenewalSeconds = 1;

}  // namespace

void VMRESTSession::setTimerManager(const std::shared_ptr<VMTimerManager>& manager) {
    timerManager_.set(manager);
}

std::function<void()> VMRESTSession::keepAliveCallback() {
    // Weakly: the timer manager must never keep the session alive.
    return [session = weak_from_this()] {
        VM_LOG_DEBUG("about to execute refreshSessionFunc");
        if (const auto self = session.lock()) self->refreshSessionFunc();
    };
}

std::function<void()> VMRESTSession::renewalCallback() {
    return [session = weak_from_this()] {
        VM_LOG_DEBUG("about to execute refreshSubscriptionFunc");
        if (const auto self = session.lock()) self->refreshSubscriptionFunc();
    };
}

void VMRESTSession::restartSessionTimer() {
    ScopedLock arming(&timerArmingMutex_);
    if (terminating_) {
        VM_LOG_WARNING("voicemail in terminate");
        return;
    }
    const auto manager = timerManager_.get().lock();
    if (!manager) {
        // Only a session that outlived its source gets here; there is nothing left to keep alive.
        VM_LOG_ERROR("timer pointer not set, renew one and retry restartSessionTimer");
        return;
    }
    if (!manager->isTimerGapEnough(TimerType::KeepAlive)) {
        VM_LOG_DEBUG("gap too close, won't refresh timer");
        return;
    }
    std::int32_t interval =
        manager->hasTimer(TimerType::KeepAlive) ? manager->getInterval(TimerType::KeepAlive) : kDefaultKeepAliveSeconds;
    // The session file drops the cookies that long after the answer that set them, and the server forgets an idle
    // session soon after: a longer keep-alive would end every window in a 401.
    constexpr std::int32_t longest = kCookieValiditySeconds - kKeepAliveMarginSeconds;
    if (interval > longest) {
        // Said once: the entry keeps the shorter interval from now on.
        VM_LOG_WARNING("keep-alive interval " << interval << " s outlasts the session cookie; using " << longest
                                              << " s");
        interval = longest;
    }
    VM_LOG_DEBUG("set refresh time: " << interval);
    manager->setTimer(TimerType::KeepAlive, interval, keepAliveCallback(), false);
    manager->startTimer(TimerType::KeepAlive);
}

void VMRESTSession::restartSubscriptionTimer() {
    ScopedLock arming(&timerArmingMutex_);
    if (terminating_) {
        VM_LOG_WARNING("voicemail in terminate");
        return;
    }
    auto manager = timerManager_.get().lock();
    if (manager && !manager->isTimerGapEnough(TimerType::SubscriptionRenewal)) {
        VM_LOG_DEBUG("gap too close, won't refresh timer");
        return;
    }
    std::int32_t interval = kDefaultRenewalSeconds;
    std::string cachedId;
    if (const auto storage = sessionStorage(); storage && storage->getValidSubscriptionID(cachedId)) {
        interval = std::max(
            storage->getRemainingValidTime(VMRESTSessionStorage::StorageType::Subscription) - kRenewalLeadSeconds,
            kShortestRenewalSeconds);
        VM_LOG_DEBUG("use local subscription timer:" << interval);
    }
    manager = timerManager_.get().lock();
    if (!manager) {
        VM_LOG_ERROR("timer pointer not set, we'll new one and retry restartSubscriptionTimer");
        return;
    }
    VM_LOG_DEBUG("set refresh subID time: " << interval);
    manager->setTimer(TimerType::SubscriptionRenewal, interval, renewalCallback(), false);
    manager->startTimer(TimerType::SubscriptionRenewal);
}

void VMRESTSession::refreshSessionFunc() {
    if (terminating_) {
        VM_LOG_WARNING("voicemail in terminate");
        return;
    }
    ErrorPtr error;
    checkVersion(error);
    if (!error) return;
    setSourceInvalid(true);
    for (const auto& observer : getObservers()) observer->vmrestSessionRefreshSessionFailed(error);
}

void VMRESTSession::refreshSubscriptionFunc() {
    if (terminating_) {
        VM_LOG_WARNING("voicemail in terminate");
        return;
    }
    ErrorPtr error;
    renewSubscription(error);
}

void VMRESTSession::cookieListDidChange() {
    VM_LOG_DEBUG("Entering");
    // The jar calls with its locks held: only queue.
    if (auto self = weak_from_this().lock()) {
        VoicemailUtils::getInstance()->enqueue(
            std::make_shared<VMRESTSessionRenewSubscribtionHandler>(std::move(self)));
    }
}

}  // namespace zyn
