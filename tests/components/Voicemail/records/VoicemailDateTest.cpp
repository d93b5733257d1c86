/*
 * Checks the text form of voicemail dates by parsing strings into seven numbers and writing such
 * numbers back. Parsing yields a date even for empty or meaningless text, with no check against
 * the calendar.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Voicemail/records/VoicemailDate.h"

namespace {

using zyn::VoicemailDate;

TEST(VoicemailDate, ParsesFieldByFieldFromTheLeft) {
    // Each field is a number read up to its separator, so "04" and "4" agree, and the last one is
    // a plain count: ".7" gives 7, not 700. In "2019-4-1" no space follows the day, so hour,
    // minute and second read the same "1" again; without a point the last field stays 0. Numbers
    // beyond 32 bits stop at the nearest limit.
    const std::vector<std::pair<std::string, VoicemailDate>> cases{
        {"2019-4-1 9:5:0.0", {2019, 4, 1, 9, 5, 0, 0}},
        {"2024-12-23 14:30:45.120", {2024, 12, 23, 14, 30, 45, 120}},
        {"2019-04-01 09:05:00.000", {2019, 4, 1, 9, 5, 0, 0}},
        {"2019-04-01 10:00:07", {2019, 4, 1, 10, 0, 7, 0}},
        {"2019-04-01 10:00:00", {2019, 4, 1, 10, 0, 0, 0}},
        {" 2019-04-01  9:05:00.7", {2019, 4, 1, 9, 5, 0, 7}},
        {"", {0, 0, 0, 0, 0, 0, 0}},
        {"letters", {0, 0, 0, 0, 0, 0, 0}},
        // A missing separator leaves the text as it was for the next field.
        {"2019", {2019, 2019, 2019, 2019, 2019, 2019, 0}},
        {"2019-4-1", {2019, 4, 1, 1, 1, 1, 0}},
        // The minus sign of a negative year is taken for the separator.
        {"-2019-4-1 1:2:3.4", {0, 2019, 4, 1, 2, 3, 4}},
        {"99999999999-1-1 0:0:0.-99999999999", {INT32_MAX, 1, 1, 0, 0, 0, INT32_MIN}},
    };
    for (const auto& [text, date] : cases) {
        const zyn::VoicemailDatePtr parsed = zyn::parseVoicemailDate(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, date) << "'" << text << "' gave " << zyn::formatVoicemailDate(parsed);
    }
}

TEST(VoicemailDate, WritesPlainNumbersThatReadBackTheSame) {
    const std::vector<std::pair<VoicemailDate, std::string>> cases{
        {{2019, 4, 1, 9, 5, 0, 0}, "2019-4-1 9:5:0.0"},
        {{2024, 12, 23, 14, 30, 45, 120}, "2024-12-23 14:30:45.120"},
        {{2100, 1, 1, 0, 0, 59, 999}, "2100-1-1 0:0:59.999"},
    };
    for (const auto& [date, text] : cases) {
        const auto shared = std::make_shared<VoicemailDate>(date);
        EXPECT_EQ(zyn::formatVoicemailDate(shared), text);
        EXPECT_EQ(*zyn::parseVoicemailDate(zyn::formatVoicemailDate(shared)), date) << text;
    }
    EXPECT_EQ(zyn::formatVoicemailDate(nullptr), "0-0-0 0:0:0.0");
}

}  // namespace
