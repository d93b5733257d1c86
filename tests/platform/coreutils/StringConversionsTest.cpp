#include <gtest/gtest.h>

#include "coreutils/StringConversions.h"

using namespace QorCoreUtils;

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

}  // namespace

TEST(StringConversions, DecodesUtf8AndReplacesWhatIsNotValid) {
    const struct {
        const char* what;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"ASCII", "Voicemail", L"Voicemail"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x9e", {0xE9, 0x20AC, 0x1F4DE}},
        {"stray continuation", "a\x80z", {L'a', kReplacement, L'z'}},
        {"overlong slash", "\xc0\xaf", {kReplacement}},
        {"surrogate", "\xed\xa0\x80", {kReplacement}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", {kReplacement}},
        {"no lead byte has five",
         "\xf8\x88\x80\x80\x80",
         {kReplacement, kReplacement, kReplacement, kReplacement, kReplacement}},
        {"cut before the next character", "\xe2\x82z", {kReplacement, L'z'}},
        {"cut at the end", "z\xf0\x9f\x93", {L'z', kReplacement}},
        {"NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& [what, bytes, wide] : cases) EXPECT_EQ(toWideString(bytes), wide) << what;
}

TEST(StringConversions, EncodesUtf8AndReplacesWhatIsNoCharacter) {
    const std::string text = "Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x93\x9e";
    EXPECT_EQ(toString(toWideString(text)), text);
    const std::wstring invalid{L'a', static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0x110000),
                               static_cast<wchar_t>(-1)};
    EXPECT_EQ(toString(invalid), "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(StringConversions, ToIntTakesOnlyAWholeNumberThatFits) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},
        {" \t-7\r\n", -7},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"+-5", -1},
        {"++5", -1},
        {"", -1},
        {"   ", -1},
        {"12abc", -1},
        {"1 2", -1},
        {"0x10", -1},
        {"1e3", -1},
        {"- 5", -1},
        {"+", -1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(toInt(text, -1), value) << '"' << text << '"';
}

TEST(StringConversions, ToBoolKnowsFourWordsForTrueInAnyCase) {
    for (const char* yes : {"true", "TRUE", " Yes ", "on", "1"}) EXPECT_TRUE(toBool(yes)) << yes;
    for (const char* no : {"false", "0", "", "yes please", "2", "enabled"}) EXPECT_FALSE(toBool(no)) << no;
}

TEST(StringConversions, CaseInsensitiveEqualsFoldsOnlyAsciiLetters) {
    const struct {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"JSESSIONID", "jsessionid", true}, {"", "", true},    {"Inbox", "inboX", true},
        {"inbox", "inbox ", false},         {"[", "{", false}, {"\xc3\x89", "\xc3\xa9", false},
    };
    for (const auto& [a, b, equal] : cases) EXPECT_EQ(caseInsensitiveStringEquals(a, b), equal) << a << " / " << b;
}
