#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyn::ip {

// An IPv4 or IPv6 address as text, without brackets. Empty when unknown.
class IpAddress {
public:
    IpAddress() = default;
    explicit IpAddress(std::string address);

    const std::string& getAddress() const { return address_; }
    bool isEmpty() const { return address_.empty(); }
    bool isIpv4Address() const;
    bool isIpv6Address() const;

private:
    std::string address_;
};

struct IpUtils {
    static bool isIpv4Address(const std::string& text);
    // A bare IPv6 literal ("::1"), not one in brackets.
    static bool isIpv6Address(const std::string& text);
};

enum class IpFamilyPreference : std::int32_t {
    Ipv4 = 0,
    Ipv6 = 1,
    SystemOrder = 2,
};

// What a connection to a host would use: the address it reaches and the local address it leaves from.
struct ConnectionInformationResult {
    static constexpr std::int32_t kSuccess = 0;
    static constexpr std::int32_t kResolveFailed = 1;
    static constexpr std::int32_t kUnreachable = 2;

    std::int32_t status = kResolveFailed;
    IpAddress localAddress;
    IpAddress destinationAddress;
    // The address the caller asked for: the destination.
    const IpAddress& getAddress() const { return destinationAddress; }
};

// Answers which addresses a connection to a host would use, honouring the host's name and port mapping.
// Safe to call from any thread; it blocks while the name is resolved.
class ConnectionInformation {
public:
    // Empty only when the system cannot answer such questions at all.
    static std::shared_ptr<ConnectionInformation> buildConnectionInformation();

    // `host` is a name or an address (IPv6 with or without brackets). Resolution gives up after
    // `timeoutSeconds` (0: when the system does). With `anyFamily` false only the preferred family counts (the system's
    // first answer for SystemOrder); with true any family that is reachable will do. No packet is sent: the local
    // address is the one the system's routing picks for the destination.
    ConnectionInformationResult getConnectionInformationForHost(const std::string& host, std::uint16_t port,
                                                                std::uint32_t timeoutSeconds, bool anyFamily,
                                                                IpFamilyPreference preference);
};

}  // namespace zyn::ip
