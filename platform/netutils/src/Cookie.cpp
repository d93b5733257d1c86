/*
 * Splits the raw text at each ';' in a single pass: the first piece gives name and value, later
 * ones can set path or domain, and other attributes are skipped.
 */
#include "netutils/Cookie.h"

#include <strings.h>
#include <string_view>

namespace zyn::common {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    // Views need not end in a null, so the equal size also bounds the comparison.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Cookie::Cookie(const std::string& raw) : raw_(raw), path_("/") {
    std::string_view rest = raw_;
    bool first = true;
    while (!rest.empty() || first) {
        const auto end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        // Only the first '=' splits: "id=a=b" gives the value "a=b".
        const auto equals = piece.find('=');
        const std::string_view key = trimmed(piece.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : trimmed(piece.substr(equals + 1));
        if (first) {
            first = false;
            // Leaves the name empty, so isEmpty holds, though the raw text and the path "/" stay
            // set.
            if (equals == std::string_view::npos || key.empty()) return;
            name_ = key;
            value_ = value;
        } else if (sameName(key, "Path") && !value.empty()) {
            // The last non-empty Path wins; an empty one changes nothing.
            path_ = value;
        } else if (sameName(key, "Domain")) {
            domain_ = value;
        }
    }
}

}  // namespace zyn::common
