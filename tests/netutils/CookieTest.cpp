/*
 * Parses raw cookie texts and compares name, value, path and domain with what each row expects,
 * through one parameterised test. A text without a name has to give an empty cookie, which loses
 * its path as well: "novalue; Path=/x" reports "/".
 */
#include <gtest/gtest.h>

#include "netutils/Cookie.h"

namespace {

using zyn::common::Cookie;

struct CookieCase {
    const char* raw;
    const char* name;
    const char* value;
    const char* path;
    const char* domain;
};

class CookieParsing : public testing::TestWithParam<CookieCase> {};

TEST_P(CookieParsing, ReadsNameValueAndAttributes) {
    const CookieCase& expected = GetParam();
    const Cookie cookie(expected.raw);
    EXPECT_EQ(cookie.getName(), expected.name);
    EXPECT_EQ(cookie.getValue(), expected.value);
    EXPECT_EQ(cookie.getPath(), expected.path);
    EXPECT_EQ(cookie.getDomain(), expected.domain);
    EXPECT_EQ(cookie.getRawFormat(), expected.raw);
    // Emptiness hangs on the name alone: "C=; Max-Age=0" has no value and still is not empty.
    EXPECT_EQ(cookie.isEmpty(), std::string(expected.name).empty());
}

// Name and value part at the first equals sign, so "D=a=b==" gives D and a=b==; an empty Path
// falls back to "/".
INSTANTIATE_TEST_SUITE_P(
    Texts, CookieParsing,
    testing::Values(CookieCase{"JSESSIONID=abc123", "JSESSIONID", "abc123", "/", ""},
                    CookieCase{"A=1; Path=/vmrest; Secure; HttpOnly", "A", "1", "/vmrest", ""},
                    CookieCase{"  B = two words ;path=/x;DOMAIN=vm.test", "B", "two words", "/x", "vm.test"},
                    CookieCase{"C=; Max-Age=0", "C", "", "/", ""}, CookieCase{"D=a=b==; Path=", "D", "a=b==", "/", ""},
                    CookieCase{"E=\"quoted\"", "E", "\"quoted\"", "/", ""},
                    CookieCase{"novalue; Path=/x", "", "", "/", ""}, CookieCase{"=nameless", "", "", "/", ""},
                    CookieCase{"", "", "", "/", ""}));

TEST(Cookie, DefaultIsEmpty) {
    EXPECT_TRUE(Cookie().isEmpty());
}

}  // namespace
