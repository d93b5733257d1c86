#include "coreutils/StringConversions.h"

#include <bit>
#include <charconv>

#include "runtime/StringUtils.h"

namespace QorCoreUtils {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// By the number of continuation bytes.
constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
constexpr unsigned char kLeadMark[] = {0, 0xC0, 0xE0, 0xF0};

bool isCharacter(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Takes one character off the front of a text that is not empty.
char32_t takeCharacter(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    const int following = std::countl_one(lead) - 1;
    if (following < 0) return lead;
    if (following == 0 || following > 3) return kReplacement;
    char32_t c = lead & (0x3F >> following);
    for (int i = 0; i < following; ++i) {
        if (text.empty() || (text.front() & 0xC0) != 0x80) return kReplacement;
        c = c << 6 | (text.front() & 0x3F);
        text.remove_prefix(1);
    }
    return c >= kSmallest[following] && isCharacter(c) ? c : kReplacement;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    text = text.substr(0, text.find_last_not_of(kBlanks) + 1);
    return text.empty() ? text : text.substr(text.find_first_not_of(kBlanks));
}

}  // namespace

std::wstring toWideString(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    while (!text.empty()) wide += static_cast<wchar_t>(takeCharacter(text));
    return wide;
}

std::string toString(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t unit : text) {
        const char32_t c = isCharacter(unit) ? unit : kReplacement;
        int following = 3;
        while (c < kSmallest[following]) --following;
        bytes += static_cast<char>(kLeadMark[following] | c >> 6 * following);
        while (following-- > 0) bytes += static_cast<char>(0x80 | (c >> 6 * following & 0x3F));
    }
    return bytes;
}

std::int32_t toInt(std::string_view text, std::int32_t fallback) {
    text = trimmed(text);
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

bool toBool(std::string_view text) {
    const std::string word = zyn::toLower(std::string(trimmed(text)));
    return word == "true" || word == "yes" || word == "on" || word == "1";
}

bool caseInsensitiveStringEquals(std::string_view a, std::string_view b) {
    return zyn::toLower(std::string(a)) == zyn::toLower(std::string(b));
}

}  // namespace QorCoreUtils
