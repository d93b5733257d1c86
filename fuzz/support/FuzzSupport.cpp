/*
 * Gives the fuzz targets a check that prints the broken property and aborts, debug logging with an
 * optional listener, and one temporary directory per process, which is made on first use and
 * removed at normal exit.
 */
#include "support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "logging/LogControl.h"

namespace fuzz {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void logEverything(void (*listener)(const std::string& message)) {
    zyn::LogControl::setLevel(ZynLogLevel::Debug);
    zyn::LogControl::setListener([listener](const zyn::LogLine& line) {
        if (listener) listener(line.message);
    });
}

const std::string& scratchDirectory() {
    // Never destroyed, so that the removal at exit still finds it.
    static const std::string* const path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/voicemail-fuzz-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real path
        // afterwards.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDirectory(), ignored);
        });
        return new std::string(pattern);
    }();
    return *path;
}

}  // namespace fuzz
