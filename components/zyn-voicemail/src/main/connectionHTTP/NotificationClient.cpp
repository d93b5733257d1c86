#include "connectionHTTP/NotificationClient.h"

#include <libxml/encoding.h>

#include <array>
#include <sstream>

#include "VMREST/VMRESTErrors.h"
#include "VoicemailUtils/ComponentLog.h"
#include "connectionHTTP/CookieSet.h"
#include "connectionHTTP/NotificationClientLog.h"
#include "connectionHTTP/RequestProgressListener.h"
#include "runtime/Fips.h"

// The notification client's construction, observers, stop and end, and its one HTTP exchange.
namespace zyn {

namespace {

// Both time-outs of every message: a connect is held at the server for less than this.
constexpr std::uint32_t kExchangeTimeoutMs = 70000;
// Both time-outs of the unsubscribe and disconnect that follow a stop.
constexpr std::uint32_t kFarewellTimeoutMs = 5000;

std::shared_ptr<http::Request> makeRequest(bool secure) {
    auto request = std::make_shared<http::Request>("http://");
    http::HttpRequestOptions& options = request->getOptions();
    options.authenticationType = http::AuthenticationType::Basic;
    options.credentials = std::make_shared<http::Credentials>();
    options.requestTimeoutMs = kExchangeTimeoutMs;
    options.secondTimeoutMs = kExchangeTimeoutMs;
    options.headers =
        std::make_shared<http::HeaderList>(http::HeaderList{{"Content-Type", "application/json;charset=UTF-8"}});
    options.method = http::Method::Post;
    if (secure) options.tlsSetting = isFipsMode() ? http::TlsSetting::Fips : http::TlsSetting::Standard;
    request->setListener(std::make_shared<voicemail::RequestProgressListener>());
    return request;
}

using HttpCode = VMRESTHttpErrorCode;

// How a completed exchange's status that is not a success is recorded: its code, its text, its log line.
struct StatusRule {
    std::int32_t from;
    std::int32_t to;
    HttpCode code;
    // The text is the prefix, then, unless empty, the status and the suffix.
    const char* text;
    const char* suffix;
    bool withStatus;
    const char* log;
};

constexpr const char* kOnStatus = "HTTP connection got response code: ";
constexpr std::array kStatusRules{
    StatusRule{300, 399, HttpCode::Redirection, "HTTP Redirection error ", "", true, "::3xx Error "},
    StatusRule{400, 400, HttpCode::BadRequest, kOnStatus, " .", true, "::400 Bad request"},
    StatusRule{401, 401, HttpCode::Unauthorized, "Authentication failed. Invalid username or password .", "", false,
               "::Authentication failed "},
    StatusRule{403, 403, HttpCode::Forbidden,
               "Authentication failed. 403 Authorization Forbidden .Password must change. ", "", false,
               "::403 Authorization Forbidden "},
    StatusRule{404, 404, HttpCode::NotFound, kOnStatus, " .", true, "::404 Response ..not found"},
    StatusRule{408, 408, HttpCode::RequestTimeout, kOnStatus, " .", true, "::408 Response ..Request timeout"},
    StatusRule{400, 499, HttpCode::ClientError, "HTTP Client error ", "", true, "::4xx Error "},
    StatusRule{500, 599, HttpCode::ServerError, "HTTP Server error ", "", true, "::5xx Error"},
};

// The body with which a server refuses the channel by policy.
constexpr const char* kPolicyRefusal = "DisabledByOvixPolicy";

bool logsStatus(const StatusRule& rule) {
    return rule.from != rule.to;
}

ErrorPtr httpError(HttpCode code, std::string text) {
    return std::make_shared<Error>(kHttpErrorDomain, static_cast<std::int32_t>(code), std::move(text));
}

}  // namespace

NotificationClient::NotificationClient(const std::string& url, const std::string& channel, const std::string& peerName,
                                       const common::Cookie& serverCookie, bool secure, bool verifyPeerName)
    : url_(url),
      channel_(channel),
      peerName_(peerName),
      verifyPeerName_(verifyPeerName),
      serverCookie_(serverCookie),
      request_(makeRequest(secure)),
      httpClient_(netutils::NetUtilsFactory().createBasicHttpClient()) {
    xmlInitCharEncodingHandlers();
    if (serverCookie_.getName() == voicemail::kServerIpCookieName) {
        NC_LOG_DEBUG("Setting cookie " << serverCookie_.getName());
        cookies_.push_back(serverCookie_);
    }
}

NotificationClient::~NotificationClient() {
    // Taken under the lock. The retry thread may be this thread, for which join returns at once; so may the timer's,
    // which stop allows.
    std::shared_ptr<Thread> retryThread;
    std::shared_ptr<VMTimer> timer;
    {
        ScopedLock lock(&timerMutex_);
        retryThread = timerHandlerThread_;
        timer = std::move(retryTimer_);
    }
    // A retry still waiting: every timer is stopped before it goes.
    if (timer) timer->stop();
    if (retryThread && retryThread->isRunning()) {
        VM_LOG_DEBUG("[tid: 0]: Time handler is RUNNING");
        retryThread->join();
    }
    // A start on another thread holds it for the whole loop.
    startMutex_.lock();
    startMutex_.unlock();
    VM_LOG_DEBUG("[tid: 0]: EXIT");
}

void NotificationClient::addObserver(std::shared_ptr<NotificationClientObserver> observer) {
    observers_.add(observer);
}

void NotificationClient::removeObserver(std::shared_ptr<NotificationClientObserver> observer) {
    observers_.remove(observer);
}

void NotificationClient::setSubscriptionChannel(std::string subscriptionId) {
    channel_.set("/vmrest/mailbox/" + subscriptionId);
}

void NotificationClient::setResubscribe(bool resubscribe) {
    resubscribe_ = resubscribe;
}

void NotificationClient::stopNotification() {
    NC_LOG_DEBUG("::Calling stop Notification");
    // The flag comes first: a step that has not looked yet sees it, and an exchange that starts after its look
    // meets the cancelled request, which stays cancelled and ends every later exchange on it at once.
    StopState running = StopState::Running;
    stopState_.compare_exchange_strong(running, StopState::Requested);
    request_->cancel();
    std::shared_ptr<VMTimer> timer;
    {
        ScopedLock lock(&timerMutex_);
        timer = std::move(retryTimer_);
    }
    // Stopped outside the lock: the timer's thread may be waiting for it in onTimer.
    if (timer) timer->stop();
}

bool NotificationClient::sendRequest(const std::string& url, const std::string& body, bool useCookies) {
    if (stopRequested()) {
        quitNotification();
        return false;
    }
    lastResponse_.clear();
    contentType_.clear();
    lastBody_.reset();
    lastError_.reset();
    NC_LOG_DEBUG("::protocol string is:  " << ZynLog_scrub(body));
    NC_LOG_DEBUG("::protocol url is:  " << ZynLog_scrub(url));
    if (!httpClient_) {
        NC_LOG_ERROR("::httpClient is null ! ");
        lastError_ = httpError(HttpCode::NoHttpClient, "httpClient is null");
        return false;
    }

    const std::shared_ptr<http::Request>& request = currentRequest();
    http::HttpRequestOptions& options = request->getOptions();
    if (verifyPeerName_) {
        options.verifyPeerName = true;
        options.acceptedPeerNames = {peerName_};
        options.peerName = peerName_;
    }
    options.url = url;
    options.body = SecureString(body);
    // Without cookies the request keeps what an earlier message set.
    if (useCookies) {
        options.cookies = cookies_;
        options.useCookies = true;
    }

    http::Response response;
    const http::HttpClientResult result = httpClient_->execute(request, response);
    lastBody_ = std::make_shared<Data>(response.getBody());
    if (result != http::HttpClientResult::Success) {
        VM_LOG_ERROR("[this: " << static_cast<const void*>(this) << "] Http operation error " << result << " , "
                               << result);
        std::ostringstream text;
        text << " Http operation error(" << result << ") :" << result;
        lastError_ = std::make_shared<Error>(kHttpClientErrorDomain, static_cast<std::int32_t>(result), text.str());
        return false;
    }

    lastResponse_ = response.getBody();
    if (std::string type = response.getHeader("Content-Type"); !type.empty()) contentType_ = std::move(type);
    cookies_ = response.getCookies();

    const std::int32_t status = response.getStatus();
    if (status == 0) {
        NC_LOG_DEBUG("::Ignore for now. Intermediate step is getting a response back ");
        return true;
    }
    if (status >= 200 && status <= 299) {
        NC_LOG_DEBUG("::2xx Code " << status);
        return true;
    }
    HttpCode code = HttpCode::UnexpectedStatus;
    std::string text;
    if (status == 403 && lastResponse_ == kPolicyRefusal) {
        VM_LOG_ERROR("[this: " << static_cast<const void*>(this) << "] 403 " << kPolicyRefusal);
        code = HttpCode::DisabledByPolicy;
        text = "HTTP service not enabled by Ovix Policy.";
    } else {
        for (const StatusRule& rule : kStatusRules) {
            if (status < rule.from || status > rule.to) continue;
            if (logsStatus(rule)) {
                NC_LOG_ERROR(rule.log << status);
            } else {
                NC_LOG_ERROR(rule.log);
            }
            code = rule.code;
            text = rule.text;
            if (rule.withStatus) text += std::to_string(status) + rule.suffix;
            break;
        }
    }
    if (!lastError_) lastError_ = httpError(code, std::move(text));
    return false;
}

const std::shared_ptr<http::Request>& NotificationClient::currentRequest() {
    if (!isQuitting()) return request_;
    if (!farewellRequest_) {
        farewellRequest_ = std::make_shared<http::Request>("http://");
        // What the earlier messages set, cookies included.
        farewellRequest_->getOptions() = request_->getOptions();
        farewellRequest_->getOptions().requestTimeoutMs = kFarewellTimeoutMs;
        farewellRequest_->getOptions().secondTimeoutMs = kFarewellTimeoutMs;
        farewellRequest_->setListener(request_->getListener());
    }
    return farewellRequest_;
}

void NotificationClient::notifyNewUpdateNotification(json_t* event) {
    for (const auto& observer : observers_.snapshot()) observer->notificationClientNewUpdateNotification(event);
}

void NotificationClient::notifyNotificationFailure() {
    // The observer may replace the error in place.
    for (const auto& observer : observers_.snapshot()) {
        observer->notificationClientNotificationFailure(lastBody_, lastError_);
    }
}

void NotificationClient::notifyRenewSubscription() {
    observers_.notify(&NotificationClientObserver::notificationClientRenewSubscription);
}

void NotificationClient::notifyNotificationDidStart() {
    observers_.notify(&NotificationClientObserver::notificationClientNotificationDidStart);
}

void NotificationClient::notifyNotificationStartDidFail() {
    for (const auto& observer : observers_.snapshot()) {
        observer->notificationClientNotificationStartDidFail(lastError_);
    }
}

}  // namespace zyn
