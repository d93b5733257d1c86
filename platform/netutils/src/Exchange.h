#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "CurlPool.h"
#include "NetSettings.h"
#include "netutils/Http.h"
#include "runtime/SecureString.h"

namespace zyn::http {

// Whether a text may go into a header line: no CR, LF or NUL.
bool fitsInHeader(std::string_view text);

// Where a request goes, read from its URL.
struct Target {
    std::string scheme;  // "http" or "https"
    std::string host;    // as the URL names it, in lower case, without brackets
    std::uint16_t port = 0;
    std::string path;
    // scheme://host:port/path, without user, query or fragment: what may be logged.
    std::string loggable;
};

// One exchange of one request, run on the calling thread from start to end. Request::cancel, on any thread,
// reaches it through wake() with the request's mutex held.
class Exchange {
public:
    // `uploadPath`, when given, names the file to send as the body.
    Exchange(Request& request, const std::string* uploadPath);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Reads the URL. InvalidRequest when it is not http or https, or malformed.
    HttpClientResult prepare();
    const Target& target() const { return target_; }

    // Sends the request with this Cookie header (empty: none) and waits for the answer, a time-out or a cancel.
    // `response` is filled on Success.
    HttpClientResult perform(const std::string& cookies, Response& response);

    // Makes perform look at the cancel flag at once. With the request's mutex held.
    void wake();

private:
    struct Callbacks;

    HttpClientResult configure(const std::string& cookies);
    HttpClientResult configureTarget();
    HttpClientResult configureHeaders(const std::string& cookies);
    HttpClientResult configureBody();
    HttpClientResult configureMultipart(const MultiformRequest& request);
    HttpClientResult configureUpload();
    HttpClientResult loop();
    HttpClientResult resultOf(CURLcode code) const;
    void logOutcome(HttpClientResult result) const;

    Request& request_;
    const HttpRequestOptions& options_;
    const std::string* const uploadPath_;
    const MultiformRequest* const multipart_;
    const netutils::NetSettings settings_;
    Target target_;
    // The name that the server's certificate must hold.
    std::string verifiedName_;
    const char* method_ = "GET";
    std::shared_ptr<HttpClientListener> listener_;

    // What the easy handle points to lives longer than the handle: declared before it.
    curl::Url url_;
    std::shared_ptr<CURLSH> share_;
    curl::Slist headers_;
    curl::Slist connectTo_;
    curl::Mime mime_;
    SecureBuffer body_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> upload_{nullptr, &std::fclose};
    char errorText_[CURL_ERROR_SIZE] = {};
    curl::Easy easy_;

    // Filled by libcurl's callbacks on this thread.
    Response response_;
    std::string received_;
    bool sendsBody_ = false;
    bool tooLarge_ = false;
    bool fileFailed_ = false;
    curl_off_t progress_[4] = {-1, -1, -1, -1};

    CURLM* multi_ = nullptr;  // guarded by the request's mutex while the exchange runs
};

}  // namespace zyn::http
