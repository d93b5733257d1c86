#include "logging/Log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "logging/LogControl.h"
#include "runtime/Clock.h"
#include "runtime/NeverDestroyed.h"

struct ZynLogger {
    std::string name;
};

namespace {

constexpr std::size_t kLargestFile = 10 * 1024 * 1024;
constexpr std::size_t kOlderFiles = 3;

struct Logging {
    Logging() {
        const char* wanted = std::getenv("VOICEMAIL_LOG");
        if (!wanted) return;
        if (std::string_view(wanted) == "debug") level = ZynLogLevel::Debug;
        setSink(std::make_shared<spdlog::sinks::stderr_sink_st>());
    }

    void setSink(spdlog::sink_ptr newSink) {
        newSink->set_pattern("%Y-%m-%d %H:%M:%S.%e %-7l [%t] [%n] [%s:%#] [%!] %v");
        std::lock_guard lock(mutex);
        sink = std::move(newSink);
        hasOutput = true;
    }

    std::atomic<ZynLogLevel> level = ZynLogLevel::Info;
    std::atomic<bool> hasOutput = false;

    std::mutex mutex;
    std::map<std::string, ZynLogger> loggers;
    spdlog::sink_ptr sink;
    std::function<void(const zyn::LogLine&)> listener;
};

Logging& logging() {
    static zyn::NeverDestroyed<Logging> instance;
    return *instance;
}

// "void zyn::Session::open(int)" gives "zyn::Session::open".
std::string qualifiedName(std::string signature) {
    constexpr std::string_view kUnnamed = "(anonymous namespace)::";
    for (std::size_t at; (at = signature.find(kUnnamed)) != std::string::npos;) signature.erase(at, kUnnamed.size());
    signature.erase(std::min(signature.find('('), signature.size()));
    return signature.substr(signature.find_last_of(" *&") + 1);
}

// Texts from a server must not forge log lines or drive a terminal.
std::string oneLine(std::string_view message) {
    std::string line(message);
    std::replace_if(
        line.begin(), line.end(), [](unsigned char c) { return c < ' ' || c == 0x7F; }, ' ');
    return line;
}

spdlog::level::level_enum sinkLevel(ZynLogLevel level) {
    constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::err, spdlog::level::warn, spdlog::level::info,
                                                     spdlog::level::debug};
    return kLevels[static_cast<int>(level) - static_cast<int>(ZynLogLevel::Error)];
}

}  // namespace

ZynLoggerHandle ZynLogger_getLogger(const char* name) {
    std::lock_guard lock(logging().mutex);
    return &logging().loggers.try_emplace(name, ZynLogger{name}).first->second;
}

ZynLoggerHandle ZynLog_getZynLogger(const char* name) {
    return ZynLogger_getLogger(name);
}

bool ZynLog_isEnabled(ZynLoggerHandle logger, ZynLogLevel level) {
    const Logging& state = logging();
    return logger && state.hasOutput.load(std::memory_order_relaxed) &&
           level <= state.level.load(std::memory_order_relaxed);
}

bool ZynLog_isDebugEnabled(ZynLoggerHandle logger) {
    return ZynLog_isEnabled(logger, ZynLogLevel::Debug);
}

void ZynLog(ZynLoggerHandle logger, ZynLogLevel level, const char* file, int line, const char* function,
            std::string_view message) {
    if (!ZynLog_isEnabled(logger, level)) return;
    const zyn::LogLine entry{logger->name, level, qualifiedName(function), oneLine(message)};

    Logging& state = logging();
    std::lock_guard lock(state.mutex);
    if (state.listener) state.listener(entry);
    if (!state.sink) return;
    try {
        state.sink->log(
            {zyn::Clock::now(), {file, line, entry.function.c_str()}, entry.logger, sinkLevel(level), entry.message});
        state.sink->flush();
    } catch (const spdlog::spdlog_ex&) {
        // A full disk costs the line, nothing more.
    }
}

namespace zyn {

void LogControl::setLevel(ZynLogLevel level) {
    logging().level = level;
}

void LogControl::logToStandardError() {
    logging().setSink(std::make_shared<spdlog::sinks::stderr_sink_st>());
}

bool LogControl::logToFile(const std::string& path) {
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
        struct stat status;
        if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) fchmod(fileno(file), S_IRUSR | S_IWUSR);
    };
    try {
        logging().setSink(
            std::make_shared<spdlog::sinks::rotating_file_sink_st>(path, kLargestFile, kOlderFiles, false, handlers));
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

void LogControl::setListener(std::function<void(const LogLine&)> listener) {
    Logging& state = logging();
    std::lock_guard lock(state.mutex);
    state.listener = std::move(listener);
    state.hasOutput = state.sink || state.listener;
}

}  // namespace zyn
