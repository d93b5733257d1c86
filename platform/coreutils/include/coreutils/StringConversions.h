#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QorCoreUtils {

// Byte texts are UTF-8. What is not valid becomes U+FFFD.
std::wstring toWideString(std::string_view text);
std::string toString(std::wstring_view text);

// `fallback` unless the whole text, blanks around it aside, is a decimal number that fits.
std::int32_t toInt(std::string_view text, std::int32_t fallback);
// True for "true", "yes", "on" and "1", in any letter case.
bool toBool(std::string_view text);

// Ignores the case of "A" to "Z".
bool caseInsensitiveStringEquals(std::string_view a, std::string_view b);

}  // namespace QorCoreUtils
