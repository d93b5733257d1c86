#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyn {

// A calendar date and time without a time zone: a server arrival time in the user's local time, or a broadcast
// message's date as the server wrote it. Never changes once made, so any thread may read it. The fields are kept as
// given; nothing checks their range.
class VoicemailDate {
public:
    VoicemailDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
                  std::int32_t second, std::int32_t millisecond);

    std::int32_t getYear() const { return year_; }
    // 1 to 12.
    std::int32_t getMonth() const { return month_; }
    std::int32_t getDay() const { return day_; }
    std::int32_t getHour() const { return hour_; }
    std::int32_t getMinute() const { return minute_; }
    std::int32_t getSecond() const { return second_; }
    std::int32_t getMillisecond() const { return millisecond_; }

    bool operator==(const VoicemailDate&) const = default;

private:
    std::int32_t year_;
    std::int32_t month_;
    std::int32_t day_;
    std::int32_t hour_;
    std::int32_t minute_;
    std::int32_t second_;
    std::int32_t millisecond_;
};

using VoicemailDatePtr = std::shared_ptr<VoicemailDate>;

// "2024-12-23 14:30:45.120": plain decimal numbers, no leading zeros. The store keeps broadcast dates in this form.
// No date at all is written as the date whose fields are all 0.
std::string formatVoicemailDate(const VoicemailDatePtr& date);

// Reads year-month-day hour:minute:second with an optional fraction of milliseconds, field by field from the left,
// and never fails: a field whose separator is missing reads the same text as the field before it, and whatever is
// not a number reads as 0. Without a fraction the millisecond is 0.
VoicemailDatePtr parseVoicemailDate(std::string text);

}  // namespace zyn
