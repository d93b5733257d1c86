#include "devserver/LoopbackServer.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "Sockets.h"

namespace devserver {
namespace {

// cpp-httplib's defaults (five requests per connection, five seconds of keep-alive) would make clients reconnect
// far more often than against a real server, and distort both tests and benchmarks.
constexpr std::size_t kRequestsPerConnection = 100000;
constexpr time_t kKeepAliveSeconds = 60;
// Long enough for a slow client under a sanitizer; stop() does not wait for them, it shuts the sockets.
constexpr time_t kReadTimeoutSeconds = 30;
constexpr time_t kWriteTimeoutSeconds = 30;
// Uploads of several hundred MiB must get through.
constexpr std::size_t kPayloadLimit = std::size_t{512} << 20;
// Far more connections than a test or a benchmark keeps open at once; a runaway client meets a queue instead.
constexpr std::size_t kMaxWorkers = 1024;
// Any path, newlines included (httplib matches the decoded path).
constexpr const char* kAnyPath = R"([\s\S]*)";

// What cpp-httplib adds to every request it parses; no client sent these.
constexpr std::array<std::string_view, 4> kServerNotes = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
// httplib takes multipart bodies apart into files, and refuses form bodies over 8 KiB (a limit built into it) to
// parse them into parameters. While it reads such a body, its Content-Type goes by this name instead: handlers
// get the bytes as they came.
constexpr std::string_view kHiddenContentType = "X-Devserver-Content-Type";
constexpr std::array<std::string_view, 2> kParsedContentTypes = {"multipart/form-data",
                                                                 "application/x-www-form-urlencoded"};

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One accepted socket, from accept until its worker has served and closed it. `socket` is our own duplicate of
// the descriptor that httplib serves, so it names the same socket for as long as this lives, whatever httplib
// does with its own number meanwhile; that makes it safe for stop() to shut it from another thread.
struct Connection {
    std::uint64_t id = 0;
    sockets::Duplicate socket;

    // A fault chosen before the body arrived (for "Expect: 100-continue"), for the request it was chosen for.
    // Only the connection's worker touches this.
    struct Decision {
        std::string method;
        std::string target;
        std::optional<Fault> fault;
    };
    std::optional<Decision> decided;
    // The answer being written says "Connection: close", or is a cut empty body: close once it is out.
    bool closeAfterAnswer = false;
    // The request being served, by its number among all that were ever logged, until its answer is out.
    std::optional<std::uint64_t> serving;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (socket.descriptor >= 0) sockets::closeDescriptor(socket.descriptor);
    }
};

// The connection that the current worker thread serves.
thread_local Connection* currentConnection = nullptr;

struct Rule {
    std::string method;
    std::string pathPrefix;
    Fault fault;
    int times = 0;  // < 0: every time
};

// httplib's server, with the listening socket that its interface keeps to itself.
template <class Base>
class Listener final : public Base {
public:
    using Base::Base;
    static int listeningSocket(httplib::Server& server) { return static_cast<Listener&>(server).svr_sock_.load(); }
    // One request read from and answered into `stream`, on the calling thread.
    bool serveOne(httplib::Stream& stream) {
        bool closed = false;
        return this->process_request(stream, true, closed, nullptr);
    }
};

// A request in memory, and the answer dropped.
class MemoryStream final : public httplib::Stream {
public:
    explicit MemoryStream(std::string_view request) : request_(request) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, request_.size());
        std::copy_n(request_.data(), n, data);
        request_.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char*, std::size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override { get_remote_ip_and_port(ip, port); }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string_view request_;
};

// httplib builds some parsing tables (the known methods, the Range pattern) in function-local statics, on the first
// request that needs them. The library is not built for the thread sanitizer, which then misses the guard on the
// later, lock-free reads by other workers and reports a race between two workers. Building the tables here, before
// the first worker exists, orders their building before every use for the sanitizer too. (Multipart bodies, which
// have tables of their own, never reach httplib's parser: see kHiddenContentType.)
void buildParserTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        Listener<httplib::Server> server;
        MemoryStream request("GET / HTTP/1.1\r\nHost: loopback\r\nRange: bytes=0-1\r\n\r\n");
        server.serveOne(request);
    });
}

// What the connection queue needs of the server.
class ConnectionRegistry {
public:
    // The accepting thread, once per accepted socket.
    virtual std::shared_ptr<Connection> admit() = 0;
    // The worker, once httplib has closed the connection.
    virtual void forget(const Connection& connection) = 0;
    virtual void beginStopping() = 0;

protected:
    ~ConnectionRegistry() = default;
};

}  // namespace

struct LoopbackServer::Impl final : ConnectionRegistry {
    explicit Impl(Options givenOptions) : options(std::move(givenOptions)) {}

    const Options options;

    // Serialises start() and stop(); guards the members below it.
    std::mutex lifecycle;
    std::unique_ptr<httplib::Server> server;
    std::thread accepting;
    std::atomic<std::uint16_t> boundPort = 0;  // also read without the lock
    sockaddr_storage listeningAddress{};       // written before `accepting` starts, read on it

    // Guards everything below it. Handlers and callbacks never run with it held.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool listening = false;    // the accept loop has begun
    bool acceptEnded = false;  // the accepting thread is about to end
    bool stopping = false;
    std::shared_ptr<const Handler> handler;
    std::vector<Rule> rules;
    std::vector<HttpRequest> log;
    std::uint64_t clearedFromLog = 0;  // requests logged before the last clearRequests()
    std::uint64_t accepted = 0;
    std::vector<std::shared_ptr<Connection>> live;
    std::size_t stalled = 0;
    std::uint64_t releases = 0;
    std::uint64_t notifications = 0;

    bool start();
    void stop();
    std::unique_ptr<httplib::Server> makeServer();
    void configure(httplib::Server& target);

    std::shared_ptr<Connection> admit() override;
    void forget(const Connection& connection) override;
    void beginStopping() override;

    // Workers.
    void serve(const httplib::Request& request, httplib::Response& response);
    int expectContinue(const httplib::Request& request, httplib::Response& response);
    HttpRequest describe(const httplib::Request& request, bool withBody) const;
    // Logs the request as the one that the current connection serves.
    void record(const HttpRequest& request);
    // The current connection's request is answered, or will never be: its entry says when.
    void served(Connection& connection);
    // With `mutex` held: the request of that number is answered now, or will never be.
    void answeredNow(std::uint64_t number);
    std::optional<Fault> takeFault(const std::string& method, const std::string& target);
    HttpResponse handle(const HttpRequest& request);
    void hold();
    static void closeUnanswered(const httplib::Request& request);
    // Runs when httplib has written an answer.
    void closeAfterAnswered(const httplib::Request& request);
    static void answer(const HttpResponse& given, httplib::Response& response, std::optional<std::size_t> cutAfter,
                       const httplib::Request& request);
};

namespace {

std::string pathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// The sockets that httplib accepts, served by a pool of our own threads. Each accepted socket is one task,
// served start to end on one worker, which is how a request learns its connection. A connection holds its worker
// for as long as it stays open, idle between requests or waiting in a long poll, so the pool starts another
// worker whenever a connection would otherwise wait for one.
class ConnectionQueue final : public httplib::TaskQueue {
public:
    ConnectionQueue(ConnectionRegistry& server, std::size_t threads) : server_(server) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) addWorker();
    }
    ~ConnectionQueue() override { shutdown(); }

    // The accepting thread, right after accept.
    void enqueue(std::function<void()> serve) override {
        auto connection = server_.admit();
        std::lock_guard lock(mutex_);
        jobs_.emplace_back(std::move(connection), std::move(serve));
        if (jobs_.size() > idle_ && workers_.size() < kMaxWorkers) {
            addWorker();
        } else {
            changed_.notify_one();
        }
    }

    // The accepting thread, once the accept loop has ended. Queued connections are still served (their sockets
    // are shut, so that is quick), then the workers end.
    void shutdown() override {
        server_.beginStopping();
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        for (auto& worker : workers_) {
            if (worker.joinable()) worker.join();
        }
    }

private:
    // With mutex_ held. Only the accepting thread adds workers, and shutdown() joins them on that thread too.
    void addWorker() {
        workers_.emplace_back([this] { work(); });
    }

    void work() {
        sockets::blockBrokenPipeSignal();
        sockets::nameCurrentThread("devserver-work");
        for (;;) {
            std::unique_lock lock(mutex_);
            ++idle_;
            changed_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            auto [connection, serve] = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();

            currentConnection = connection.get();
            serve();
            currentConnection = nullptr;
            server_.forget(*connection);
        }
    }

    ConnectionRegistry& server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::shared_ptr<Connection>, std::function<void()>>> jobs_;  // guarded by mutex_
    bool closing_ = false;                                                            // guarded by mutex_
    std::size_t idle_ = 0;              // workers waiting for a job; guarded by mutex_
    std::vector<std::thread> workers_;  // grown under mutex_ by the accepting thread, which alone joins them
};

bool useCertificates(SSL_CTX& context, const Certificates& certificates) {
    using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
    Bio certificateText(
        BIO_new_mem_buf(certificates.certificatePem.data(), static_cast<int>(certificates.certificatePem.size())),
        &BIO_free);
    Bio keyText(BIO_new_mem_buf(certificates.privateKeyPem.data(), static_cast<int>(certificates.privateKeyPem.size())),
                &BIO_free);
    if (!certificateText || !keyText) return false;
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr), &X509_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    return certificate && key && SSL_CTX_use_certificate(&context, certificate.get()) == 1 &&
           SSL_CTX_use_PrivateKey(&context, key.get()) == 1 && SSL_CTX_check_private_key(&context) == 1;
}

// The ports that the system hands out as the local ends of outgoing connections.
std::pair<int, int> ephemeralPorts() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    int high = 60999;
    range >> low >> high;
    return {low, high};
}

// Binds a port that no outgoing connection is given: a port from the ephemeral range, free while the server stops
// for a restart, can meanwhile become the local end of some client's connection, and the restart then cannot have it
// back. Tries ports below the range from a random start; 0 when none is free.
int bindOutsideEphemeralPorts(httplib::Server& target, const std::string& address) {
    constexpr int kLowest = 10000;
    constexpr int kTries = 64;
    const auto [low, high] = ephemeralPorts();
    const bool below = low - kLowest > kTries;
    const int first = below ? kLowest : high + 1;
    const int last = below ? low - 1 : 65535;
    if (last - first < kTries) return 0;
    std::uniform_int_distribution<int> draw(first, last);
    std::random_device device;
    int port = draw(device);
    for (int tried = 0; tried < kTries; ++tried, port = port == last ? first : port + 1) {
        if (target.bind_to_port(address, port)) return port;
    }
    return 0;
}

}  // namespace

std::unique_ptr<httplib::Server> LoopbackServer::Impl::makeServer() {
    if (!options.certificates) return std::make_unique<Listener<httplib::Server>>();
    const auto certificates = options.certificates;
    auto made = std::make_unique<Listener<httplib::SSLServer>>([certificates](SSL_CTX& context) {
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        return useCertificates(context, *certificates);
    });
    if (!made->is_valid()) return nullptr;
    return made;
}

void LoopbackServer::Impl::configure(httplib::Server& target) {
    // The default would set SO_REUSEPORT, which lets a second server bind the same port and take half of the
    // connections. SO_REUSEADDR is all a restart on the same port needs.
    target.set_socket_options([](socket_t socket) {
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // Linux passes it on to the accepted sockets; admit() sets it on each as well.
    target.set_tcp_nodelay(true);
    target.set_keep_alive_max_count(kRequestsPerConnection);
    target.set_keep_alive_timeout(kKeepAliveSeconds);
    target.set_read_timeout(kReadTimeoutSeconds, 0);
    target.set_write_timeout(kWriteTimeoutSeconds, 0);
    target.set_payload_max_length(kPayloadLimit);
    target.new_task_queue = [this] {
        auto* queue = new ConnectionQueue(*this, options.threads);
        std::lock_guard lock(mutex);
        listening = true;
        changed.notify_all();
        return queue;
    };
    // Before the body is read. The request is httplib's own non-const object, lent to us as const.
    target.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(request).headers;
        const auto type = headers.find("Content-Type");
        if (type != headers.end() && std::any_of(kParsedContentTypes.begin(), kParsedContentTypes.end(),
                                                 [&](auto parsed) { return type->second.starts_with(parsed); })) {
            headers.emplace(std::string(kHiddenContentType), type->second);
            headers.erase(type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto serveAny = [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response);
    };
    target.Get(kAnyPath, serveAny);
    target.Post(kAnyPath, serveAny);
    target.Put(kAnyPath, serveAny);
    target.Patch(kAnyPath, serveAny);
    target.Delete(kAnyPath, serveAny);
    target.Options(kAnyPath, serveAny);
    // httplib calls its logger once an answer is written: the one moment to close after it.
    target.set_logger(
        [this](const httplib::Request& request, const httplib::Response&) { closeAfterAnswered(request); });
    target.set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
        return expectContinue(request, response);
    });
}

bool LoopbackServer::Impl::start() {
    std::lock_guard lifecycleLock(lifecycle);
    if (server) return true;
    if (!sockets::isLoopbackAddress(options.address)) return false;
    buildParserTables();
    auto made = makeServer();
    if (!made) return false;
    configure(*made);

    const std::uint16_t wanted = options.port ? options.port : boundPort.load();
    int port = wanted;
    if (wanted) {
        if (!made->bind_to_port(options.address, wanted)) return false;
    } else {
        port = bindOutsideEphemeralPorts(*made, options.address);
        if (port <= 0) port = made->bind_to_any_port(options.address);
        if (port <= 0) return false;
    }
    const int listeningSocket = options.certificates ? Listener<httplib::SSLServer>::listeningSocket(*made)
                                                     : Listener<httplib::Server>::listeningSocket(*made);
    const auto address = sockets::localAddress(listeningSocket);
    if (!address) return false;
    listeningAddress = *address;
    // httplib listens with a backlog of five: parallel clients would find connects refused or retried.
    sockets::widenBacklog(listeningSocket);
    boundPort = static_cast<std::uint16_t>(port);

    {
        std::lock_guard lock(mutex);
        listening = false;
        acceptEnded = false;
        stopping = false;
    }
    server = std::move(made);
    accepting = std::thread([this, target = server.get()] {
        sockets::blockBrokenPipeSignal();
        sockets::nameCurrentThread("devserver-accept");
        target->listen_after_bind();
        std::lock_guard lock(mutex);
        acceptEnded = true;
        changed.notify_all();
    });
    // httplib's stop() does nothing until its accept loop has begun, and the loop begins by asking for its queue.
    // A loop that gives up before it begins would otherwise leave this waiting for good.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return listening || acceptEnded; });
    if (listening) return true;
    lock.unlock();
    accepting.join();
    server.reset();
    return false;
}

void LoopbackServer::Impl::stop() {
    std::lock_guard lifecycleLock(lifecycle);
    if (!server) return;
    beginStopping();
    // Closes the listening socket; the accept loop ends and shuts the queue down, which joins the workers.
    server->stop();
    accepting.join();
    server.reset();
}

void LoopbackServer::Impl::beginStopping() {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
    // Wakes workers that wait for a request, read one or write an answer.
    for (const auto& connection : live) {
        if (connection->socket.descriptor >= 0) sockets::shutDown(connection->socket.descriptor);
    }
}

std::shared_ptr<Connection> LoopbackServer::Impl::admit() {
    std::set<ino_t> known;
    {
        std::lock_guard lock(mutex);
        for (const auto& connection : live) known.insert(connection->socket.inode);
    }
    // Outside the lock: only this thread adds connections, and one that ends meanwhile stays in `known`.
    auto connection = std::make_shared<Connection>();
    if (auto found = sockets::duplicateAcceptedSocket(listeningAddress, known)) {
        connection->socket = *found;
        sockets::setNoDelay(found->descriptor);
    } else {
        std::fprintf(stderr, "devserver: cannot find the accepted socket; faults that close it will not work\n");
    }
    std::lock_guard lock(mutex);
    connection->id = ++accepted;
    if (stopping && connection->socket.descriptor >= 0) sockets::shutDown(connection->socket.descriptor);
    live.push_back(connection);
    return connection;
}

void LoopbackServer::Impl::forget(const Connection& connection) {
    std::lock_guard lock(mutex);
    if (connection.serving) answeredNow(*connection.serving);
    const auto found =
        std::find_if(live.begin(), live.end(), [&](const auto& known) { return known.get() == &connection; });
    if (found == live.end()) return;
    // Closed before it leaves `live`: while our duplicate is open the socket lives on, and admit() would take it for
    // a second candidate and fail to find the socket it has just accepted.
    auto& socket = (*found)->socket;
    if (socket.descriptor >= 0) sockets::closeDescriptor(std::exchange(socket.descriptor, -1));
    live.erase(found);
}

HttpRequest LoopbackServer::Impl::describe(const httplib::Request& request, bool withBody) const {
    HttpRequest described;
    described.method = request.method;
    const auto question = request.target.find('?');
    described.path = request.target.substr(0, question);
    if (question != std::string::npos) described.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
        if (sameName(name, kHiddenContentType)) {
            described.headers.emplace_back("Content-Type", value);
        } else if (std::find(kServerNotes.begin(), kServerNotes.end(), name) == kServerNotes.end()) {
            described.headers.emplace_back(name, value);
        }
    }
    if (withBody) described.body = request.body;
    described.tls = options.certificates != nullptr;
    described.port = boundPort;
    described.connection = currentConnection ? currentConnection->id : 0;
    return described;
}

void LoopbackServer::Impl::record(const HttpRequest& request) {
    if (currentConnection) served(*currentConnection);
    std::lock_guard lock(mutex);
    if (currentConnection) currentConnection->serving = clearedFromLog + log.size();
    log.push_back(request);
}

void LoopbackServer::Impl::served(Connection& connection) {
    const auto number = std::exchange(connection.serving, std::nullopt);
    if (!number) return;
    std::lock_guard lock(mutex);
    answeredNow(*number);
}

void LoopbackServer::Impl::answeredNow(std::uint64_t number) {
    if (number >= clearedFromLog && number - clearedFromLog < log.size())
        log[number - clearedFromLog].answeredAt = log.size();
}

std::optional<Fault> LoopbackServer::Impl::takeFault(const std::string& method, const std::string& target) {
    const std::string path = pathOf(target);
    std::lock_guard lock(mutex);
    for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
        if ((!rule->method.empty() && rule->method != method) || !path.starts_with(rule->pathPrefix)) continue;
        Fault fault = rule->fault;
        if (rule->times > 0 && --rule->times == 0) rules.erase(rule);
        return fault;
    }
    return std::nullopt;
}

HttpResponse LoopbackServer::Impl::handle(const HttpRequest& request) {
    std::shared_ptr<const Handler> current;
    {
        std::lock_guard lock(mutex);
        current = handler;
    }
    HttpResponse response;
    if (current && *current) {
        (*current)(request, response);
    } else {
        response.status = 404;
    }
    return response;
}

void LoopbackServer::Impl::hold() {
    std::unique_lock lock(mutex);
    const auto generation = releases;
    ++stalled;
    changed.wait(lock, [&] { return stopping || releases != generation; });
    --stalled;
}

namespace {

// The socket of the request that the current worker serves, or -1.
int socketOf(const httplib::Request& request) {
    if (currentConnection && currentConnection->socket.descriptor >= 0) return currentConnection->socket.descriptor;
    return request.ssl ? SSL_get_fd(request.ssl) : -1;
}

}  // namespace

void LoopbackServer::Impl::closeUnanswered(const httplib::Request& request) {
    // What httplib writes after this fails, so not a byte of an answer leaves.
    if (const int socket = socketOf(request); socket >= 0) sockets::shutDown(socket);
}

void LoopbackServer::Impl::answer(const HttpResponse& given, httplib::Response& response,
                                  std::optional<std::size_t> cutAfter, const httplib::Request& request) {
    response.status = given.status;
    std::optional<std::string> contentType;
    bool closing = false;
    for (const auto& [name, value] : given.headers) {
        if (sameName(name, "Content-Length")) continue;  // httplib writes the true one
        if (sameName(name, "Content-Type")) {
            if (!contentType) contentType = value;
            continue;
        }
        if (sameName(name, "Connection") && sameName(value, "close")) closing = true;
        response.set_header(name, value);
    }
    if (given.body.empty()) {
        if (contentType) response.set_header("Content-Type", *contentType);
        if (cutAfter) {
            response.set_header("Connection", "close");
            closing = true;
        }
    }
    // httplib keeps the connection whatever the answer says; closeAfterAnswered() closes it.
    if (closing && currentConnection) currentConnection->closeAfterAnswer = true;
    if (given.body.empty()) return;

    const int socket = socketOf(request);
    // A body from a provider of known length is sent as it is: httplib compresses only plain bodies. Without a
    // type httplib would say text/plain anyway.
    auto body = std::make_shared<const std::string>(given.body);
    response.set_content_provider(
        body->size(), contentType.value_or("text/plain"),
        [body, cutAfter, socket](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (!cutAfter) return sink.write(body->data() + offset, length);
            const std::size_t sent = std::min(*cutAfter, body->size());
            if (sent > 0) sink.write(body->data(), sent);
            if (socket >= 0) sockets::shutDown(socket);
            return false;
        });
}

void LoopbackServer::Impl::closeAfterAnswered(const httplib::Request& request) {
    if (currentConnection) served(*currentConnection);
    if (!currentConnection || !std::exchange(currentConnection->closeAfterAnswer, false)) return;
    // A clean end for TLS: close_notify before the end of the stream. The SSL is this worker's, used by nobody
    // else meanwhile, and httplib's own shutdown of it later finds it done.
    if (request.ssl) SSL_shutdown(const_cast<SSL*>(request.ssl));
    if (const int socket = socketOf(request); socket >= 0) sockets::shutDown(socket);
}

int LoopbackServer::Impl::expectContinue(const httplib::Request& request, httplib::Response&) {
    if (!currentConnection) return 100;
    auto fault = takeFault(request.method, request.target);
    if (fault && fault->kind == Fault::Kind::Drop) {
        HttpRequest described = describe(request, false);
        described.fault = fault->kind;
        record(described);
        closeUnanswered(request);
        currentConnection->decided.reset();
        return 100;
    }
    currentConnection->decided = Connection::Decision{request.method, request.target, std::move(fault)};
    return 100;
}

void LoopbackServer::Impl::serve(const httplib::Request& request, httplib::Response& response) {
    // The handler decides about ranges; httplib would otherwise cut the answer to the Range header itself. The
    // request is httplib's own non-const object, lent to us as const.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (currentConnection) currentConnection->closeAfterAnswer = false;

    HttpRequest described = describe(request, true);
    std::optional<Connection::Decision> decided;
    if (currentConnection) decided = std::exchange(currentConnection->decided, std::nullopt);
    const bool decidedForThis = decided && decided->method == request.method && decided->target == request.target;
    const std::optional<Fault> fault = decidedForThis ? decided->fault : takeFault(request.method, request.target);
    if (fault) described.fault = fault->kind;
    // Only now: a test that sees the request in the log may add faults for the next ones without this one taking
    // them.
    record(described);

    if (!fault) return answer(handle(described), response, std::nullopt, request);
    switch (fault->kind) {
        case Fault::Kind::Respond:
            return answer(HttpResponse{fault->status, fault->headers, fault->body}, response, std::nullopt, request);
        case Fault::Kind::Stall:
            hold();
            return answer(handle(described), response, std::nullopt, request);
        case Fault::Kind::HoldAnswer: {
            const HttpResponse handled = handle(described);
            hold();
            return answer(handled, response, std::nullopt, request);
        }
        case Fault::Kind::Drop:
            return closeUnanswered(request);
        case Fault::Kind::DropAfterHandling:
            handle(described);
            return closeUnanswered(request);
        case Fault::Kind::CutBody:
            return answer(handle(described), response, fault->bytes, request);
    }
}

LoopbackServer::LoopbackServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::setHandler(Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(shared);
}

bool LoopbackServer::start() {
    return impl_->start();
}

void LoopbackServer::stop() {
    impl_->stop();
}

bool LoopbackServer::isRunning() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->listening && !impl_->stopping;
}

std::uint16_t LoopbackServer::port() const {
    return impl_->boundPort;
}

bool LoopbackServer::isTls() const {
    return impl_->options.certificates != nullptr;
}

void LoopbackServer::addFault(const std::string& method, const std::string& pathPrefix, Fault fault, int times) {
    if (times == 0) return;
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(Rule{method, pathPrefix, std::move(fault), times < 0 ? -1 : times});
}

void LoopbackServer::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
}

void LoopbackServer::releaseStalled() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
    impl_->changed.notify_all();
}

std::size_t LoopbackServer::stalledCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stalled;
}

std::vector<HttpRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->clearedFromLog += impl_->log.size();
    impl_->log.clear();
}

std::uint64_t LoopbackServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

bool LoopbackServer::waitUnlessStopping(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->stopping) return false;
            seen = impl_->notifications;
        }
        // Without the lock: `ready` may take the handler's own locks, which notifyHandlers() callers may hold.
        if (ready()) return true;
        std::unique_lock lock(impl_->mutex);
        const bool woken =
            impl_->changed.wait_until(lock, deadline, [&] { return impl_->stopping || impl_->notifications != seen; });
        if (impl_->stopping) return false;
        if (!woken) {
            lock.unlock();
            return ready();
        }
    }
}

void LoopbackServer::notifyHandlers() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->notifications;
    impl_->changed.notify_all();
}

}  // namespace devserver
