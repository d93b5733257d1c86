#include "coreutils/MicrosecondTime.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace QorCoreUtils {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
// tzset looks at the zone's file on every call, and a model of thousands of dates converts each of them, so the
// process's zone is followed at most this often; a caller that changes TZ and calls tzset itself is seen at once.
constexpr std::int64_t kFollowZoneEveryNs = 1'000'000'000;
// A wall-clock time this far from every change of the zone's offset has exactly one moment: wider than any change
// a zone has made (a skipped day) and its offset.
constexpr std::time_t kClearOfChanges = 25 * 3600;

// When the zone was last followed, in steady-clock nanoseconds.
std::atomic<std::int64_t> zoneFollowedAt{INT64_MIN / 2};

void followZone() {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::int64_t last = zoneFollowedAt.load(std::memory_order_relaxed);
    if (now - last < kFollowZoneEveryNs) return;
    if (zoneFollowedAt.compare_exchange_strong(last, now, std::memory_order_relaxed)) tzset();
}

// The zone's offset from UTC at `moment`, in seconds; false when the moment cannot be converted.
bool offsetAt(std::time_t moment, std::time_t& offset) {
    std::tm local{};
    if (!localtime_r(&moment, &local)) return false;
    offset = static_cast<std::time_t>(local.tm_gmtoff);
    return true;
}

// `fields` read as local time. Where the offset is the same for a day around the moment, that moment is the only
// one, which is what mktime answers too; near a change of the offset (a time skipped or repeated) mktime itself
// decides, as it always did.
std::time_t fromLocal(std::tm& fields) {
    std::tm asUtc = fields;
    const std::time_t wall = timegm(&asUtc);
    std::time_t guess = 0;
    std::time_t offset = 0;
    if (wall != static_cast<std::time_t>(-1) && offsetAt(wall, guess) && offsetAt(wall - guess, offset)) {
        const std::time_t moment = wall - offset;
        bool clear = true;
        for (const std::time_t near : {moment, moment - kClearOfChanges, moment + kClearOfChanges}) {
            std::time_t there = 0;
            clear = clear && offsetAt(near, there) && there == offset;
        }
        if (clear) return moment;
    }
    return mktime(&fields);
}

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
    std::time_t seconds = 0;
    if (isLocal) {
        followZone();
        seconds = fromLocal(fields);
    } else {
        seconds = timegm(&fields);
    }
    utc_ = static_cast<std::int64_t>(seconds) * kMicrosecondsPerSecond + microsecond;
}

std::int64_t MicrosecondTime::GetLocal() const {
    // The offset of the whole second that holds the moment, also before 1970.
    std::int64_t seconds = utc_ / kMicrosecondsPerSecond;
    if (utc_ % kMicrosecondsPerSecond < 0) --seconds;
    std::time_t offset = 0;
    followZone();
    if (!offsetAt(static_cast<std::time_t>(seconds), offset)) return utc_;
    return utc_ + static_cast<std::int64_t>(offset) * kMicrosecondsPerSecond;
}

}  // namespace QorCoreUtils
