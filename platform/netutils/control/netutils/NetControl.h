#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn::netutils {

// What a host sets for every exchange of the process: trust and where names and ports really lead. Safe to call
// from any thread; an exchange that has started keeps what it began with.
struct NetControl {
    // PEM file of the authorities to trust instead of the system's; empty goes back to the system's.
    static void setCaFile(const std::string& path);
    // Connections to `name` go to `address` instead; the certificate is still checked against `name`.
    static void mapHost(const std::string& name, const std::string& address);
    // Connections to port `from` of any host go to port `to` of that host.
    static void mapPort(std::uint16_t from, std::uint16_t to);
    // Answers longer than this are refused as ResponseTooLarge; 0 goes back to http::kLargestResponse. For tests
    // that should not move a quarter of a gigabyte.
    static void setLargestResponse(std::size_t bytes);
    // Closes the connections kept for later exchanges; exchanges under way keep theirs.
    static void closeIdleConnections();
    // Forgets the CA file, every mapping and the answer limit, and closes the cached connections.
    static void reset();
};

}  // namespace zyn::netutils
