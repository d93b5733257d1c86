#include "coreutils/MicrosecondTime.h"

#include <ctime>

namespace QorCoreUtils {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

}  // namespace

MicrosecondTime::MicrosecondTime(int year, int month, int day, int hour, int minute, int second, int microsecond,
                                 bool isLocal) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const std::time_t seconds = isLocal ? mktime(&fields) : timegm(&fields);
    utc_ = static_cast<std::int64_t>(seconds) * kMicrosecondsPerSecond + microsecond;
}

std::int64_t MicrosecondTime::GetLocal() const {
    // The offset of the whole second that holds the moment, also before 1970.
    std::int64_t seconds = utc_ / kMicrosecondsPerSecond;
    if (utc_ % kMicrosecondsPerSecond < 0) --seconds;
    const std::time_t moment = seconds;
    std::tm local{};
    // Like mktime, follow a time zone that was changed since the last call.
    tzset();
    if (!localtime_r(&moment, &local)) return utc_;
    return utc_ + static_cast<std::int64_t>(local.tm_gmtoff) * kMicrosecondsPerSecond;
}

}  // namespace QorCoreUtils
