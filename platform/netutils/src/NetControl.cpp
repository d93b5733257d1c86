#include "netutils/NetControl.h"

#include <algorithm>
#include <cctype>

#include "NetSettings.h"
#include "logging/Log.h"
#include "netutils/Http.h"
#include "runtime/Guarded.h"
#include "runtime/NeverDestroyed.h"

namespace zyn::netutils {
namespace {

NetSettings defaultSettings() {
    NetSettings settings;
    settings.largestResponse = http::kLargestResponse;
    return settings;
}

Guarded<NetSettings>& settings() {
    static NeverDestroyed<Guarded<NetSettings>> instance(defaultSettings());
    return *instance;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

ZynLoggerHandle logger() {
    static const ZynLoggerHandle handle = ZynLogger_getLogger("netutils");
    return handle;
}

}  // namespace

std::string NetSettings::mappedHost(const std::string& host) const {
    const auto found = hosts.find(lowerCase(host));
    return found == hosts.end() ? host : found->second;
}

std::uint16_t NetSettings::mappedPort(std::uint16_t port) const {
    const auto found = ports.find(port);
    return found == ports.end() ? port : found->second;
}

NetSettings currentNetSettings() {
    return settings().get();
}

void NetControl::setCaFile(const std::string& path) {
    settings().with([&](NetSettings& value) { value.caFile = path; });
    ZYN_LOG_INFO(logger(), (path.empty() ? "trusting the system's authorities" : "trusting the authorities of a file"));
}

void NetControl::mapHost(const std::string& name, const std::string& address) {
    settings().with([&](NetSettings& value) { value.hosts[lowerCase(name)] = address; });
}

void NetControl::mapPort(std::uint16_t from, std::uint16_t to) {
    settings().with([&](NetSettings& value) { value.ports[from] = to; });
}

void NetControl::setLargestResponse(std::size_t bytes) {
    settings().with([&](NetSettings& value) { value.largestResponse = bytes ? bytes : http::kLargestResponse; });
}

void NetControl::closeIdleConnections() {
    closeCachedConnections();
}

void NetControl::reset() {
    settings().set(defaultSettings());
    closeCachedConnections();
}

}  // namespace zyn::netutils
