/*
 * Splits and lower-cases text byte by byte, and wipes secrets with OpenSSL's cleansing call.
 */
#include "runtime/StringUtils.h"

#include <openssl/crypto.h>

namespace zyn {

std::vector<std::string> split(const std::string& text, const std::string& delimiter) {
    if (delimiter.empty()) return {text};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // With "," the text "a,,b" gives "a", "" and "b"; the rest after the last match is added
    // below, even when empty.
    for (std::size_t end; (end = text.find(delimiter, start)) != std::string::npos; start = end + delimiter.size()) {
        pieces.push_back(text.substr(start, end - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string toLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void secureZero(void* bytes, std::size_t count) {
    if (bytes) OPENSSL_cleanse(bytes, count);
}

void secureClear(std::string& text) {
    // Must precede clear(), after which size() is 0 and nothing would be wiped.
    secureZero(text.data(), text.size());
    text.clear();
}

}  // namespace zyn
