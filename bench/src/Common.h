#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// What every part of the benchmark shares: the time base, failures and medians.
namespace bench {

// Nanoseconds on CLOCK_MONOTONIC. The clock is the machine's, not the process's: a child's readings and the
// parent's compare directly. The module's own clock (zyn::Clock) may be frozen; this one never is.
inline std::int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Something that keeps the benchmark from measuring at all: a child that dies, a sign-in that fails. The run
// ends with the message; there is no partial table.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The median of several runs; of an even count, the mean of the middle two.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double seconds(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e9;
}

}  // namespace bench
