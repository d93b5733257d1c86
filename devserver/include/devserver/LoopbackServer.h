#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A small HTTP and HTTPS server on the loopback interface, for tests, benchmarks and the first run. It knows
// nothing of voicemail: a handler answers, and the server records what it received and plays the faults that a
// test asks for. Safe to call from any thread.
namespace devserver {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A certificate authority made at start, and a server certificate that it issued for some names and addresses.
// Keys are EC P-256; everything is valid from an hour ago for one day.
struct Certificates {
    // What a client that trusts caPem should make of the server certificate.
    enum class Variant {
        Valid,
        Expired,           // issued by caPem, but its validity ended yesterday
        UnknownAuthority,  // valid, but issued by another authority that caPem does not name
    };
    // Names go into the certificate as DNS names, addresses ("127.0.0.1", "::1") as IP addresses. A client that
    // connects under any other name must refuse it. Throws std::runtime_error when OpenSSL fails.
    static std::shared_ptr<const Certificates> generate(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& addresses,
                                                        Variant variant = Variant::Valid);
    std::string caPem;
    std::string certificatePem;
    std::string privateKeyPem;
    // Writes caPem to a file named after the authority and returns its path. Throws when it cannot write.
    std::string writeCaFile(const std::string& directory) const;
};

// What a matching request gets instead of, or after, the handler's answer.
struct Fault {
    enum class Kind {
        Respond,            // this status, headers and body; the handler does not run
        Stall,              // held without an answer until releaseStalled() or stop(); then the handler runs
        HoldAnswer,         // the handler runs at once, its answer is held until releaseStalled() or stop()
        Drop,               // the connection closes without an answer; the handler does not run
        DropAfterHandling,  // the handler runs, and what it did stands, but the connection closes unanswered
        CutBody,            // the handler's status, headers and the first `bytes` bytes of its body, then closed
    };
    Kind kind = Kind::Respond;
    int status = 0;
    Headers headers;
    std::string body;
    std::size_t bytes = 0;

    static Fault respond(int status, std::string body = {}, Headers headers = {});
    static Fault stall();
    // The answer as things stood when the request arrived, sent only once released: what changes meanwhile, and
    // is announced meanwhile, reaches the client before this answer does.
    static Fault holdAnswer();
    static Fault drop();
    static Fault dropAfterHandling();
    static Fault cutBody(std::size_t bytes);
};

struct HttpRequest {
    std::string method;
    std::string path;   // as sent, without the query and not percent-decoded
    std::string query;  // raw, without "?"
    Headers headers;
    std::string body;
    bool tls = false;
    std::uint16_t port = 0;        // the listening port
    std::uint64_t connection = 0;  // the same number for every request on one connection
    // The fault that the request met; the handler sees it too.
    std::optional<Fault::Kind> fault;
    // In the log only: how many requests the log held once the answer was written, or the connection closed without
    // one; 0 while the request is being served. A later request of the log arrived while this one was being served
    // exactly when its place in the log is below this.
    std::size_t answeredAt = 0;

    // The first value, by name in any letter case; empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // A query parameter, decoded as a form is ("+" is a space, "%XX" a byte); empty when absent.
    std::string parameter(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    Headers headers;
    std::string body;
    // The status, the body and its Content-Type, which replaces one that was set before.
    void set(int newStatus, std::string newBody, const std::string& contentType);
};

// Runs on one of the server's threads; several run at once. It may block (a long poll), but must return once
// the server stops: wait on something that stop() wakes, or use LoopbackServer::waitUnlessStopping.
// The server sends exactly what the handler answers: it neither compresses the body nor applies a Range header
// (a handler that wants ranges reads the header and answers 206 itself). Content-Length is always the body's; a
// body without Content-Type goes out as text/plain. An answer with "Connection: close" closes the connection.
// It sees GET, HEAD, POST, PUT, PATCH, DELETE and OPTIONS requests, multipart bodies as they came; the server
// answers other methods and unreadable requests itself (400 or 404), without recording them.
using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

class LoopbackServer {
public:
    struct Options {
        // Without certificates the server speaks plain HTTP.
        std::shared_ptr<const Certificates> certificates;
        // 0: a free port outside the range that outgoing connections take their ports from, else any free port.
        std::uint16_t port = 0;
        std::string address = "127.0.0.1";
        // Workers started at once. A connection keeps its worker while it stays open, so another one is started
        // whenever a connection would have to wait for one.
        std::size_t threads = 32;
    };

    explicit LoopbackServer(Options options);
    // Stops. Neither the destructor nor stop() may run on one of the server's own threads (a handler).
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Without one, every request is answered 404.
    void setHandler(Handler handler);
    // Listens; false when the port cannot be had or the address is not a loopback one. Returns once the server
    // accepts connections. After stop(), starts again on the port it had, so that clients find it where it was.
    bool start();
    // Releases stalled requests, wakes waiting handlers, closes every connection and joins the threads.
    void stop();
    bool isRunning() const;
    std::uint16_t port() const;
    bool isTls() const;

    // The next `times` requests (-1: every one) whose method matches (empty: any) and whose path begins with
    // `pathPrefix` meet the fault. Faults are tried in the order they were added.
    void addFault(const std::string& method, const std::string& pathPrefix, Fault fault, int times = 1);
    void clearFaults();
    void releaseStalled();
    // How many requests are being held by a Stall or a HoldAnswer now.
    std::size_t stalledCount() const;

    // Every request received, in order of arrival, faulted ones included. A request is logged once the faults it
    // meets are decided, so faults added after it is seen apply to later requests only.
    std::vector<HttpRequest> requests() const;
    void clearRequests();
    // Connections accepted since the server was made, across restarts (a TLS connection counts once, however many
    // requests it carries). Connection numbers in HttpRequest run from 1 in the same order.
    std::uint64_t connectionCount() const;

    // For a handler that waits: true when `ready` came true, false when the time ran out or the server is
    // stopping. `ready` is tried again whenever notifyHandlers() is called.
    bool waitUnlessStopping(const std::function<bool()>& ready, std::chrono::milliseconds timeout);
    void notifyHandlers();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
