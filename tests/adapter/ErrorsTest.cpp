#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "AdapterFixture.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "runtime/Error.h"

// What the client learns of a failure: the voicemail error of every session error, and which errors let the
// adapter reconnect on its own.
namespace adaptertest {
namespace {

using ZynUnified::VoicemailAdapter;
namespace Errors = ZynUnified::VoicemailErrorEnum;

struct ConversionCase {
    std::int32_t code;
    const char* description;
    std::int32_t expected;
};

zyn::ErrorPtr vmrestError(std::int32_t code, const std::string& description = {}) {
    return std::make_shared<zyn::Error>("vmrest.ErrorDomain", code, description);
}

class ErrorConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ErrorConversion, EachSessionCodeBecomesItsVoicemailError) {
    const auto& c = GetParam();
    EXPECT_EQ(VoicemailAdapter::convertError(vmrestError(c.code, c.description)), c.expected)
        << "code " << c.code << " " << c.description;
    // The domain is not consulted.
    EXPECT_EQ(VoicemailAdapter::convertError(std::make_shared<zyn::Error>("http.ErrorDomain", c.code, c.description)),
              c.expected);
}

// The client's table of codes and values; codes without an entry and codes out of range are unknown errors.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorConversion,
    ::testing::Values(
        ConversionCase{0, "", 0}, ConversionCase{1, "", 4}, ConversionCase{2, "", 3}, ConversionCase{3, "", 5},
        ConversionCase{4, "", 6}, ConversionCase{5, "", 7}, ConversionCase{6, "", 8}, ConversionCase{7, "", 9},
        ConversionCase{8, "", 10}, ConversionCase{9, "", 11}, ConversionCase{10, "", 12}, ConversionCase{11, "", 13},
        ConversionCase{12, "", 14}, ConversionCase{13, "", 15}, ConversionCase{14, "", 16}, ConversionCase{15, "", 17},
        ConversionCase{16, "", 18}, ConversionCase{17, "", 17}, ConversionCase{18, "", 19}, ConversionCase{19, "", 20},
        ConversionCase{20, "", 21}, ConversionCase{21, "", 22}, ConversionCase{22, "", 23}, ConversionCase{23, "", 24},
        ConversionCase{25, "", 26}, ConversionCase{26, "", 27}, ConversionCase{27, "", 17}, ConversionCase{30, "", 17},
        ConversionCase{34, "", 17}, ConversionCase{35, "", 28}, ConversionCase{36, "", 29}, ConversionCase{37, "", 30},
        ConversionCase{38, "", 31}, ConversionCase{39, "", 34}, ConversionCase{40, "", 39}, ConversionCase{41, "", 17},
        ConversionCase{-5, "", 17}, ConversionCase{1 << 30, "", 17}));

// Code 24 carries the server's detail in its description: the first known detail found anywhere decides,
// letter case counts, and an empty description (which names the domain and the code) is no detail.
INSTANTIATE_TEST_SUITE_P(
    ServerDetails, ErrorConversion,
    ::testing::Values(ConversionCase{24, "MAILBOX_SEND_QUOTA_EXCEEDED", 35},
                      ConversionCase{24, "Refused: MAILBOX_SEND_RECEIVE_QUOTA_EXCEEDED for alice", 36},
                      ConversionCase{24, "MESSAGE_ATTACHMENT_SIZE_EXCEEDED", 37},
                      ConversionCase{24, "EXTRA_MESSAGE_ATTACHMENTS_NOT_ALLOWED", 38},
                      ConversionCase{24, "EXTRA_MESSAGE_ATTACHMENTS_NOT_ALLOWED MAILBOX_SEND_QUOTA_EXCEEDED", 35},
                      ConversionCase{24, "mailbox_send_quota_exceeded", 25}, ConversionCase{24, "MAILBOX_QUOTA", 25},
                      ConversionCase{24, "", 25}));

TEST(MissingError, ConvertsToAnUnknownError) {
    EXPECT_EQ(VoicemailAdapter::convertError(nullptr), Errors::UnknownError);
}

TEST(AutomaticReconnection, OnlyCredentialAccountAndCertificateErrorsStopIt) {
    const std::set<int> refused{4, 5, 26, 27, 28, 29, 30, 31, 32, 33};
    for (int value = -1; value <= 39; ++value) {
        EXPECT_EQ(VoicemailAdapter::canReconnectForError(static_cast<Errors::VoicemailError>(value)),
                  refused.count(value) == 0)
            << "value " << value;
    }
}

using RegisterResult = AdapterFixture;

TEST_F(RegisterResult, IsNotRegisteredBeforeAnySignIn) {
    EXPECT_EQ(adapter->getRegisterResult(), Errors::NotRegistered);
}

}  // namespace
}  // namespace adaptertest
