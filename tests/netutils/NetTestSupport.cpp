#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netutils/NetControl.h"

namespace nettest {
namespace {

std::uint16_t boundLoopbackPort(int descriptor) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    socklen_t length = sizeof address;
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

Outcome execute(const std::shared_ptr<zyn::http::Request>& request) {
    Outcome outcome;
    const auto client = zyn::netutils::NetUtilsFactory().createBasicHttpClient();
    outcome.result = client->execute(request, outcome.response);
    return outcome;
}

RefusedPort::RefusedPort() : descriptor_(socket(AF_INET, SOCK_STREAM, 0)), port_(boundLoopbackPort(descriptor_)) {}

RefusedPort::~RefusedPort() {
    close(descriptor_);
}

SilentPort::SilentPort() : descriptor_(socket(AF_INET, SOCK_STREAM, 0)), port_(boundLoopbackPort(descriptor_)) {
    listen(descriptor_, 16);
}

SilentPort::~SilentPort() {
    close(descriptor_);
}

void ServerTest::TearDown() {
    if (server_) server_->stop();
    zyn::netutils::NetControl::reset();
}

std::shared_ptr<const devserver::Certificates> ServerTest::certificatesFor(const std::vector<std::string>& names,
                                                                           const std::vector<std::string>& addresses) {
    return devserver::Certificates::generate(names, addresses);
}

void ServerTest::trust(const devserver::Certificates& certificates) {
    zyn::netutils::NetControl::setCaFile(certificates.writeCaFile(directory_.path()));
}

devserver::LoopbackServer& ServerTest::startServer(bool tls,
                                                   std::shared_ptr<const devserver::Certificates> certificates,
                                                   std::size_t threads) {
    devserver::LoopbackServer::Options options;
    if (tls) {
        options.certificates = certificates ? certificates : certificatesFor({"vm.test"}, {});
        trust(*options.certificates);
        zyn::netutils::NetControl::mapHost("vm.test", "127.0.0.1");
    }
    options.threads = threads;
    server_ = std::make_unique<devserver::LoopbackServer>(options);
    EXPECT_TRUE(server_->start());
    return *server_;
}

std::string ServerTest::base() const {
    const std::string port = std::to_string(server_->port());
    return server_->isTls() ? "https://vm.test:" + port : "http://127.0.0.1:" + port;
}

}  // namespace nettest
