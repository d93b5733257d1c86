#pragma once

#include <sstream>
#include <string>
#include <string_view>

// The client's logging. Safe to call from any thread, also during static initialisation and destruction.

struct ZynLogger;
// Valid for the life of the process; the same name always gives the same handle.
using ZynLoggerHandle = const ZynLogger*;

enum class ZynLogLevel { Error = 2, Warning = 3, Info = 4, Debug = 5 };

ZynLoggerHandle ZynLogger_getLogger(const char* name);
ZynLoggerHandle ZynLog_getZynLogger(const char* name);
bool ZynLog_isEnabled(ZynLoggerHandle logger, ZynLogLevel level);
bool ZynLog_isDebugEnabled(ZynLoggerHandle logger);
// `function` may be a whole signature; the line shows its qualified name.
void ZynLog(ZynLoggerHandle logger, ZynLogLevel level, const char* file, int line, const char* function,
            std::string_view message);

// Masks addresses, names, subjects, numbers and every other word that is not known to be harmless. The structure of
// JSON and XML stays readable.
std::string ZynLog_scrub(std::string_view text);

// The last argument is a chain of stream insertions, evaluated only when the line will be written:
//   ZYN_LOG_INFO(logger, "fetched " << count << " messages");
#define ZYN_LOG(logger, level, ...)                                                               \
    do {                                                                                          \
        if (const ZynLoggerHandle zynLogger = (logger); ZynLog_isEnabled(zynLogger, level)) {     \
            std::ostringstream zynLogText;                                                        \
            zynLogText << __VA_ARGS__;                                                            \
            ZynLog(zynLogger, level, __FILE__, __LINE__, __PRETTY_FUNCTION__, zynLogText.view()); \
        }                                                                                         \
    } while (false)
#define ZYN_LOG_ERROR(logger, ...) ZYN_LOG(logger, ZynLogLevel::Error, __VA_ARGS__)
#define ZYN_LOG_WARNING(logger, ...) ZYN_LOG(logger, ZynLogLevel::Warning, __VA_ARGS__)
#define ZYN_LOG_INFO(logger, ...) ZYN_LOG(logger, ZynLogLevel::Info, __VA_ARGS__)
#define ZYN_LOG_DEBUG(logger, ...) ZYN_LOG(logger, ZynLogLevel::Debug, __VA_ARGS__)
