#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Plain clients for the loopback server's own tests: libcurl, and a bare socket for what must (not) be on the wire.
namespace test {

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;  // every header line received, the status line included
    std::string body;
    long verifyResult = 0;  // OpenSSL's verdict on the server's certificate
};

// One libcurl handle; requests on one client reuse its connection. Use it on one thread at a time.
class HttpClient {
public:
    // With a CA file the client verifies the server; `host`, when given, resolves to 127.0.0.1.
    explicit HttpClient(const std::string& caFile = {}, const std::string& host = {}, std::uint16_t port = 0);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Reply send(const std::string& method, const std::string& url, const std::string& body = {},
               const std::vector<std::string>& headers = {});
    Reply get(const std::string& url) { return send("GET", url); }

private:
    CURL* curl_;
    curl_slist* resolve_ = nullptr;
};

// "http://127.0.0.1:port/path" or https, and the host given.
std::string urlOf(bool tls, std::uint16_t port, const std::string& path, const std::string& host = "127.0.0.1");

// A TCP connection to 127.0.0.1 that sends exactly what it is given.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return socket_ >= 0; }
    void send(const std::string& bytes);
    // Everything until the server closes; `closed` tells whether it did within the patience.
    std::string readUntilClosed(bool& closed, std::chrono::milliseconds patience = std::chrono::seconds(20));

private:
    int socket_ = -1;
};

}  // namespace test
