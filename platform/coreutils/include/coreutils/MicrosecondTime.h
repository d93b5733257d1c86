#pragma once

#include <cstdint>

namespace QorCoreUtils {

// A date and time of day as 64-bit microseconds since 1970-01-01 00:00. GetUTC counts the moment on the UTC time
// line, GetLocal on the wall clock of the process's time zone, so the two differ by the zone's offset at that
// moment. Fields beyond their range carry over: second 60 is the next minute, day 0 the last of the month before.
// Safe to use from any thread.
class MicrosecondTime {
public:
    // With `isLocal` the fields are local time (a time that the zone skips or repeats is read as the system's mktime
    // reads it), else UTC. The records of the server's dates hold local time, so their callers pass true.
    MicrosecondTime(int year, int month, int day, int hour, int minute, int second, int microsecond, bool isLocal);

    std::int64_t GetUTC() const { return utc_; }
    std::int64_t GetLocal() const;

private:
    std::int64_t utc_;
};

}  // namespace QorCoreUtils
