/*
 * Turns a POSTed JSON array of Bayeux messages into one JSON array of replies. The request is
 * checked first and refused with an HTTP error; then, under the mutex, the messages are taken in
 * order, changing clients and collecting replies; last, after a possible wait without the mutex,
 * the queued events go in front of the replies. A handshake gives the client id that the other
 * messages must carry, and a subscribe must name an id that the REST side has issued and that has
 * not expired.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "VoicemailServerImpl.h"
#include "Wire.h"

// The notification channel: Bayeux over long-polling at /vmevents/cometd, on the secure and the plain server.
// Both share the state of the clients. A connect after the first is held, without the state mutex, until an event
// is queued for the client, a newer connect comes, the client goes, the server stops, or the long poll ends.
namespace devserver {

namespace {

constexpr std::string_view kBase = "/vmevents/cometd";
// Accepted as a path suffix, so that a post to /vmevents/cometd/connect may carry only
// /meta/connect messages. The path is checked against this list, and each message against the
// suffix.
constexpr std::array<std::string_view, 5> kMetaChannels{"handshake", "connect", "subscribe", "unsubscribe",
                                                        "disconnect"};

// One reply of the answer array; the request's id is echoed.
wire::Json reply(const json_t* message, const char* channel, bool successful) {
    wire::Json out(json_pack("{s:s, s:b}", "channel", channel, "successful", successful));
    // The lookup gives a borrowed reference and json_object_set takes its own, so the reply keeps
    // the id after the request is freed. A null or non-object message has no id to find, and the
    // reply goes without one.
    if (json_t* id = json_object_get(message, "id")) json_object_set(out.get(), "id", id);
    return out;
}

void setText(json_t* object, const char* key, const std::string& value) {
    json_object_set_new(object, key, json_string(value.c_str()));
}

}  // namespace

// The mutex is taken in separate blocks, because the wait in the middle must not hold it. Three
// cases meet at the end: no polling client means no connect was accepted, a client with generation
// 0 is a connect answered at once, and a client with a nonzero generation is a connect that was
// held.
void VoicemailServer::Impl::handleCometd(LoopbackServer& server, const char* name, const HttpRequest& request,
                                         HttpResponse& response) {
    std::string suffix;
    {
        std::string_view path = request.path;
        if (!path.starts_with(kBase)) {
            std::lock_guard lock(mutex);
            return refuse(name, request, response, 404, "no resource " + request.path);
        }
        path.remove_prefix(kBase.size());
        if (!path.empty()) {
            // The first character is dropped whatever it is, so the test for a slash is needed:
            // /vmevents/cometdXconnect also gives "connect". A lone trailing slash gives an empty
            // suffix, which is no channel, and is refused.
            suffix = std::string(path.substr(1));
            if (path.front() != '/' ||
                std::find(kMetaChannels.begin(), kMetaChannels.end(), suffix) == kMetaChannels.end()) {
                std::lock_guard lock(mutex);
                return refuse(name, request, response, 404, "no resource " + request.path);
            }
        }
    }
    std::string error;
    const wire::Json messages = wire::parseJson(request.body, error);
    {
        std::lock_guard lock(mutex);
        if (request.method != "POST") {
            refuse(name, request, response, 405, request.method + " on the notification channel");
            response.headers.emplace_back("Allow", "POST");
            return;
        }
        if (wire::parseMediaType(request.header("Content-Type")).type != "application/json") {
            return refuse(name, request, response, 400,
                          "Content-Type \"" + request.header("Content-Type") + "\", expected application/json");
        }
        // An empty array is refused too. That leaves at least one reply for the end of the answer,
        // where the joining of events and replies counts on it.
        if (!messages || !json_is_array(messages.get()) || json_array_size(messages.get()) == 0) {
            return refuse(name, request, response, 400, "the body is not a JSON array of messages " + error);
        }
    }

    wire::Json replies(json_array());
    std::shared_ptr<BayeuxClient> polling;  // the client whose connect is to be held
    wire::Json pollReply;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        // A Bayeux-level refusal: an unsuccessful reply, kept with the HTTP refusals.
        auto failed = [&](const json_t* message, const char* channel, const std::string& reason,
                          const char* advice = nullptr) {
            refusals.push_back({name, request.method, request.path, 200, reason});
            wire::Json out = reply(message, channel, false);
            setText(out.get(), "error", reason);
            if (advice != nullptr) {
                json_object_set_new(out.get(), "advice", json_pack("{s:s, s:i}", "reconnect", advice, "interval", 0));
            }
            return out;
        };
        // A missing, non-text or unknown clientId gives null. The shared pointer keeps a client
        // alive for this request even if a disconnect takes it out of the map meanwhile.
        auto clientOf = [&](const json_t* message) -> std::shared_ptr<BayeuxClient> {
            const char* clientId = json_string_value(json_object_get(message, "clientId"));
            const auto it = clientId == nullptr ? bayeuxClients.end() : bayeuxClients.find(clientId);
            return it == bayeuxClients.end() ? nullptr : it->second;
        };
        std::size_t index;
        json_t* message;
        json_array_foreach(messages.get(), index, message) {
            const char* channelText = json_string_value(json_object_get(message, "channel"));
            if (!json_is_object(message) || channelText == nullptr) {
                json_array_append_new(replies.get(), failed(message, "", "400::a message without a channel").release());
                continue;
            }
            const std::string channel = channelText;
            if (!suffix.empty() && channel != "/meta/" + suffix) {
                json_array_append_new(
                    replies.get(),
                    failed(message, channelText, "400::" + channel + " posted to " + request.path).release());
                continue;
            }
            if (channel == "/meta/handshake") {
                if (!json_is_string(json_object_get(message, "version"))) {
                    json_array_append_new(replies.get(),
                                          failed(message, channelText, "400::a handshake without a version").release());
                    continue;
                }
                // Forget the clients that stopped polling long ago.
                std::erase_if(bayeuxClients, [&](const auto& entry) {
                    const auto& client = entry.second;
                    // A held connect refreshes lastSeen only when it starts and ends, so the
                    // polling count keeps its client from looking stale in between.
                    const bool stale = client->polling == 0 && now - client->lastSeen > options.cometdClientLifetime;
                    if (stale) client->gone = true;
                    return stale;
                });
                auto client = std::make_shared<BayeuxClient>();
                client->id = newId(24);
                client->number = ++handshakes;
                client->lastSeen = now;
                bayeuxClients[client->id] = client;
                wire::Json out = reply(message, channelText, true);
                setText(out.get(), "version", "1.0");
                setText(out.get(), "clientId", client->id);
                json_object_set_new(out.get(), "supportedConnectionTypes", json_pack("[s]", "long-polling"));
                json_object_set_new(out.get(), "advice",
                                    json_pack("{s:s, s:i, s:I}", "reconnect", "retry", "interval", 0, "timeout",
                                              static_cast<json_int_t>(options.longPoll.count())));
                json_array_append_new(replies.get(), out.release());
                continue;
            }
            auto client = clientOf(message);
            if (client == nullptr) {
                json_array_append_new(replies.get(),
                                      failed(message, channelText, "402::Unknown client", "handshake").release());
                continue;
            }
            client->lastSeen = now;
            wire::Json out = reply(message, channelText, true);
            setText(out.get(), "clientId", client->id);
            if (channel == "/meta/connect") {
                const char* type = json_string_value(json_object_get(message, "connectionType"));
                if (type == nullptr || std::string_view(type) != "long-polling") {
                    json_array_append_new(
                        replies.get(),
                        failed(message, channelText, "400::connectionType is not long-polling").release());
                    continue;
                }
                json_object_set_new(out.get(), "advice",
                                    json_pack("{s:s, s:i, s:I}", "reconnect", "retry", "interval", 0, "timeout",
                                              static_cast<json_int_t>(options.longPoll.count())));
                // A new client starts with answerAtOnce set, so its first connect leaves
                // generation at 0 and returns without waiting. The second gets generation 1 and is
                // held; if a third comes meanwhile, pollGeneration becomes 2, and the second sees
                // that 2 is not 1 and returns.
                if (!client->answerAtOnce) {
                    polling = client;
                    generation = ++client->pollGeneration;
                    ++client->polling;
                }
                client->answerAtOnce = false;
                // A connect is answered last, after the events.
                pollReply = std::move(out);
                // The end of the request needs the client for a connect answered at once as well;
                // generation, still 0, keeps it from waiting.
                if (!polling) polling = client;
                continue;
            }
            if (channel == "/meta/subscribe" || channel == "/meta/unsubscribe") {
                const char* subscriptionText = json_string_value(json_object_get(message, "subscription"));
                const std::string subscription = subscriptionText == nullptr ? "" : subscriptionText;
                const std::string prefix = "/vmrest/mailbox/";
                if (subscription.empty()) {
                    json_array_append_new(replies.get(),
                                          failed(message, channelText, "400::no subscription").release());
                    continue;
                }
                setText(out.get(), "subscription", subscription);
                if (channel == "/meta/unsubscribe") {
                    client->channels.erase(subscription);
                    json_array_append_new(replies.get(), out.release());
                    continue;
                }
                // The id is what follows the prefix: /vmrest/mailbox/AB12 looks up AB12. An
                // expired subscription can still be in the map, so finding one is not enough.
                const auto known = subscription.starts_with(prefix)
                                       ? subscriptions.find(subscription.substr(prefix.size()))
                                       : subscriptions.end();
                if (known == subscriptions.end() || known->second.expiry <= lifetimeNow()) {
                    json_array_append_new(
                        replies.get(),
                        failed(message, channelText, "403::no valid subscription " + subscription).release());
                    continue;
                }
                client->channels.insert(subscription);
                if (options.answerConnectAfterSubscribe) client->answerAtOnce = true;
                json_array_append_new(replies.get(), out.release());
                continue;
            }
            if (channel == "/meta/disconnect") {
                // A held connect looks at this flag and not at the map, so erasing the client
                // alone would leave it waiting.
                client->gone = true;
                bayeuxClients.erase(client->id);
                json_array_append_new(replies.get(), out.release());
                continue;
            }
            json_array_append_new(replies.get(), failed(message, channelText, "403::Publish denied").release());
        }
    }
    // A disconnect releases a connect that its client has waiting.
    wakePollers();

    // The mutex must be free here, since the condition takes it whenever it is tested. When the
    // long poll runs out, the code goes on as usual and answers with whatever the queue then
    // holds.
    if (polling && generation != 0) {
        server.waitUnlessStopping(
            [&] {
                std::lock_guard lock(mutex);
                return polling->gone || !polling->queue.empty() || polling->pollGeneration != generation;
            },
            options.longPoll);
    }

    std::string body = "[";
    {
        std::lock_guard lock(mutex);
        if (polling) {
            // Matches the increment made when the connect was accepted for holding. Refreshing
            // lastSeen now counts the client's lifetime from the end of the poll, not from its
            // start.
            if (generation != 0) --polling->polling;
            polling->lastSeen = std::chrono::steady_clock::now();
            // A superseded connect goes back empty; the newer one carries the events.
            if (!polling->gone && (generation == 0 || polling->pollGeneration == generation)) {
                for (const auto& event : polling->queue) {
                    body += event.text + ",";
                    // Change numbers start at 1, so change 3 is changes[2]; 0 marks an event
                    // without a change.
                    if (event.change > 0) changes[event.change - 1].deliveredTo.push_back(polling->id);
                }
                deliveredEvents += polling->queue.size();
                polling->queue.clear();
            }
            // The reply prepared earlier says success, so it is replaced. Its id is carried over
            // from there, because the request's message is out of scope by now.
            if (polling->gone) {
                wire::Json gone = reply(nullptr, "/meta/connect", false);
                setText(gone.get(), "error", "402::Unknown client");
                json_object_set_new(gone.get(), "advice",
                                    json_pack("{s:s, s:i}", "reconnect", "handshake", "interval", 0));
                if (json_t* id = json_object_get(pollReply.get(), "id")) json_object_set(gone.get(), "id", id);
                pollReply = std::move(gone);
            }
            json_array_append_new(replies.get(), pollReply.release());
        }
    }
    const std::string rest = wire::dumpJson(replies.get());
    // Joins the two lists: every event ends in a comma and the replies lose their opening bracket,
    // so event E and reply R give "[" + "E," + "R]". With no events the replies stand as they
    // were.
    body += rest.substr(1);
    response.set(200, body, "application/json;charset=UTF-8");
}

}  // namespace devserver
