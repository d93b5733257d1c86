#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionHandlers.h"
#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"

// The session's side of the server's change notifications: stopping them, and renewing the subscription. The
// notification channel itself (its client, its start and its callbacks) joins here.
namespace zyn {

void VMRESTSession::setSourceInvalid(bool invalid) {
    sourceInvalid_.set(invalid);
}

void VMRESTSession::stopNotification() {
    ScopedLock lock(&clientMutex_);
    VM_LOG_DEBUG("Stop notification");
    cookieJar_->removeObserver(weak_from_this());
    // The notification client, once there is one, is stopped here and forgets the session as its observer.
    notificationStopped_ = true;
    if (const auto storage = sessionStorage()) storage->disableStorageCap();
    if (const auto manager = timerManager_.get().lock()) manager->disableTimers(TimerMask::Session);
}

std::string VMRESTSession::renewSubscription(ErrorPtr& error) {
    const Outcome outcome = run({.stopCheck = true,
                                 .trace = "Renewing subscription",
                                 .path = "/vmrest/mailbox?method=subscribe",
                                 .check =
                                     [&](ErrorPtr&) {
                                         VM_LOG_DEBUG("Existing _subscriptionId = " << getSubscriptionId());
                                         if (!isSourceInvalid()) return true;
                                         VM_LOG_ERROR("Source is invalid");
                                         return false;
                                     },
                                 .method = http::Method::Post,
                                 .contentType = "application/xml; charset=utf-8",
                                 // Only the cookies: neither password nor token.
                                 .prepare = [](http::Request& request) { request.getOptions().credentials.reset(); }},
                                error);
    if (outcome.stage == Outcome::Stage::Refused) return {};

    const auto storage = sessionStorage();
    if (outcome.succeeded()) {
        // The answer is the id itself.
        const std::string id(outcome.body->view());
        subscriptionId_.set(id);
        if (storage) storage->setSubscriptionID(id, true);
        // The notification client, once there is one, takes the new channel here and subscribes to it again.
        if (storage) {
            if (auto self = weak_from_this().lock()) {
                VoicemailUtils::getInstance()->enqueue(
                    std::make_shared<VMRESTSessionrestartSubscriptionTimerHandler>(std::move(self)));
            }
        }
        VM_LOG_DEBUG("renew subscription done");
    } else {
        VM_LOG_ERROR("Error while renewing subscription...");
        if (storage) storage->setSubscriptionID("", true);
        setSourceInvalid(true);
        for (const auto& observer : getObservers()) observer->vmrestSessionRenewSubscriptionFailed(error);
    }
    const std::string id = getSubscriptionId();
    VM_LOG_DEBUG("exiting. _subscriptionId = " << id);
    return id;
}

}  // namespace zyn
