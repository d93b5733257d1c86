#pragma once

// What every fuzz target shares: the entry points, a check that stops the run, quiet logging that still builds
// every line, and a scratch directory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// A property of the code under test that the input broke: prints `what` and aborts, which the fuzzer records as a
// crash with its input.
void require(bool holds, const char* what);

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Logging at debug level into a listener, so that the debug texts built from hostile input are built too.
// `listener` (may be null) sees each message after the logger made it one line.
void logEverything(void (*listener)(const std::string& message) = nullptr);

// A fresh directory for the whole run, in $TMPDIR or /tmp, removed when the process exits normally.
const std::string& scratchDirectory();

}  // namespace fuzz
