#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// What NetControl has set for the process, as one exchange or one address question reads it.
namespace zyn::netutils {

struct NetSettings {
    // Empty: the system's authorities.
    std::string caFile;
    // By lower-case name.
    std::map<std::string, std::string> hosts;
    std::map<std::uint16_t, std::uint16_t> ports;
    std::size_t largestResponse = 0;

    // Where a connection to `host` (no brackets) really goes: a mapped name takes its address, a mapped port its
    // replacement.
    std::string mappedHost(const std::string& host) const;
    std::uint16_t mappedPort(std::uint16_t port) const;
};

// A copy of the settings now in force.
NetSettings currentNetSettings();

// Closes every cached connection; an exchange under way closes its own when it ends. In CurlPool.cpp.
void closeCachedConnections();

}  // namespace zyn::netutils
