#include "Clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace test {
namespace {

// libcurl aborts the transfer if the callback returns anything but the size it was given.
std::size_t append(char* data, std::size_t size, std::size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// Clients may be built on several threads at once, and the global setup has to be done before the
// first handle exists.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

HttpClient::HttpClient(const std::string& caFile, const std::string& host, std::uint16_t port) {
    initialiseCurl();
    curl_ = curl_easy_init();
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, append);
    if (!caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str());
    if (!host.empty()) {
        resolve_ = curl_slist_append(nullptr, (host + ":" + std::to_string(port) + ":127.0.0.1").c_str());
        curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve_);
    }
}

HttpClient::~HttpClient() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(resolve_);
}

Reply HttpClient::send(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers) {
    Reply reply;
    curl_slist* list = nullptr;
    for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
    // Null gives the choice of method back to libcurl, so a name set by an earlier request doesn't
    // stick to the handle.
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method == "GET" || method == "HEAD" ? nullptr : method.c_str());
    if (!body.empty() || method == "POST" || method == "PUT") {
        // libcurl doesn't copy these bytes; the caller's body outlives the transfer below. The
        // explicit size allows zero bytes in it.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, method == "GET" ? 1L : 0L);
    }
    reply.code = curl_easy_perform(curl_);
    // Stays 0 when no response arrived, as after a dropped connection.
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl_, CURLINFO_SSL_VERIFYRESULT, &reply.verifyResult);
    // The handle outlives the list and must let go of it before it is freed.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return reply;
}

std::string urlOf(bool tls, std::uint16_t port, const std::string& path, const std::string& host) {
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

RawConnection::RawConnection(std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 && connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket_);
        socket_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (socket_ >= 0) close(socket_);
}

void RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (socket_ >= 0 && sent < bytes.size()) {
        // May take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to a
        // connection the server has closed could end the process with SIGPIPE.
        const auto n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string RawConnection::readUntilClosed(bool& closed, std::chrono::milliseconds patience) {
    std::string received;
    closed = false;
    // One deadline covers the whole read, so a server that trickles bytes can't extend it.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (socket_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return received;
        pollfd ready{socket_, POLLIN, 0};
        // After a timeout or an interrupted poll, the check above decides whether to go on.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const auto n = recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;  // end of stream, or reset
            return received;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

}  // namespace test
