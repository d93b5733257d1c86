#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "Exchange.h"
#include "logging/Log.h"
#include "netutils/Http.h"
#include "runtime/Clock.h"

namespace zyn::http {
namespace {

ZynLoggerHandle logger() {
    static const ZynLoggerHandle handle = ZynLogger_getLogger("netutils");
    return handle;
}

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Whether the server took the cookie back: Max-Age of zero or less, or an Expires date that has passed.
bool isExpired(const common::Cookie& cookie) {
    std::string_view rest = cookie.getRawFormat();
    rest.remove_prefix(std::min(rest.find(';'), rest.size()));
    std::string_view expires;
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::string_view attribute = rest.substr(0, rest.find(';'));
        rest.remove_prefix(attribute.size());
        const auto equals = attribute.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = trimmed(attribute.substr(0, equals));
        const std::string value(trimmed(attribute.substr(equals + 1)));
        if (name.size() == 7 && strncasecmp(name.data(), "Max-Age", 7) == 0) {
            // A readable Max-Age wins over Expires.
            char* end = nullptr;
            const long long seconds = std::strtoll(value.c_str(), &end, 10);
            if (!value.empty() && *end == '\0') return seconds <= 0;
        }
        if (name.size() == 7 && strncasecmp(name.data(), "Expires", 7) == 0) expires = attribute.substr(equals + 1);
    }
    if (expires.empty()) return false;
    const time_t when = curl_getdate(std::string(trimmed(expires)).c_str(), nullptr);
    return when != -1 && std::chrono::system_clock::from_time_t(when) <= Clock::now();
}

// Whether a cookie set for `cookiePath` goes with a request for `path`.
bool pathMatches(const std::string& cookiePath, const std::string& path) {
    if (!path.starts_with(cookiePath)) return false;
    return path.size() == cookiePath.size() || cookiePath.ends_with('/') || path[cookiePath.size()] == '/';
}

void notify(const std::shared_ptr<Request>& request, HttpClientResult result, const Response& response) {
    const std::shared_ptr<HttpClientListener> listener = request->getListener();
    if (!listener) return;
    if (result == HttpClientResult::Success) {
        listener->onComplete(request, response);
    } else {
        listener->onError(request, result);
    }
}

}  // namespace

BasicHttpClient::BasicHttpClient() = default;
BasicHttpClient::~BasicHttpClient() = default;

void BasicHttpClient::setEdgePolicy(common::Policy policy) {
    // There is no edge route: requests always go by name, so the policy is only remembered.
    policy_ = policy;
}

HttpClientResult BasicHttpClient::execute(const std::shared_ptr<Request>& request, Response& response) {
    if (!request) return HttpClientResult::InvalidRequest;
    Response answer;
    const HttpClientResult result = run(request, answer, nullptr);
    if (result == HttpClientResult::Success) response = std::move(answer);
    notify(request, result, response);
    return result;
}

void BasicHttpClient::uploadFile(const std::shared_ptr<Request>& request, std::uint32_t* handle,
                                 const std::string& path) {
    static std::atomic<std::uint32_t> lastHandle = 0;
    if (handle) *handle = ++lastHandle;
    if (!request) return;
    Response answer;
    const HttpClientResult result = run(request, answer, &path);
    notify(request, result, answer);
}

HttpClientResult BasicHttpClient::run(const std::shared_ptr<Request>& request, Response& response,
                                      const std::string* uploadPath) {
    if (request->isCancelled()) {
        ZYN_LOG_INFO(logger(), "the request was cancelled before it started");
        return HttpClientResult::Cancelled;
    }
    Exchange exchange(*request, uploadPath);
    if (const HttpClientResult result = exchange.prepare(); result != HttpClientResult::Success) return result;
    const Target& target = exchange.target();
    const HttpRequestOptions& options = request->getOptions();

    // One cookie of each name: the remembered ones, then the request's own, which win.
    std::vector<std::pair<std::string, std::string>> chosen;
    const auto choose = [&](const common::Cookie& cookie) {
        for (auto& [name, value] : chosen) {
            if (name == cookie.getName()) {
                value = cookie.getValue();
                return;
            }
        }
        chosen.emplace_back(cookie.getName(), cookie.getValue());
    };
    if (const auto remembered = receivedCookies_.find(target.host); remembered != receivedCookies_.end()) {
        for (const auto& [name, cookie] : remembered->second) {
            if (pathMatches(cookie.getPath(), target.path)) choose(cookie);
        }
    }
    if (options.useCookies) {
        for (const auto& cookie : options.cookies) {
            if (!cookie.isEmpty()) choose(cookie);
        }
    }
    std::string cookies;
    for (const auto& [name, value] : chosen) {
        if (!fitsInHeader(name) || !fitsInHeader(value)) {
            ZYN_LOG_WARNING(logger(), "a cookie cannot be sent as it is");
            return HttpClientResult::InvalidRequest;
        }
        cookies.append(cookies.empty() ? "" : "; ").append(name).append("=").append(value);
    }

    const HttpClientResult result = exchange.perform(cookies, response);
    if (result == HttpClientResult::Success) {
        auto& jar = receivedCookies_[target.host];
        for (const auto& cookie : response.getCookies()) {
            if (isExpired(cookie)) {
                jar.erase(cookie.getName());
            } else {
                jar.insert_or_assign(cookie.getName(), cookie);
            }
        }
    }
    return result;
}

}  // namespace zyn::http
