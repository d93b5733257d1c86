#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "coreutils/FunctionTask.h"
#include "coreutils/MicrosecondTime.h"
#include "coreutils/TimeUtils.h"
#include "runtime/Clock.h"
#include "runtime/ClockControl.h"
#include "support/LogCapture.h"

using namespace std::chrono;
using namespace QorCoreUtils;

TEST(TimeUtils, CountsSinceNineteenSeventyOnTheProcessClock) {
    zyn::ClockControl::freeze();
    // 2026-03-01 12:00:00.250 UTC, give or take the part of a millisecond that a shift cannot express.
    constexpr std::int64_t kSeconds = 1772366400;
    const auto target = sys_seconds(seconds(kSeconds)) + milliseconds(250);
    zyn::ClockControl::shiftDate(ceil<milliseconds>(target - zyn::Clock::now()));

    EXPECT_EQ(TimeUtils::getCurrentTimeInSeconds(), kSeconds);
    const std::int64_t micro = TimeUtils::getCurrentTimeInMicroseconds();
    EXPECT_GE(micro, kSeconds * 1'000'000 + 250'000);
    EXPECT_LT(micro, kSeconds * 1'000'000 + 251'000);

    zyn::ClockControl::advance(seconds(90));
    EXPECT_EQ(TimeUtils::getCurrentTimeInSeconds(), kSeconds + 90);
    EXPECT_EQ(TimeUtils::getCurrentTimeInMicroseconds(), micro + 90'000'000);
}

namespace {

// Sets the process's time zone for the life of the object, then puts back what was there.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(MicrosecondTime, CountsFromNineteenSeventyOnTheUtcAndOnTheLocalClock) {
    // Central European time: an hour ahead of UTC, two in summer time from 01:00 UTC on the last Sunday of March.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    constexpr std::int64_t kHour = 3'600'000'000;
    const struct {
        const char* what;
        int year, month, day, hour, minute, second, microsecond;
        bool isLocal;
        std::int64_t utc, localAhead;
    } cases[] = {
        {"winter, given in UTC", 2024, 1, 15, 12, 0, 0, 250, false, 1'705'320'000'000'250, kHour},
        {"winter, given in local time", 2024, 1, 15, 13, 0, 0, 250, true, 1'705'320'000'000'250, kHour},
        {"summer, given in UTC", 2024, 7, 15, 12, 0, 0, 0, false, 1'721'044'800'000'000, 2 * kHour},
        {"summer, given in local time", 2024, 7, 15, 14, 0, 0, 0, true, 1'721'044'800'000'000, 2 * kHour},
        {"the last microsecond of winter time", 2024, 3, 31, 0, 59, 59, 999'999, false, 1'711'846'799'999'999, kHour},
        {"the first of summer time", 2024, 3, 31, 1, 0, 0, 0, false, 1'711'846'800'000'000, 2 * kHour},
        {"second 60 is the next minute", 2023, 12, 31, 23, 59, 60, 0, false, 1'704'067'200'000'000, kHour},
        {"before 1970", 1969, 12, 31, 23, 59, 59, 500'000, false, -500'000, kHour},
    };
    for (const auto& [what, year, month, day, hour, minute, second, microsecond, isLocal, utc, localAhead] : cases) {
        const MicrosecondTime time(year, month, day, hour, minute, second, microsecond, isLocal);
        EXPECT_EQ(time.GetUTC(), utc) << what;
        EXPECT_EQ(time.GetLocal(), utc + localAhead) << what;
    }
}

// Local times are read without mktime where the zone's offset stays put for a day around them, and by mktime near a
// change: every ten minutes of the days around both changes of 2024, and fields beyond their range, read as mktime
// reads them, on both clocks.
TEST(MicrosecondTime, ReadsLocalTimeAsTheSystemDoesAcrossBothChangesOfTheYear) {
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    constexpr std::int64_t kMicro = 1'000'000;
    const auto check = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm fields{};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        fields.tm_isdst = -1;
        const std::time_t expected = std::mktime(&fields);
        std::tm local{};
        ASSERT_TRUE(localtime_r(&expected, &local));
        const MicrosecondTime time(year, month, day, hour, minute, second, 7, true);
        ASSERT_EQ(time.GetUTC(), expected * kMicro + 7)
            << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << second;
        ASSERT_EQ(time.GetLocal(), time.GetUTC() + local.tm_gmtoff * kMicro);
    };
    for (const int month : {3, 10})
        for (int day = 25; day <= 31; ++day)
            for (int minute = 0; minute < 24 * 60; minute += 10) check(2024, month, day, minute / 60, minute % 60, 0);
    check(2024, 3, 31, 2, 59, 60);   // in the skipped hour, carried into the next
    check(2024, 4, 0, 2, 30, 0);     // day 0: the skipped hour of the 31st of March
    check(2024, 10, 27, 1, 119, 0);  // in the repeated hour, by its minutes
    check(2024, 13, 1, 12, 0, 0);    // the next January
}

TEST(FunctionTask, RunsItsFunctionUnderTheGivenName) {
    int runs = 0;
    FunctionTask task([&] { ++runs; }, "VMRESTSession::renewSubscription");
    EXPECT_EQ(task.getName(), "VMRESTSession::renewSubscription");
    task.execute();
    EXPECT_EQ(runs, 1);
}

TEST(FunctionTask, KeepsWhatTheFunctionThrowsToItself) {
    const test::LogCapture capture;
    FunctionTask throwing([] { throw std::runtime_error("disk full"); }, "writeSessionFile");
    EXPECT_NO_THROW(throwing.execute());
    EXPECT_TRUE(capture.contains("writeSessionFile failed: disk full")) << capture.text();

    FunctionTask odd([] { throw 7; }, "oddThrow");
    EXPECT_NO_THROW(odd.execute());
    EXPECT_TRUE(capture.contains("oddThrow failed")) << capture.text();

    FunctionTask empty({}, "nothing");
    EXPECT_NO_THROW(empty.execute());
    EXPECT_TRUE(capture.contains("nothing failed")) << capture.text();
}
