#include <cstdio>
#include <string_view>

#include "connectionHTTP/NotificationClient.h"
#include "connectionHTTP/NotificationClientLog.h"

// The five Bayeux messages and the steps that send them. Each message is a JSON array of one object, its members
// in a fixed order; the texts that come from the server go in as JSON string text.
namespace zyn {

namespace {

// `value` as the inside of a JSON string: quotes, backslashes and control characters escaped, every other byte as
// it is. An ordinary id or channel comes out unchanged.
std::string jsonText(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (const char byte : value) {
        switch (byte) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\b':
                text += "\\b";
                break;
            case '\f':
                text += "\\f";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(byte) < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(byte));
                    text += escaped;
                } else {
                    text += byte;
                }
        }
    }
    return text;
}

}  // namespace

bool NotificationClient::handshake() {
    const std::string body = std::string("[{") + "\"version\":\"1.0\"," + "\"minimumVersion\":\"0.9\"," +
                             "\"channel\":\"/meta/handshake\"," + "\"id\":\"" + std::to_string(nextMessageId()) +
                             "\" " + "}]";
    NC_LOG_DEBUG("::Handshake string : " << ZynLog_scrub(body));
    const Outcome outcome = exchange(url_ + "/handshake", body, false);
    if (outcome == Outcome::Succeeded) return true;
    if (reportsFailure(outcome)) notifyNotificationStartDidFail();
    return false;
}

bool NotificationClient::connect() {
    const std::string body = std::string("[{") + "\"channel\":\"/meta/connect\"," + "\"id\":\"" +
                             std::to_string(nextMessageId()) + "\"," + "\"clientId\":\"" + jsonText(clientId_) + "\"," +
                             "\"connectionType\":\"long-polling\"" + "}]";
    NC_LOG_DEBUG("::connect string : " << ZynLog_scrub(body));
    const Outcome outcome = exchange(url_ + "/connect", body, true);
    if (outcome == Outcome::Succeeded) {
        isConnected_ = true;
        return true;
    }
    if (reportsFailure(outcome)) notifyNotificationFailure();
    return false;
}

std::string NotificationClient::subscriptionMessage(const char* metaChannel) {
    return std::string("[{") + "\"channel\":\"" + metaChannel + "\"," + "\"id\":\"" + std::to_string(nextMessageId()) +
           "\"," + "\"subscription\":\"" + jsonText(channel_.get()) + "\"," + "\"clientId\":\"" + jsonText(clientId_) +
           "\"" + "}]";
}

bool NotificationClient::subscribe() {
    const std::string body = subscriptionMessage("/meta/subscribe");
    NC_LOG_DEBUG("::subscribe string : " << ZynLog_scrub(body));
    const Outcome outcome = exchange(url_ + "/subscribe", body, true);
    if (outcome == Outcome::Succeeded) {
        isSubscribed_ = true;
        return true;
    }
    if (reportsFailure(outcome)) notifyNotificationStartDidFail();
    return false;
}

bool NotificationClient::unsubscribe() {
    const std::string body = subscriptionMessage("/meta/unsubscribe");
    NC_LOG_DEBUG("::unsubscribe string : " << ZynLog_scrub(body));
    // The answer is not read: the client is leaving.
    if (!sendRequest(url_ + "/unsubscribe", body, true)) return false;
    isSubscribed_ = false;
    return true;
}

bool NotificationClient::disconnect() {
    const std::string body = std::string("[{") + "\"channel\":\"/meta/disconnect\"," + "\"id\":\"" +
                             std::to_string(nextMessageId()) + "\"," + "\"clientId\":\"" + jsonText(clientId_) + "\"" +
                             "}]";
    NC_LOG_DEBUG("::disconnect string : " << ZynLog_scrub(body));
    if (!sendRequest(url_ + "/disconnect", body, true)) return false;
    isConnected_ = false;
    return true;
}

NotificationClient::Outcome NotificationClient::exchange(const std::string& url, const std::string& body,
                                                         bool useCookies) {
    if (!sendRequest(url, body, useCookies)) return Outcome::ExchangeFailed;
    // A copy: reading the answer may send the farewell messages, which replace the last response.
    return handleResponse(std::string(lastResponse_)) ? Outcome::Succeeded : Outcome::Rejected;
}

bool NotificationClient::reportsFailure(Outcome outcome) const {
    // A rejected answer without an error armed a retry, which the observers do not hear of.
    return outcome == Outcome::ExchangeFailed || (outcome == Outcome::Rejected && lastError_);
}

}  // namespace zyn
