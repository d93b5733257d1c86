#include "coreutils/TimeUtils.h"

#include "runtime/Clock.h"

namespace QorCoreUtils::TimeUtils {

std::int64_t getCurrentTimeInSeconds() {
    return std::chrono::floor<std::chrono::seconds>(zyn::Clock::now().time_since_epoch()).count();
}

std::int64_t getCurrentTimeInMicroseconds() {
    return std::chrono::floor<std::chrono::microseconds>(zyn::Clock::now().time_since_epoch()).count();
}

}  // namespace QorCoreUtils::TimeUtils
