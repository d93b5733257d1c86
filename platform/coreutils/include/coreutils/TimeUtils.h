#pragma once

#include <cstdint>

namespace QorCoreUtils::TimeUtils {

// Since 1970-01-01 00:00 UTC, on the process's clock.
std::int64_t getCurrentTimeInSeconds();
std::int64_t getCurrentTimeInMicroseconds();

}  // namespace QorCoreUtils::TimeUtils
