/*
 * Supplies the two Base64 variants with their alphabets and with decode tables inverted from these
 * at compile time, so that an alphabet and its table agree. The variants differ in the characters
 * for 62 and 63.
 */
#include "runtime/Encoding.h"

namespace zyn {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// In the standard table 'A' becomes 0 and '/' 63; other characters keep kNotInAlphabet.
constexpr Encoding::DecodeTable invert(std::string_view alphabet) {
    Encoding::DecodeTable table{};
    table.fill(Encoding::kNotInAlphabet);
    for (std::uint8_t value = 0; value < alphabet.size(); ++value) {
        table[static_cast<unsigned char>(alphabet[value])] = value;
    }
    // Padding gets the same value as 'A', so the table alone cannot tell them apart.
    table['='] = 0;
    return table;
}

constexpr Encoding::DecodeTable kStandardTable = invert(kStandard);
constexpr Encoding::DecodeTable kUrlTable = invert(kUrl);

}  // namespace

const Base64Encoding Base64Encoding::instance;
const Base64urlEncoding Base64urlEncoding::instance;

std::string_view Base64Encoding::alphabet() const {
    return kStandard;
}

const Encoding::DecodeTable& Base64Encoding::decodeTable() const {
    return kStandardTable;
}

std::string_view Base64urlEncoding::alphabet() const {
    return kUrl;
}

const Encoding::DecodeTable& Base64urlEncoding::decodeTable() const {
    return kUrlTable;
}

}  // namespace zyn
