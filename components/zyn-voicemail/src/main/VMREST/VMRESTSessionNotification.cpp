#include <jansson.h>

#include <optional>
#include <utility>

#include "VMREST/VMRESTConversions.h"
#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTParseXML.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionHandlers.h"
#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"

// The session's side of the server's change notifications: the SSL choice, the subscription and its renewal, the
// notification client that runs the channel, and what the client's callbacks become for the session's observers.
namespace zyn {

namespace {

constexpr const char* kXmlContentType = "application/xml; charset=utf-8";
constexpr const char* kMailboxChannel = "/vmrest/mailbox/";
constexpr std::int32_t kNotFound = 404;

using Capability = VMRESTSessionStorage::SSLCapability;

std::string channelUrl(bool secure, const std::string& host) {
    return secure ? "https://" + host + ":7443/vmevents/cometd" : "http://" + host + ":7080/vmevents/cometd";
}

// A subscription answer is the id itself: it becomes the session's id and the session file's.
std::string keepSubscriptionId(const DataPtr& answer, Guarded<std::string>& subscriptionId,
                               const VMRESTSessionStoragePtr& storage) {
    std::string id(answer->view());
    subscriptionId.set(id);
    if (storage) storage->setSubscriptionID(id, true);
    return id;
}

// The member's text, when it is a string.
const char* stringMember(const json_t* object, const char* name) {
    return json_string_value(json_object_get(object, name));
}

}  // namespace

void VMRESTSession::setSourceInvalid(bool invalid) {
    sourceInvalid_.set(invalid);
}

bool VMRESTSession::refusedWhileSourceInvalid() const {
    if (!isSourceInvalid()) return false;
    VM_LOG_ERROR("Source is invalid");
    return true;
}

bool VMRESTSession::checkSSLNotifications(ErrorPtr& error) {
    return askSSLNotifications(error).value_or(false);
}

std::optional<bool> VMRESTSession::askSSLNotifications(ErrorPtr& error) {
    bool available = false;
    const Outcome outcome =
        run({.stopCheck = true,
             .trace = "Checking if notifications over SSL are available",
             .path = "/vmrest/sslconnectioncheck",
             .check = [&](ErrorPtr&) { return !refusedWhileSourceInvalid(); },
             .contentType = kXmlContentType,
             .parse = [&](const DataPtr& body,
                          ErrorPtr& parseError) { parser_->getSSLAvailable(body, available, parseError); }},
            error);
    switch (outcome.stage) {
        case Outcome::Stage::Refused:
            return std::nullopt;
        case Outcome::Stage::Succeeded:
            VM_LOG_INFO((available ? "Using https for notifications" : "Using http for notifications"));
            return available;
        case Outcome::Stage::ParseFailed:
            // An answer that is not the check's: the channel goes on over HTTP.
            VM_LOG_INFO("Error in parsing XML; use http for notifications");
            error.reset();
            return false;
        case Outcome::Stage::Failed:
            break;
    }
    if (outcome.result == http::HttpClientResult::Success && outcome.status == kNotFound) {
        // A server without the check offers the channel over HTTP only.
        VM_LOG_INFO("Check notifications QN SSL API isn't available - use http for notifications");
        error.reset();
        return false;
    }
    VM_LOG_INFO("Couldn't check QN SSL API due to error");
    return false;
}

std::string VMRESTSession::getSubscriptionID(ErrorPtr& error) {
    const Outcome outcome = run({.stopCheck = true,
                                 .trace = "Getting subscription ID",
                                 .path = "/vmrest/mailbox?method=requestnotification",
                                 .check = [&](ErrorPtr&) { return !refusedWhileSourceInvalid(); },
                                 .method = http::Method::Post,
                                 .contentType = kXmlContentType},
                                error);
    if (outcome.stage == Outcome::Stage::Refused) return {};
    const auto storage = sessionStorage();
    if (outcome.succeeded()) {
        keepSubscriptionId(outcome.body, subscriptionId_, storage);
    } else if (storage) {
        storage->setSubscriptionID("", true);
    }
    return getSubscriptionId();
}

std::string VMRESTSession::renewSubscription(ErrorPtr& error) {
    const Outcome outcome = run({.stopCheck = true,
                                 .trace = "Renewing subscription",
                                 .path = "/vmrest/mailbox?method=subscribe",
                                 .check =
                                     [&](ErrorPtr&) {
                                         VM_LOG_DEBUG("Existing _subscriptionId = " << getSubscriptionId());
                                         return !refusedWhileSourceInvalid();
                                     },
                                 .method = http::Method::Post,
                                 .contentType = kXmlContentType,
                                 // Only the cookies: neither password nor token.
                                 .prepare = [](http::Request& request) { request.getOptions().credentials.reset(); }},
                                error);
    if (outcome.stage == Outcome::Stage::Refused) return {};

    const auto storage = sessionStorage();
    if (outcome.succeeded()) {
        const std::string id = keepSubscriptionId(outcome.body, subscriptionId_, storage);
        NotificationClientPtr client;
        {
            ScopedLock lock(&clientMutex_);
            client = notificationClient_;
        }
        if (client) {
            // The channel first, then the flag: the long poll reads the channel once it sees the flag.
            client->setSubscriptionChannel(id);
            client->setResubscribe(true);
        }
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

bool VMRESTSession::chooseSecureNotifications(ErrorPtr& error) {
    const auto storage = sessionStorage();
    if (!storage) return checkSSLNotifications(error);
    switch (storage->getSSLCapability()) {
        case Capability::Unknown: {
            const std::optional<bool> answer = askSSLNotifications(error);
            // A probe that was not sent (the source is invalid) learnt nothing: the capability stays unknown.
            if (answer && !error) {
                VM_LOG_DEBUG("set ssltype as:" << (*answer ? "SSL" : "NOSSL"));
                storage->setSSLCapability(*answer ? Capability::SSL : Capability::NoSSL, true);
            }
            return answer.value_or(false);
        }
        case Capability::SSL:
            return true;
        case Capability::NoSSL:
            break;
    }
    return false;
}

void VMRESTSession::startNotification() {
    if (terminating_) {
        VM_LOG_WARNING("voicemail in terminate");
        return;
    }
    // The channel may outlast every other reference to the session: it ends here, not inside the loop.
    const auto self = weak_from_this().lock();
    if (!self) return;
    VM_LOG_DEBUG("Starting notification");

    ErrorPtr error;
    bool secure = false;
    {
        ScopedLock startLock(&startMutex_);
        secure = chooseSecureNotifications(error);
        if (terminating_) {
            VM_LOG_WARNING("voicemail in terminate");
            return;
        }
        if (error) {
            for (const auto& observer : getObservers()) observer->vmrestSessionNotificationStartDidFail(error);
            return;
        }
        std::string cachedId;
        if (const auto storage = sessionStorage(); storage && storage->getValidSubscriptionID(cachedId)) {
            subscriptionId_.set(cachedId);
        } else {
            getSubscriptionID(error);
        }
        if (!error) {
            VoicemailUtils::getInstance()->enqueue(
                std::make_shared<VMRESTSessionrestartSubscriptionTimerHandler>(self));
        }
    }

    NotificationClientPtr client;
    NotificationClientPtr replaced;
    {
        ScopedLock clientLock(&clientMutex_);
        // A stop that came before the client exists: none is made.
        if (notificationStopped_) return;
        cookieJar_->addObserver(weak_from_this());
        const std::string id = getSubscriptionId();
        if (error || id.empty()) {
            VM_LOG_ERROR("VMRESTSession couldn't fetch the subscriptionID");
            setSourceInvalid(true);
            clientLock.unlock();
            if (error) {
                for (const auto& observer : getObservers()) observer->vmrestSessionNotificationStartDidFail(error);
            }
            return;
        }
        VM_LOG_DEBUG("Creating notification client");
        client = std::make_shared<NotificationClient>(channelUrl(secure, getHost()), kMailboxChannel + id,
                                                      fullyQualifiedName_, getServerCookie(), secure, verifyByName_);
        client->addObserver(self);
        replaced = std::exchange(notificationClient_, client);
    }
    if (replaced) {
        // One channel per session: the client of an earlier start, should its loop still run on a retry thread,
        // ends too. Released outside the lock, since its end waits for that thread.
        replaced->stopNotification();
        replaced->removeObserver(self);
        replaced.reset();
    }
    client->startNotification();
    VM_LOG_DEBUG("start notification successfully");
}

void VMRESTSession::stopNotification() {
    // Taken before the lock, so that the session cannot end inside it.
    const auto self = weak_from_this().lock();
    ScopedLock lock(&clientMutex_);
    VM_LOG_DEBUG("Stop notification");
    cookieJar_->removeObserver(weak_from_this());
    if (notificationClient_) {
        notificationClient_->stopNotification();
        notificationClient_->removeObserver(self);
    }
    notificationStopped_ = true;
    if (const auto storage = sessionStorage()) storage->disableStorageCap();
    ScopedLock arming(&timerArmingMutex_);
    if (const auto manager = timerManager_.get().lock()) manager->disableTimers(TimerMask::Session);
}

void VMRESTSession::notificationClientNewUpdateNotification(json_t* event) {
    const json_t* data = json_object_get(event, "data");
    if (!data) return;
    std::string messageId;
    if (const json_t* infos = json_object_get(data, "MessageInfo"); json_is_array(infos)) {
        // One event may name several messages; the last id stands for it.
        for (std::size_t index = 0; index < json_array_size(infos); ++index) {
            if (const char* id = stringMember(json_array_get(infos, index), "MsgId")) messageId = id;
        }
    }
    ZynVMRESTEventType type = ZynVMRESTEventType::ZynVMRESTUnknownEvent;
    if (const char* text = stringMember(data, "EventType")) type = stringToEventType(text);
    const auto self = weak_from_this().lock();
    if (messageId.empty() || !self) return;
    for (const auto& observer : getObservers()) observer->vmrestSessionNewUpdateNotification(self, messageId, type);
}

void VMRESTSession::notificationClientNotificationFailure(const DataPtr& lastBody, ErrorPtr& error) {
    if (error) makeErrorFromResponse(lastBody, error);
    if (const auto self = weak_from_this().lock()) {
        for (const auto& observer : getObservers()) observer->vmrestSessionNotificationFailure(self, error);
    }
    ScopedLock arming(&timerArmingMutex_);
    if (const auto manager = timerManager_.get().lock()) manager->disableTimers(TimerMask::Session);
}

void VMRESTSession::notificationClientRenewSubscription() {
    observers_.notify(&VMRESTSessionObserver::vmrestSessionRenewSubscription);
}

void VMRESTSession::notificationClientNotificationDidStart() {
    observers_.notify(&VMRESTSessionObserver::vmrestSessionNotificationDidStart);
}

void VMRESTSession::notificationClientNotificationStartDidFail(const ErrorPtr& error) {
    // The channel may have refused the subscription itself, one that the server let lapse: kept in the session file,
    // it would be refused again at every start until it expired there. The next start asks for a new one.
    if (const auto storage = sessionStorage()) storage->setSubscriptionID("", true);
    for (const auto& observer : getObservers()) observer->vmrestSessionNotificationStartDidFail(error);
}

}  // namespace zyn
