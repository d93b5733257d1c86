#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "netutils/Cookie.h"
#include "netutils/Ip.h"
#include "runtime/SecureString.h"

namespace zyn::http {

// The outcome of an exchange on the transport. Only Success means that an answer (of any status) arrived.
// The numbers are kept: callers map them. Certificate failures alone are CertificateInvalid and
// CertificateUntrusted; Aborted is reserved for an exchange that a policy forbids, which this library never
// reports; a refused, reset, timed-out or cancelled exchange has a code of its own.
enum class HttpClientResult : std::int32_t {
    Success = 0,
    Failed = 1,                // anything without a code of its own
    InvalidRequest = 2,        // not http or https, a malformed URL, a line break in a header, cookie or token
    ConnectionFailed = 3,      // refused or unreachable
    TimedOut = 4,              // one of the request's time-outs ran out
    HostNotFound = 5,          // the name could not be resolved
    CertificateInvalid = 6,    // the chain is trusted but the certificate does not fit: name, dates, use
    CertificateUntrusted = 7,  // no trusted authority issued it
    Aborted = 8,
    Cancelled = 9,          // Request::cancel
    ConnectionLost = 10,    // the peer closed or reset the connection before the answer was whole
    ResponseTooLarge = 11,  // more than kLargestResponse bytes
    FileError = 12,         // a file to send could not be read
    TlsFailure = 19,        // the TLS handshake failed for another reason than the certificate
};

std::ostream& operator<<(std::ostream& stream, HttpClientResult result);

inline constexpr std::size_t kLargestResponse = 256u * 1024 * 1024;

enum class Method : std::int32_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

enum class AuthenticationType : std::int32_t {
    None = 0,
    Basic = 1,
    OAuthToken = 3,  // "Authorization: Bearer" with the token
};

// Both settings ask for TLS 1.2 or later with verified chain and name; Fips also keeps to FIPS-approved ciphers.
enum class TlsSetting : std::int32_t { Default = 0, Fips = 4, Standard = 7 };

struct Credentials {
    std::string username;
    SecureString password;
    SecureString oauthToken;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What one request asks for. Set up by one thread before the exchange; not changed while it runs.
struct HttpRequestOptions {
    std::string url;
    SecureString body;
    // Bounds the whole exchange.
    std::uint32_t requestTimeoutMs = 30000;
    // Bounds connecting: the TCP and the TLS handshake.
    std::uint32_t secondTimeoutMs = 30000;
    Method method = Method::Get;
    std::shared_ptr<HeaderList> headers;
    // Sent only when useCookies is set.
    common::CookieList cookies;
    bool useCookies = false;
    std::shared_ptr<Credentials> credentials;
    AuthenticationType authenticationType = AuthenticationType::None;
    // When set and the URL holds an address, the server's certificate is checked against peerName, which must
    // be one of acceptedPeerNames; the connection still goes to the address.
    bool verifyPeerName = false;
    std::vector<std::string> acceptedPeerNames;
    std::string peerName;
    TlsSetting tlsSetting = TlsSetting::Default;
};

class Request;
class Response;

// Hears how an exchange ends. The callbacks run on the thread that runs the exchange.
class HttpClientListener {
public:
    virtual void onError(const std::shared_ptr<Request>& request, HttpClientResult result) = 0;
    virtual void onComplete(const std::shared_ptr<Request>& request, const Response& response) = 0;
    virtual void onProgress(std::uint32_t sentBytes, std::uint32_t bytesToSend, std::uint32_t receivedBytes,
                            std::uint32_t bytesToReceive, std::uint32_t status) = 0;
    virtual ~HttpClientListener() = default;
};

class Exchange;

// One HTTP request. Its options are set by one thread; cancel may come from any thread, before or during the
// exchange, and makes it end promptly as Cancelled.
class Request {
public:
    explicit Request(std::string url);
    virtual ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    HttpRequestOptions& getOptions() { return options_; }
    const HttpRequestOptions& getOptions() const { return options_; }

    void setListener(std::shared_ptr<HttpClientListener> listener);
    std::shared_ptr<HttpClientListener> getListener() const;

    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    friend class Exchange;
    HttpRequestOptions options_;

    mutable std::mutex mutex_;  // guards listener_ and running_
    std::shared_ptr<HttpClientListener> listener_;
    Exchange* running_ = nullptr;  // the exchange in progress, woken by cancel
    std::atomic<bool> cancelled_ = false;
};

// A multipart/form-data POST; its parts go in the order they were added, each with its own headers
// (a "Content-Type" among them). Always sent on a connection of its own, which is closed afterwards: a reused
// connection that dies would make the transport send the request a second time.
class MultiformRequest : public Request {
public:
    explicit MultiformRequest(std::string url);

    void addPartFromString(const std::string& name, const std::string& content, const HeaderList& headers);
    // The file is read when the request is sent.
    void addPartFromFile(const std::string& name, const std::string& path, const HeaderList& headers);
    // The bytes are copied.
    void addPartFromBuffer(const std::string& name, const void* bytes, std::size_t size, const HeaderList& headers);

    struct Part {
        enum class Source { String, File, Buffer };
        Source source;
        std::string name;
        std::string content;  // the text or bytes; for a file, its path
        HeaderList headers;
    };
    const std::vector<Part>& getParts() const { return parts_; }

private:
    std::vector<Part> parts_;
};

// The answer to one exchange.
class Response {
public:
    std::int32_t getStatus() const { return status_; }
    // The cookies that this answer set, in order.
    const common::CookieList& getCookies() const { return cookies_; }
    const std::string& getBody() const { return body_; }
    // The address that the connection reached.
    const ip::IpAddress& getServerAddress() const { return serverAddress_; }
    // The last value of a header, by name in any letter case; empty when absent.
    std::string getHeader(const std::string& name) const;

    void setStatus(std::int32_t status) { status_ = status; }
    void setBody(std::string body) { body_ = std::move(body); }
    void setServerAddress(ip::IpAddress address) { serverAddress_ = std::move(address); }
    void addHeader(const std::string& name, const std::string& value);
    void addCookie(common::Cookie cookie) { cookies_.push_back(std::move(cookie)); }

private:
    std::int32_t status_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    common::CookieList cookies_;
    std::string body_;
    ip::IpAddress serverAddress_;
};

// Runs exchanges synchronously on the calling thread. One client serves one thread at a time. It remembers, for
// its own life, the cookies that answers set and sends them back to the same host (where their path fits), one of
// each name, whatever useCookies says; a cookie of the request's own list, sent only with useCookies, wins over a
// remembered one of the same name. A cookie that the server expires is forgotten. Clients share nothing but the
// process's connection cache, so a new client for every exchange still reuses connections.
class BasicHttpClient {
public:
    BasicHttpClient();
    ~BasicHttpClient();
    BasicHttpClient(const BasicHttpClient&) = delete;
    BasicHttpClient& operator=(const BasicHttpClient&) = delete;

    void setEdgePolicy(common::Policy policy);
    common::Policy getEdgePolicy() const { return policy_; }

    // Fills `response` when the result is Success. Calls the request's listener before it returns.
    HttpClientResult execute(const std::shared_ptr<Request>& request, Response& response);
    // Sends the file as the body, with the request's method (POST when it names GET). Always ends with one call
    // of the request's listener, onComplete or onError, also when the file cannot be read or the request was
    // cancelled. `handle` receives an identifier of the upload.
    void uploadFile(const std::shared_ptr<Request>& request, std::uint32_t* handle, const std::string& path);

private:
    HttpClientResult run(const std::shared_ptr<Request>& request, Response& response, const std::string* uploadPath);

    common::Policy policy_ = common::Policy::Direct;
    // By host, then by cookie name.
    std::map<std::string, std::map<std::string, common::Cookie>> receivedCookies_;
};

struct EdgePolicy {
    static constexpr common::Policy USE_EDGE_IF_REQUIRED_AUTHENTICATE_WITH_REQUEST_OAUTH_TOKEN_POLICY =
        common::Policy::UseEdgeIfRequiredAuthenticateWithRequestOAuthToken;
    static constexpr common::Policy USE_EDGE_IF_REQUIRED_AUTHENTICATE_EDGE_TOKEN_AND_BREVAN_COOKIE_POLICY =
        common::Policy::UseEdgeIfRequiredAuthenticateEdgeTokenAndBrevanCookie;
};

}  // namespace zyn::http

namespace zyn::netutils {

struct NetUtilsFactory {
    std::shared_ptr<http::BasicHttpClient> createBasicHttpClient();
};

}  // namespace zyn::netutils
