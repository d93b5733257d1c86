#pragma once

#include <curl/curl.h>
#include <jansson.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devserver/VoicemailServer.h"

// A plain libcurl and libxml2 client for the voicemail server's tests: it speaks the wire formats as a client
// would, without any of the module's code. One client is used by one thread at a time.
namespace vmtest {

struct Reply {
    long status = 0;  // 0: the exchange failed
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;

    // The values of every header of that name, in any letter case.
    std::vector<std::string> all(const std::string& name) const;
};

// One form-data part of a send or forward, as written by libcurl's MIME API.
struct FormPart {
    std::string name;
    std::string contentType;
    std::string data;
};

// A curl easy handle that trusts the server's CA and keeps the cookies that the server sets.
class Client {
public:
    explicit Client(std::string caFile);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // `headers` are whole header lines ("Content-Type: application/json"); "Name:" removes one that curl adds.
    Reply request(const std::string& method, const std::string& url, const std::string& body = {},
                  const std::vector<std::string>& headers = {});
    Reply form(const std::string& url, const std::vector<FormPart>& parts);
    // Basic credentials for the next requests; empty alias: none.
    void basic(const std::string& alias, const std::string& password);
    void forgetCookies();
    std::string cookie(const std::string& name) const;

private:
    Reply perform(curl_slist* headers);
    std::string caFile_;
    CURL* curl_;
};

// A client signed in as `alias` against `server`; REST paths are given without the host.
class Session {
public:
    Session(devserver::VoicemailServer& server, const std::string& alias, const std::string& password);
    Reply get(const std::string& path) { return client.request("GET", url(path)); }
    Reply put(const std::string& path, const std::string& body, const std::string& type = "application/json") {
        return client.request("PUT", url(path), body, {"Content-Type: " + type});
    }
    Reply post(const std::string& path, const std::string& body = {}, const std::string& type = "application/json") {
        return client.request("POST", url(path), body, {"Content-Type: " + type});
    }
    Reply del(const std::string& path) { return client.request("DELETE", url(path)); }
    std::string url(const std::string& path) const { return base + path; }

    std::string base;
    Client client;
    Reply signIn;
};

// The texts of the XPath's nodes in document order.
std::vector<std::string> xpath(const std::string& xml, const std::string& expression);
// The first text, or "<none>".
std::string first(const std::string& xml, const std::string& expression);
// Whether any element of the document has a whitespace-only text node beside element children.
bool hasWhitespaceBetweenElements(const std::string& xml);

struct JsonRelease {
    void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonRelease>;
Json parseJson(const std::string& text);

// A Bayeux client over the notification channel, with its own message ids.
class Bayeux {
public:
    Bayeux(std::string caFile, std::string url) : client_(std::move(caFile)), url_(std::move(url)) {}
    // Posts one message, the id added, to the channel's suffix ("/handshake"...); returns the answer array.
    Json send(const std::string& suffix, const std::string& members);
    bool handshake();
    Json connect();
    Json subscribe(const std::string& subscriptionId);
    const std::string& clientId() const { return clientId_; }
    long lastStatus() const { return lastStatus_; }

private:
    Client client_;
    std::string url_;
    std::string clientId_;
    int nextId_ = 0;
    long lastStatus_ = 0;
};

// The element of an answer array on that channel, or null.
json_t* element(const Json& answer, const std::string& channel);
// The "data" members of the answer's event messages.
std::vector<json_t*> events(const Json& answer);

}  // namespace vmtest
