#include "netutils/Ip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "NetSettings.h"
#include "logging/Log.h"
#include "runtime/CHandle.h"
#include "runtime/Thread.h"

namespace zyn::ip {
namespace {

ZynLoggerHandle logger() {
    static const ZynLoggerHandle handle = ZynLogger_getLogger("netutils");
    return handle;
}

using AddressList = CHandle<addrinfo, freeaddrinfo>;

// One name resolution on a thread of its own, so that the caller can give up on it. The thread owns the lookup
// and lets it go when getaddrinfo returns, however long after the caller stopped waiting.
class Lookup : public Runnable, public std::enable_shared_from_this<Lookup> {
public:
    Lookup(std::string host, std::string service) : host_(std::move(host)), service_(std::move(service)) {}

    // Empty when the name did not resolve in time. No patience: as long as the system takes.
    static AddressList resolve(const std::string& host, const std::string& service, std::chrono::seconds patience) {
        if (IpUtils::isIpv4Address(host) || IpUtils::isIpv6Address(host)) return resolveNow(host, service, true);
        auto lookup = std::make_shared<Lookup>(host, service);
        lookup->self_ = lookup;
        Thread thread("net-resolve");
        if (thread.start(lookup.get()) != 0) {
            lookup->self_.reset();
            return {};
        }
        std::unique_lock lock(lookup->mutex_);
        const auto done = [&] { return lookup->done_; };
        if (patience.count() == 0) {
            lookup->ended_.wait(lock, done);
        } else if (!lookup->ended_.wait_for(lock, patience, done)) {
            ZYN_LOG_WARNING(logger(), "name resolution gave up after " << patience.count() << " s");
            return {};
        }
        lock.unlock();
        thread.join();
        return std::move(lookup->result_);
    }

    void run() override {
        AddressList found = resolveNow(host_, service_, false);
        // The last reference may be this thread's; it goes when run returns.
        const auto keep = std::move(self_);
        std::lock_guard lock(mutex_);
        result_ = std::move(found);
        done_ = true;
        ended_.notify_all();
    }

private:
    // Loopback-only machines have no "configured" address, so AI_ADDRCONFIG is not asked for.
    static AddressList resolveNow(const std::string& host, const std::string& service, bool numeric) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return {};
        return AddressList(found);
    }

    const std::string host_;
    const std::string service_;
    std::shared_ptr<Lookup> self_;  // the running thread's reference

    std::mutex mutex_;  // guards done_ and result_
    std::condition_variable ended_;
    bool done_ = false;
    AddressList result_;
};

std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// The local address that routing picks for `destination`: a UDP socket is connected, which sends nothing.
std::optional<std::string> localAddressFor(const addrinfo& destination) {
    const int descriptor = socket(destination.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> local;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (connect(descriptor, destination.ai_addr, destination.ai_addrlen) == 0 &&
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        local = addressText(reinterpret_cast<const sockaddr*>(&bound));
    }
    close(descriptor);
    return local;
}

std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

IpAddress::IpAddress(std::string address) : address_(std::move(address)) {}

bool IpAddress::isIpv4Address() const {
    return IpUtils::isIpv4Address(address_);
}

bool IpAddress::isIpv6Address() const {
    return IpUtils::isIpv6Address(address_);
}

bool IpUtils::isIpv4Address(const std::string& text) {
    in_addr ignored{};
    return inet_pton(AF_INET, text.c_str(), &ignored) == 1;
}

bool IpUtils::isIpv6Address(const std::string& text) {
    in6_addr ignored{};
    return inet_pton(AF_INET6, text.c_str(), &ignored) == 1;
}

std::shared_ptr<ConnectionInformation> ConnectionInformation::buildConnectionInformation() {
    return std::make_shared<ConnectionInformation>();
}

ConnectionInformationResult ConnectionInformation::getConnectionInformationForHost(const std::string& host,
                                                                                   std::uint16_t port,
                                                                                   std::uint32_t timeoutSeconds,
                                                                                   bool anyFamily,
                                                                                   IpFamilyPreference preference) {
    const netutils::NetSettings settings = netutils::currentNetSettings();
    const std::string target = withoutBrackets(settings.mappedHost(withoutBrackets(host)));
    const std::string service = std::to_string(settings.mappedPort(port));

    ConnectionInformationResult result;
    const AddressList found = Lookup::resolve(target, service, std::chrono::seconds(timeoutSeconds));
    if (!found) return result;

    // The candidates in the order they are tried.
    std::vector<const addrinfo*> candidates;
    const auto take = [&](int family) {
        for (const addrinfo* entry = found.get(); entry; entry = entry->ai_next) {
            if (entry->ai_family == family) candidates.push_back(entry);
        }
    };
    const int systemFirst = found->ai_family;
    const int preferred = preference == IpFamilyPreference::Ipv4   ? AF_INET
                          : preference == IpFamilyPreference::Ipv6 ? AF_INET6
                                                                   : systemFirst;
    take(preferred);
    if (anyFamily) take(preferred == AF_INET ? AF_INET6 : AF_INET);
    if (candidates.empty()) {
        ZYN_LOG_INFO(logger(), "the host has no address of the family asked for");
        return result;
    }

    result.status = ConnectionInformationResult::kUnreachable;
    for (const addrinfo* candidate : candidates) {
        if (auto local = localAddressFor(*candidate)) {
            result.status = ConnectionInformationResult::kSuccess;
            result.localAddress = IpAddress(std::move(*local));
            result.destinationAddress = IpAddress(addressText(candidate->ai_addr));
            return result;
        }
    }
    ZYN_LOG_WARNING(logger(), "no route to any address of the host");
    return result;
}

}  // namespace zyn::ip
