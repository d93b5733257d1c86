/*
 * Checks the small value types and helpers of the runtime: error descriptions, byte buffers that
 * borrow or copy, splitting and lower-casing, wiping of memory, the two Base64 alphabets and the
 * FIPS switch. Most tests compare a result with a fixed expectation, and the wiping tests look at
 * the memory itself. The FIPS test changes a setting that outlives it and therefore puts it back
 * at the end.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/Data.h"
#include "runtime/Encoding.h"
#include "runtime/Error.h"
#include "runtime/Fips.h"
#include "runtime/FipsControl.h"
#include "runtime/StringUtils.h"

namespace {

struct DescriptionCase {
    const char* name;
    const char* domain;
    int code;
    const char* description;
    const char* expected;
};

void PrintTo(const DescriptionCase& row, std::ostream* out) {
    *out << row.name;
}

class ErrorDescription : public testing::TestWithParam<DescriptionCase> {};

TEST_P(ErrorDescription, NamesDomainAndCodeWhenGivenNone) {
    const auto& row = GetParam();
    const zyn::Error error(row.domain, row.code, row.description);
    EXPECT_EQ(error.getDescription(), row.expected);
    // Asked twice on purpose: a description made up from domain and code must read the same on the
    // second call.
    EXPECT_EQ(error.getDescription(), row.expected);
    EXPECT_EQ(error.getDomain(), row.domain);
    EXPECT_EQ(error.getCode(), row.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorDescription,
    testing::Values(DescriptionCase{"Empty", "http.ErrorDomain", 401, "", "Domain: http.ErrorDomain Code: 401"},
                    DescriptionCase{"NegativeCode", "vmrest.ErrorDomain", -7, "",
                                    "Domain: vmrest.ErrorDomain Code: -7"},
                    DescriptionCase{"Given", "vmrest.ErrorDomain", 15, "voicemail in terminate error",
                                    "voicemail in terminate error"}),
    [](const auto& info) { return info.param.name; });

TEST(Data, BorrowsOrCopiesTheCallersBytes) {
    char bytes[] = "abcdef";
    const zyn::Data borrowed(bytes, 6, false);
    const zyn::Data copied(bytes, 6, true);
    // Changing the array after both objects exist tells them apart: the borrowed view shows the X,
    // the copy still starts with a.
    bytes[0] = 'X';

    EXPECT_EQ(borrowed.getBytes(), bytes);
    EXPECT_EQ(borrowed.view(), "Xbcdef");
    EXPECT_NE(copied.getBytes(), bytes);
    EXPECT_EQ(copied.view(), "abcdef");
    EXPECT_EQ(copied.getSize(), 6u);
}

TEST(Data, DestroyingABorrowedBufferLeavesTheBytesAlone) {
    // The vector goes on owning this storage. A Data that freed or wiped borrowed bytes on
    // destruction would damage it.
    std::vector<char> bytes(100, 'q');
    { const zyn::Data borrowed(bytes.data(), static_cast<std::uint32_t>(bytes.size()), false); }
    EXPECT_EQ(bytes, std::vector<char>(100, 'q'));
}

TEST(Data, HoldsZeroBytes) {
    const char byte = 'z';
    for (const bool copy : {false, true}) {
        const zyn::Data empty(&byte, 0, copy);
        EXPECT_EQ(empty.getSize(), 0u);
        EXPECT_TRUE(empty.view().empty());
    }
    // A null pointer is accepted when the size is 0, even if a copy is asked for.
    EXPECT_EQ(zyn::Data(nullptr, 0, true).getSize(), 0u);
}

TEST(Data, TakesAStringOver) {
    // A thousand characters do not fit a string's internal buffer, so the text lives on the heap
    // when it is moved.
    std::string text(1000, 'b');
    const zyn::Data data(std::move(text));
    EXPECT_EQ(data.getSize(), 1000u);
    EXPECT_EQ(data.view(), std::string(1000, 'b'));
}

struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiter;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& row, std::ostream* out) {
    *out << row.name;
}

class Split : public testing::TestWithParam<SplitCase> {};

// The text is read from left to right, and n matches give n + 1 pieces, empty ones included. That
// is why an empty text gives one empty piece. In "aaa" with "aa" the match at 0 yields "", the
// search goes on at 2, and "a" is left. An empty delimiter matches nowhere and returns the text
// whole.
TEST_P(Split, KeepsEveryPieceBetweenDelimiters) {
    EXPECT_EQ(zyn::split(GetParam().text, GetParam().delimiter), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Cases, Split,
                         testing::Values(SplitCase{"TrailingDelimiter", "a,b,", ",", {"a", "b", ""}},
                                         SplitCase{"NoDelimiter", "abc", ",", {"abc"}},
                                         SplitCase{"EmptyText", "", ",", {""}},
                                         SplitCase{"AdjacentDelimiters", ",a,,b", ",", {"", "a", "", "b"}},
                                         SplitCase{"LongDelimiterMatchedWhole", "a::b:c::", "::", {"a", "b:c", ""}},
                                         SplitCase{"OverlappingDelimiter", "aaa", "aa", {"", "a"}},
                                         SplitCase{"EmptyDelimiter", "a,b", "", {"a,b"}}),
                         [](const auto& info) { return info.param.name; });

TEST(ToLower, ChangesOnlyCapitalLetters) {
    EXPECT_EQ(zyn::toLower("MixedCase123"), "mixedcase123");
    // The two high bytes are capital letters in Latin-1 and must stay as they are. The characters
    // @ and [ stand right before A and right after Z, and ` and { do the same for the small
    // letters, so a range that is off by one shows up here.
    EXPECT_EQ(zyn::toLower("\xC4\xD6 @[`{Z"), "\xC4\xD6 @[`{z");
}

TEST(SecureClear, ZeroesTheTextAndEmptiesIt) {
    std::string secret(100, 's');
    // Taken before the call, so that the old storage can be looked at after the string has become
    // empty.
    const char* const storage = secret.data();
    const auto capacity = secret.capacity();

    zyn::secureClear(secret);

    EXPECT_TRUE(secret.empty());
    // These two are ASSERTs because the next line reads through the old pointer, which is valid
    // only while the string still has the same storage.
    ASSERT_EQ(secret.data(), storage);
    ASSERT_EQ(secret.capacity(), capacity);
    EXPECT_EQ(std::string(storage, 100), std::string(100, '\0'));
}

TEST(SecureZero, ZeroesExactlyTheGivenBytes) {
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts at the second byte and covers six, so 2 to 7 are cleared. The 1 and the 8 at the ends
    // would reveal a write outside the range.
    zyn::secureZero(bytes + 1, 6);
    const unsigned char expected[8] = {1, 0, 0, 0, 0, 0, 0, 8};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    // A null pointer with length 0 has to be accepted.
    zyn::secureZero(nullptr, 0);
}

struct EncodingCase {
    const char* name;
    const zyn::Encoding* encoding;
    std::string_view alphabet;
    std::string_view padText;
    bool urlSafe;
    char foreign;  // in the other alphabet only
};

void PrintTo(const EncodingCase& row, std::ostream* out) {
    *out << row.name;
}

class Base64Alphabet : public testing::TestWithParam<EncodingCase> {};

TEST_P(Base64Alphabet, DecodesEachOfItsCharactersToItsPlace) {
    const auto& row = GetParam();
    const auto& table = row.encoding->decodeTable();
    ASSERT_EQ(row.encoding->alphabet(), row.alphabet);
    for (std::size_t value = 0; value < row.alphabet.size(); ++value) {
        // A character decodes to its position: A gives 0, and position 62 belongs to + in one
        // alphabet and to - in the other. The cast keeps the index from going negative where char
        // is signed.
        EXPECT_EQ(table[static_cast<unsigned char>(row.alphabet[value])], value) << row.alphabet[value];
    }
    // Padding counts as zero bits and not as a foreign character. As A also gives 0, the table
    // alone cannot tell the two apart.
    EXPECT_EQ(table['='], 0);
    EXPECT_EQ(table[static_cast<unsigned char>(row.foreign)], zyn::Encoding::kNotInAlphabet);
    for (const unsigned char outside : {'\0', ' ', '.', '%', '\x80', '\xFF'}) {
        EXPECT_EQ(table[outside], zyn::Encoding::kNotInAlphabet) << int(outside);
    }
    // The URL variant writes its padding percent-encoded, as %3D, while the pad character itself
    // is = in both.
    EXPECT_EQ(row.encoding->padText(), row.padText);
    EXPECT_EQ(row.encoding->padCharacter(), '=');
    EXPECT_EQ(row.encoding->isUrlSafe(), row.urlSafe);
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, Base64Alphabet,
    testing::Values(EncodingCase{"Standard", &zyn::Base64Encoding::instance,
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", "=", false, '-'},
                    EncodingCase{"Url", &zyn::Base64urlEncoding::instance,
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", "%3D", true, '+'}),
    [](const auto& info) { return info.param.name; });

TEST(FipsMode, FollowsTheTestsSettingAndOtherwiseTheCryptoLibrary) {
    // Read from the library first, so that the test holds whether or not FIPS is enabled on the
    // machine it runs on.
    const bool library = EVP_default_properties_is_fips_enabled(nullptr) == 1;
    EXPECT_EQ(zyn::isFipsMode(), library);
    zyn::overrideFipsMode(true);
    EXPECT_TRUE(zyn::isFipsMode());
    zyn::overrideFipsMode(false);
    EXPECT_FALSE(zyn::isFipsMode());
    // An empty value removes the override. Without this step the forced false would stay in place
    // for the tests that run later in the same process.
    zyn::overrideFipsMode(std::nullopt);
    EXPECT_EQ(zyn::isFipsMode(), library);
}

}  // namespace
