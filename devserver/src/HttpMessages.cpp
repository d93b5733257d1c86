/*
 * Looks up headers and query parameters in a request, fills a response and builds the faults that
 * a server worker later carries out. Lookups scan in order and copy out the first match, or an
 * empty string. Building a fault has no effect until a rule holding it matches a request.
 */
#include <strings.h>

#include <string_view>
#include <utility>
#include <vector>

#include "devserver/LoopbackServer.h"

namespace devserver {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The sizes must match first: views need not end in a null, and the compare reads only that
    // many bytes.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Form encoding: "+" is a space, "%XX" a byte; a stray "%" stays as it is.
std::string decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "%4a" gives 4 * 16 + 10 = 74, "J". Output is not decoded again, so "%2541" ends as
            // "%41".
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

// Tells a header sent with an empty value from a missing one, which header() cannot.
bool HttpRequest::hasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (sameName(header.first, name)) return true;
    }
    return false;
}

std::string HttpRequest::parameter(const std::string& name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the loop would never finish.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto equals = pair.find('=');
        // Decoded only after splitting, so "%26" or "%3D" inside a name or value does not act as a
        // separator.
        if (decode(pair.substr(0, equals)) != name) continue;
        return equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
    }
    return {};
}

void HttpResponse::set(int newStatus, std::string newBody, const std::string& contentType) {
    status = newStatus;
    body = std::move(newBody);
    std::erase_if(headers, [](const auto& header) { return sameName(header.first, "Content-Type"); });
    headers.emplace_back("Content-Type", contentType);
}

Fault Fault::respond(int status, std::string body, Headers headers) {
    Fault fault;
    fault.kind = Kind::Respond;
    fault.status = status;
    fault.body = std::move(body);
    fault.headers = std::move(headers);
    return fault;
}

// Held before the handler runs; holdAnswer() holds after it.
Fault Fault::stall() {
    Fault fault;
    fault.kind = Kind::Stall;
    return fault;
}

Fault Fault::holdAnswer() {
    Fault fault;
    fault.kind = Kind::HoldAnswer;
    return fault;
}

Fault Fault::drop() {
    Fault fault;
    fault.kind = Kind::Drop;
    return fault;
}

Fault Fault::dropAfterHandling() {
    Fault fault;
    fault.kind = Kind::DropAfterHandling;
    return fault;
}

// A count beyond the body's size sends the whole body, and the connection still closes.
Fault Fault::cutBody(std::size_t bytes) {
    Fault fault;
    fault.kind = Kind::CutBody;
    fault.bytes = bytes;
    return fault;
}

}  // namespace devserver
