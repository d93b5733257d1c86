// One answer of the notification channel as the client reads it: the input's first line is the answer's
// Content-Type, the rest its body. The client reads it in the charset that the Content-Type names and hands every
// event to its observer.

#include <jansson.h>

#include <memory>
#include <string>

#include "VMREST/VMRESTConversions.h"
#include "connectionHTTP/NotificationClient.h"
#include "netutils/Cookie.h"
#include "support/FuzzSupport.h"

namespace zyn {

// Reads answers without a server.
struct NotificationClientAnswerAccess {
    static bool read(NotificationClient& client, const std::string& contentType, const std::string& answer,
                     std::string& advice, std::int32_t& interval) {
        ScopedLock lock(&client.startMutex_);
        client.contentType_ = contentType;
        return client.handleJsonOutput(answer, advice, interval);
    }
    static std::string clientId(NotificationClient& client) {
        ScopedLock lock(&client.startMutex_);
        return client.clientId_;
    }
};

}  // namespace zyn

namespace {

using fuzz::require;

class EventObserver : public zyn::NotificationClientObserver {
public:
    void notificationClientNewUpdateNotification(json_t* event) override {
        require(json_is_object(event) && json_object_get(event, "data"), "an event is an element with data");
        // What the session reads of an event: the message ids and the event type.
        const json_t* data = json_object_get(event, "data");
        const json_t* infos = json_object_get(data, "MessageInfo");
        for (std::size_t index = 0; index < json_array_size(infos); ++index) {
            json_string_value(json_object_get(json_array_get(infos, index), "MsgId"));
        }
        if (const char* type = json_string_value(json_object_get(data, "EventType"))) zyn::stringToEventType(type);
        ++events;
    }
    void notificationClientRenewSubscription() override {}
    void notificationClientNotificationDidStart() override {}
    void notificationClientNotificationStartDidFail(const zyn::ErrorPtr&) override {}

    int events = 0;
};

// One client reads every answer, as one client reads all the answers of its channel.
std::shared_ptr<zyn::NotificationClient> client;
std::shared_ptr<EventObserver> observer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::logEverything();
    client = std::make_shared<zyn::NotificationClient>("http://127.0.0.1:9/vmevents/cometd", "/vmrest/mailbox/fuzz",
                                                       "127.0.0.1", zyn::common::Cookie(), false, false);
    observer = std::make_shared<EventObserver>();
    client->addObserver(observer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    const auto endOfType = input.find('\n');
    const std::string contentType(input.substr(0, endOfType));
    const std::string answer(endOfType == std::string_view::npos ? std::string_view() : input.substr(endOfType + 1));

    observer->events = 0;
    std::string advice;
    std::int32_t interval = 0;
    const bool succeeded = zyn::NotificationClientAnswerAccess::read(*client, contentType, answer, advice, interval);

    // The same answer again reads the same: nothing of one answer leaks into the next but the client id.
    const int events = observer->events;
    const std::string clientId = zyn::NotificationClientAnswerAccess::clientId(*client);
    std::string againAdvice;
    std::int32_t againInterval = 0;
    require(zyn::NotificationClientAnswerAccess::read(*client, contentType, answer, againAdvice, againInterval) ==
                succeeded,
            "an answer reads the same twice");
    require(observer->events == 2 * events && againAdvice == advice && againInterval == interval,
            "an answer gives the same events and advice twice");
    require(zyn::NotificationClientAnswerAccess::clientId(*client) == clientId, "an answer gives the same client id");
    return 0;
}
