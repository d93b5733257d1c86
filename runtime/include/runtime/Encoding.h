/*
 * Gives code that handles Base64 one interface to an alphabet, its decode table and its padding,
 * with a standard and a URL-safe implementation behind it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zyn {

// Describes one Base64 alphabet.
class Encoding {
public:
    using DecodeTable = std::array<std::uint8_t, 256>;
    // Cannot be mistaken for a decoded value, as six bits reach only 63.
    static constexpr std::uint8_t kNotInAlphabet = 0xFF;

    virtual ~Encoding() = default;
    virtual std::string_view alphabet() const = 0;
    // From a byte to its six bits; the pad character gives 0.
    virtual const DecodeTable& decodeTable() const = 0;
    virtual std::string_view padText() const = 0;
    // The decode table gives 0 for this character and for the alphabet's first one alike, so only
    // a comparison with it tells padding from data.
    virtual char padCharacter() const = 0;
    virtual bool isUrlSafe() const = 0;
};

class Base64Encoding : public Encoding {
public:
    static const Base64Encoding instance;

    std::string_view alphabet() const override;
    const DecodeTable& decodeTable() const override;
    std::string_view padText() const override { return "="; }
    char padCharacter() const override { return '='; }
    bool isUrlSafe() const override { return false; }
};

class Base64urlEncoding : public Encoding {
public:
    static const Base64urlEncoding instance;

    std::string_view alphabet() const override;
    const DecodeTable& decodeTable() const override;
    // The percent-escaped '=', three characters long, whereas padCharacter() stays the single '='.
    std::string_view padText() const override { return "%3D"; }
    char padCharacter() const override { return '='; }
    bool isUrlSafe() const override { return true; }
};

}  // namespace zyn
