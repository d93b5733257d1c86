/*
 * Round-trips text through zyn::SecureString: it goes in through a constructor, comes out through
 * get() into a SecureBuffer, and values are compared with operator!=. Parameterised tables cover
 * texts of awkward lengths, values made from nothing and pairs to compare, while single tests
 * cover reused buffers, copies and threads. The tests that exit the process or replace OpenSSL's
 * random method do so in a child process, which keeps that global state away from the other tests.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // a random method that fails on purpose needs the old interface
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/SecureString.h"
#include "support/Wait.h"

namespace {

// The string is built from a view that carries its own length, so zero bytes inside the text
// survive. An empty value leaves the new buffer untouched and so reads as "".
std::string reveal(const zyn::SecureString& value) {
    zyn::SecureBuffer buffer;
    value.get(buffer);
    return std::string(buffer.view());
}

struct TextCase {
    const char* name;
    std::string text;
};

// GoogleTest finds this overload by the type of the parameter and prints the row's name in place
// of its raw bytes.
void PrintTo(const TextCase& row, std::ostream* out) {
    *out << row.name;
}

class SecureStringText : public testing::TestWithParam<TextCase> {};

TEST_P(SecureStringText, GivesBackExactlyTheTextItWasMadeFrom) {
    const std::string& text = GetParam().text;
    for (const zyn::SecureString& value : {zyn::SecureString(text), zyn::SecureString(text.data(), text.size())}) {
        ASSERT_FALSE(value.isEmpty());
        zyn::SecureBuffer buffer;
        value.get(buffer);
        EXPECT_EQ(buffer.view(), text);
        EXPECT_EQ(buffer.size(), text.size());
        // The terminator sits one past the counted bytes, so data() also serves as a C string. For
        // fifteen bytes it is at index 15, and size() stays 15.
        EXPECT_EQ(buffer.data()[buffer.size()], '\0');
    }
}

// Lengths 15, 16 and 17 lie on both sides of a block's edge. The row with zero bytes gives its
// length of 4 explicitly, because a string made from the bare literal would stop after "a".
INSTANTIATE_TEST_SUITE_P(Texts, SecureStringText,
                         testing::Values(TextCase{"OneByte", "x"}, TextCase{"FifteenBytes", std::string(15, 'f')},
                                         TextCase{"OneBlock", std::string(16, 'b')},
                                         TextCase{"SeventeenBytes", std::string(17, 's')},
                                         TextCase{"ZeroBytesInside", std::string("a\0b\0", 4)},
                                         TextCase{"HighBytes", "\x80\xFF\xFE\x01"},
                                         TextCase{"Long", std::string(5000, 'L')}),
                         [](const auto& info) { return info.param.name; });

// The tables hold texts, not values: a value made while the tests are registered would draw the process's key.
struct NothingCase {
    const char* name;
    zyn::SecureString (*make)();
};

void PrintTo(const NothingCase& row, std::ostream* out) {
    *out << row.name;
}

class SecureStringOfNothing : public testing::TestWithParam<NothingCase> {};

TEST_P(SecureStringOfNothing, IsEmptyAndLeavesTheBufferAsItWas) {
    const zyn::SecureString value = GetParam().make();
    EXPECT_TRUE(value.isEmpty());

    zyn::SecureBuffer fresh;
    value.get(fresh);
    EXPECT_EQ(fresh.size(), 0u);
    EXPECT_STREQ(fresh.data(), "");

    // get() on an empty value writes nothing, not even a terminator. A caller that reuses a buffer
    // therefore can't tell old text from new by the buffer alone, and has to ask isEmpty().
    zyn::SecureBuffer used;
    zyn::SecureString("earlier").get(used);
    value.get(used);
    EXPECT_EQ(used.view(), "earlier");
}

// The null pointer comes with a length of 5, so the pointer alone must make the value empty.
// ZeroLength is the reverse: a valid pointer of which no byte may be used.
INSTANTIATE_TEST_SUITE_P(Inputs, SecureStringOfNothing,
                         testing::Values(NothingCase{"Default", [] { return zyn::SecureString(); }},
                                         NothingCase{"EmptyText", [] { return zyn::SecureString(std::string()); }},
                                         NothingCase{"NullPointer", [] { return zyn::SecureString(nullptr, 5); }},
                                         NothingCase{"ZeroLength", [] { return zyn::SecureString("abc", 0); }}),
                         [](const auto& info) { return info.param.name; });

TEST(SecureString, GetReplacesWhatTheBufferHeld) {
    zyn::SecureBuffer buffer;
    zyn::SecureString("a much longer text than the next").get(buffer);
    zyn::SecureString("short").get(buffer);
    EXPECT_EQ(buffer.view(), "short");
    // The first text left an 'h' at index 5, so this fails if get() copies the five new bytes
    // without ending them.
    EXPECT_EQ(buffer.data()[5], '\0');
}

struct ComparisonCase {
    const char* name;
    std::optional<std::string> left;  // none for a value made without text
    std::optional<std::string> right;
    bool differ;
};

void PrintTo(const ComparisonCase& row, std::ostream* out) {
    *out << row.name;
}

class SecureStringComparison : public testing::TestWithParam<ComparisonCase> {};

TEST_P(SecureStringComparison, DiffersWhenAnyByteDiffers) {
    // Keeps std::nullopt apart from "": the first uses the default constructor, the second the one
    // that takes a string. BothEmpty pairs them, so both kinds of empty value must compare as
    // equal.
    const auto make = [](const std::optional<std::string>& text) {
        return text ? zyn::SecureString(*text) : zyn::SecureString();
    };
    const zyn::SecureString left = make(GetParam().left);
    const zyn::SecureString right = make(GetParam().right);
    EXPECT_EQ(left != right, GetParam().differ);
    EXPECT_EQ(right != left, GetParam().differ);
}

// "a\0b" and "a\0c" differ only at index 2, behind the zero byte, where a comparison of C strings
// would already have stopped and called them equal. Prefix does the same for lengths: the first
// four bytes agree, and only the size tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SecureStringComparison,
    testing::Values(
        // Each value has an initialisation vector of its own, so equal texts have different ciphertexts.
        ComparisonCase{"SameTextEncryptedTwice", "password", "password", false},
        ComparisonCase{"OtherText", "password", "passwore", true}, ComparisonCase{"Prefix", "pass", "password", true},
        ComparisonCase{"DifferenceAfterAZeroByte", std::string("a\0b", 3), std::string("a\0c", 3), true},
        ComparisonCase{"SameWithZeroBytes", std::string("a\0b", 3), std::string("a\0b", 3), false},
        ComparisonCase{"BothEmpty", std::nullopt, "", false}, ComparisonCase{"EmptyAndNot", std::nullopt, "x", true}),
    [](const auto& info) { return info.param.name; });

TEST(SecureString, CopiesHoldTheSameValue) {
    const zyn::SecureString value("token");
    const zyn::SecureString copy = value;
    EXPECT_FALSE(copy != value);
    EXPECT_EQ(reveal(copy), "token");
}

TEST(SecureString, CopiesAreReadFromManyThreadsAtOnce) {
    const zyn::SecureString value("shared secret");
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        // Each thread owns a copy of the value but counts into the shared atomic by reference, so
        // the joins must come before the locals go. Making two fresh values in each round puts
        // encryption and comparison under the same load as reading.
        readers.emplace_back([copy = value, &mismatches, i] {
            for (int round = 0; round < 50; ++round) {
                if (reveal(copy) != "shared secret") ++mismatches;
                if (zyn::SecureString("own " + std::to_string(i)) != zyn::SecureString("own " + std::to_string(i))) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches, 0);
}

// Threads that the process does not wait for, such as pool workers, may still be encrypting while it exits: the crypto
// library's state must outlast them.
TEST(SecureString, StaysUsableOnAnotherThreadWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<int> made = 0;
            std::thread([] {
                // The loop has no end, so the thread is still at work when exit() runs. Its
                // counter is static because a detached thread may go on using it for as long as
                // the process lives.
                for (;;) {
                    if (reveal(zyn::SecureString("secret")) == "secret") ++made;
                }
            }).detach();
            if (!test::waitUntil([] { return made > 0; })) std::_Exit(1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Fails the n-th request for random bytes of the process, counted from when it is installed.
std::atomic<int> callsBeforeFailure;

// The counter hits zero at one request only. Starting from 2, the first request leaves 1 and
// succeeds, the second leaves 0 and fails, and the third leaves -1 and succeeds again through
// OpenSSL's own generator.
int failingBytes(unsigned char* bytes, int count) {
    if (--callsBeforeFailure == 0) return 0;
    return RAND_OpenSSL()->bytes(bytes, count);
}

int failingStatus() {
    return 1;
}

// The slots are seed, bytes, cleanup, add, pseudorand and status. Both slots that hand out bytes
// share one function, so a request counts whichever way it comes in.
const RAND_METHOD failingMethod = {nullptr, failingBytes, nullptr, nullptr, failingBytes, failingStatus};

class SecureStringWithoutRandomBytes : public testing::TestWithParam<int> {};

// In a process of its own, so that the first value made is the one that draws the key.
TEST_P(SecureStringWithoutRandomBytes, IsEmptyAndTheNextValueWorks) {
    // Passing a null method puts OpenSSL's default back before the second value is made. Exit code
    // 0 needs the first value to be empty and the second to read back whole, so a failed draw must
    // not leave a half-made key behind for later values.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            callsBeforeFailure = GetParam();
            RAND_set_rand_method(&failingMethod);
            const zyn::SecureString failed("secret");
            RAND_set_rand_method(nullptr);
            const zyn::SecureString later("secret");
            std::exit(failed.isEmpty() && reveal(later) == "secret" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A value draws bytes for its initialisation vector; the first value of the process also draws the key's two
// shares.
INSTANTIATE_TEST_SUITE_P(FailingCall, SecureStringWithoutRandomBytes, testing::Values(1, 2, 3));

}  // namespace
