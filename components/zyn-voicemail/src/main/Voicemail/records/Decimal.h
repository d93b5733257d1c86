#pragma once

#include <concepts>
#include <limits>
#include <string_view>

namespace zyn {

// Reads a number the way the server's texts are read everywhere: leading white space skipped, an optional sign,
// then the digits up to the first other character; 0 when there are none. A value beyond the range of T gives the
// nearest value of T.
template <std::signed_integral T>
constexpr T readDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // Gathered as a negative number, whose range reaches one further than the positive one.
    T value = 0;
    constexpr T lowest = std::numeric_limits<T>::min();
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const T digit = static_cast<T>(text[at] - '0');
        if (value < (lowest + digit) / 10) {
            value = lowest;
            break;
        }
        value = static_cast<T>(value * 10 - digit);
    }
    if (negative) return value;
    return value == lowest ? std::numeric_limits<T>::max() : static_cast<T>(-value);
}

}  // namespace zyn
