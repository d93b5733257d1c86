#include <jansson.h>
#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "VMREST/VMRESTErrors.h"
#include "connectionHTTP/NotificationClient.h"
#include "connectionHTTP/NotificationClientLog.h"
#include "runtime/CHandle.h"
#include "runtime/StringUtils.h"

// Reading the server's answers: the charset, the pieces, the elements, and what the advice makes of a rejection.
namespace zyn {

namespace {

constexpr const char* kUtf8 = "UTF-8";
constexpr std::string_view kCharsetKey = "charset=";
constexpr std::string_view kBlanks = " \t";
constexpr const char* kRetryAdvice = "retry";
constexpr const char* kHandshakeAdvice = "handshake";

void releaseJson(json_t* value) {
    json_decref(value);
}
void closeHandler(xmlCharEncodingHandler* handler) {
    xmlCharEncCloseFunc(handler);
}
using JsonValue = CHandle<json_t, releaseJson>;
using EncodingHandler = CHandle<xmlCharEncodingHandler, closeHandler>;
using XmlBuffer = CHandle<xmlBuffer, xmlBufferFree>;

// The charset named by a Content-Type: the first parameter piece that holds "charset=" names it; without one, or
// when nothing follows it, UTF-8.
std::string charsetOf(const std::string& contentType) {
    for (const std::string& part : split(contentType, ";")) {
        const auto key = part.find(kCharsetKey);
        if (part.size() < kCharsetKey.size() || key == std::string::npos) continue;
        const auto first = part.find_first_not_of(kBlanks, key + kCharsetKey.size());
        if (first == std::string::npos) return kUtf8;
        return part.substr(first, part.find_last_not_of(kBlanks) + 1 - first);
    }
    return kUtf8;
}

// `piece` converted to UTF-8 in `converted`, however much the charset expands: the output grows as the conversion
// needs it. 0, or libxml2's negative result; -2 also when the piece ends inside a character.
int toUtf8(xmlCharEncodingHandler* handler, const std::string& piece, std::string& converted) {
    converted.clear();
    if (piece.empty()) return 0;
    if (piece.size() > INT_MAX / 4) return -1;
    const XmlBuffer in(xmlBufferCreateSize(piece.size() + 1));
    const XmlBuffer out(xmlBufferCreateSize(2 * piece.size() + 1));
    if (!in || !out ||
        xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar*>(piece.data()), static_cast<int>(piece.size())) != 0) {
        return -1;
    }
    // Each call converts what fits and consumes that much of the input.
    while (const int left = xmlBufferLength(in.get())) {
        const int result = xmlCharEncInFunc(handler, out.get(), in.get());
        if (result < 0) return result;
        if (xmlBufferLength(in.get()) == left) return -2;
    }
    converted.assign(reinterpret_cast<const char*>(xmlBufferContent(out.get())),
                     static_cast<std::size_t>(xmlBufferLength(out.get())));
    return 0;
}

std::int32_t clampedInterval(json_int_t interval) {
    return static_cast<std::int32_t>(std::clamp<json_int_t>(interval, INT32_MIN, INT32_MAX));
}

ErrorPtr noAnswerError(const char* text) {
    return std::make_shared<Error>(kHttpErrorDomain, static_cast<std::int32_t>(VMRESTHttpErrorCode::NoAnswer), text);
}

}  // namespace

bool NotificationClient::handleJsonOutput(const std::string& answer, std::string& reconnectAdvice,
                                          std::int32_t& interval) {
    lastBody_.reset();
    lastError_.reset();
    const std::string charset = charsetOf(contentType_);
    const bool convert = charset != kUtf8;
    const EncodingHandler handler(convert ? xmlFindCharEncodingHandler(charset.c_str()) : nullptr);

    std::string_view text = answer;
    if (text.ends_with("\r\n")) {
        VM_LOG_DEBUG("QN is using comet 1.0, removing CR and LF characters");
        text.remove_suffix(2);
    } else {
        VM_LOG_DEBUG("QN is using comet 2.7");
    }

    bool succeeded = false;
    for (std::string piece : split(std::string(text), "\n")) {
        NC_LOG_DEBUG("::Response string :  " << ZynLog_scrub(piece));
        if (handler) {
            std::string converted;
            if (const int result = toUtf8(handler.get(), piece, converted); result < 0) {
                VM_LOG_DEBUG("Error " << result << " occured while converting to UTF-8");
            }
            piece = std::move(converted);
        }

        json_error_t parseError;
        const JsonValue root(json_loads(piece.c_str(), 0, &parseError));
        if (!root) {
            const std::string description =
                "error on line " + std::to_string(parseError.line) + " : " + parseError.text;
            lastError_ = std::make_shared<Error>(
                kHttpErrorDomain, static_cast<std::int32_t>(VMRESTHttpErrorCode::UnparsableMessage), description);
            NC_LOG_ERROR("::" << ZynLog_scrub(piece));
            NC_LOG_ERROR("::" << description);
            continue;
        }
        if (!json_is_array(root.get())) continue;

        for (std::size_t index = 0; index < json_array_size(root.get()); ++index) {
            json_t* element = json_array_get(root.get(), index);
            if (json_object_get(element, "data")) {
                NC_LOG_INFO("New notification received");
                notifyNewUpdateNotification(element);
                continue;
            }
            if (json_is_true(json_object_get(element, "successful"))) {
                succeeded = true;
            } else if (!succeeded) {
                // Advice counts only until an element has succeeded; a later element overrides an earlier one.
                if (const json_t* advice = json_object_get(element, "advice"); json_is_object(advice)) {
                    if (const char* reconnect = json_string_value(json_object_get(advice, "reconnect"))) {
                        reconnectAdvice = reconnect;
                    }
                    interval = clampedInterval(json_integer_value(json_object_get(advice, "interval")));
                }
            }
            if (json_object_get(element, "id")) {
                if (const char* clientId = json_string_value(json_object_get(element, "clientId"))) {
                    clientId_ = clientId;
                }
            }
        }
    }
    return succeeded;
}

bool NotificationClient::handleResponse(const std::string& answer) {
    NC_LOG_DEBUG("::The response is : " << ZynLog_scrub(answer));
    if (stopRequested()) {
        quitNotification();
        return false;
    }
    // Leaving: the farewell messages' answers do not matter.
    if (isQuitting()) return true;
    if (answer.size() < 2) {
        NC_LOG_ERROR("::Got back invalid (empty?) response from server.");
        lastError_ = noAnswerError("Got back invalid (empty?) response from server.");
        return false;
    }

    lastBody_.reset();
    lastError_.reset();
    std::string advice;
    std::int32_t interval = 0;
    if (handleJsonOutput(answer, advice, interval)) return true;

    NC_LOG_WARNING("::Request protocol failed. Reconnection for " << advice << " in " << interval << " time ");
    if (advice != kRetryAdvice && advice != kHandshakeAdvice) {
        NC_LOG_ERROR("::Cannot connect to server for long polling.");
        lastError_ = noAnswerError("Cannot connect to server for long polling");
        return false;
    }
    nextAction_ = advice == kRetryAdvice ? NextAction::Connect : NextAction::Handshake;
    if (interval == 0) {
        NC_LOG_ERROR("::Cannot connect to server for long polling. Interval is 0");
        lastError_ = noAnswerError("Cannot connect to server for long polling");
        return false;
    }
    armRetry(interval);
    return false;
}

void NotificationClient::armRetry(std::int32_t intervalMs) {
    startNotified_ = false;
    // The retry is the answer; an unreadable piece beside the advice is not reported.
    lastError_.reset();
    const auto self = weak_from_this().lock();
    if (!self) {
        NC_LOG_ERROR("::not owned by a shared pointer, so no retry");
        return;
    }
    std::shared_ptr<VMTimer> previous;
    {
        ScopedLock lock(&timerMutex_);
        previous = std::move(retryTimer_);
    }
    // Stopped outside the lock: its thread may be waiting for it in onTimer.
    if (previous) previous->stop();

    ScopedLock lock(&timerMutex_);
    // A stop that has taken the timer out already must not find a new one armed after it.
    if (stopState_ != StopState::Running) return;
    retryTimer_ = VMTimer::create(self, 0, false);
    retryTimer_->start(intervalMs);
}

}  // namespace zyn
