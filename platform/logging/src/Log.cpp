#include "logging/Log.h"

#include <fcntl.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "coreutils/FileUtils.h"
#include "coreutils/StringConversions.h"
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
        const char* variable = std::getenv("VOICEMAIL_LOG");
        const std::string_view wanted = variable ? variable : "";
        if (wanted != "debug" && wanted != "info") return;
        if (wanted == "debug") level = ZynLogLevel::Debug;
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

bool isIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// "void zyn::Session::open(int)" gives "zyn::Session::open", "zyn::Holder<std::function<void (int)>>::run() [F = ...]"
// gives "zyn::Holder<std::function<void (int)>>::run", "zyn::Session::operator()()" gives "zyn::Session::operator()".
// The name ends at the first '(' outside brackets; it begins after the last blank, '*' or '&' outside brackets, so the
// return type goes. The symbol of an operator is part of the name, and so is the type of a conversion operator.
std::string qualifiedName(std::string signature) {
    for (const std::string_view unnamed : {"(anonymous namespace)::", "{anonymous}::"}) {
        for (std::size_t at; (at = signature.find(unnamed)) != std::string::npos;) signature.erase(at, unnamed.size());
    }
    constexpr std::string_view kOperator = "operator", kOperatorSymbols = "<>=!+-*/%&|^~,";
    std::size_t begin = 0, depth = 0, at = 0;
    bool inOperator = false;
    for (; at < signature.size(); ++at) {
        const char c = signature[at];
        if (depth == 0 && !inOperator && signature.compare(at, kOperator.size(), kOperator) == 0 &&
            (at == 0 || !isIdentifierCharacter(signature[at - 1])) &&
            !isIdentifierCharacter(at + kOperator.size() < signature.size() ? signature[at + kOperator.size()] : ' ')) {
            inOperator = true;
            at += kOperator.size();
            if (signature.compare(at, 2, "()") == 0 || signature.compare(at, 2, "[]") == 0) {
                ++at;
            } else {
                while (at < signature.size() && kOperatorSymbols.find(signature[at]) != std::string_view::npos) ++at;
                --at;
            }
        } else if (c == '(' && depth == 0) {
            break;
        } else if (c == '<' || c == '(' || c == '[') {
            ++depth;
        } else if ((c == '>' || c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if ((c == ' ' || c == '*' || c == '&') && depth == 0 && !inOperator) {
            begin = at + 1;
        }
    }
    // A function that returns a function pointer has no such shape; its whole signature is still a name.
    return begin < at ? signature.substr(begin, at - begin) : signature;
}

// Texts from a server must not forge log lines or drive a terminal: every control character (C0, DEL and C1) and
// every line or paragraph separator becomes a blank, and bytes that are not UTF-8 become U+FFFD.
std::string oneLine(std::string_view message) {
    std::wstring line = QorCoreUtils::toWideString(message);
    std::replace_if(
        line.begin(), line.end(),
        [](wchar_t c) { return c < L' ' || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }, L' ');
    return QorCoreUtils::toString(line);
}

// A number beyond the four levels is as severe as the nearest of them.
spdlog::level::level_enum sinkLevel(ZynLogLevel level) {
    constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::err, spdlog::level::warn, spdlog::level::info,
                                                     spdlog::level::debug};
    const int index = static_cast<int>(level) - static_cast<int>(ZynLogLevel::Error);
    return kLevels[std::clamp(index, 0, static_cast<int>(std::size(kLevels)) - 1)];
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
    // The sink would create a file, also the new one after each rotation, with the umask's mode and narrow it only
    // once open; another user could open it in between and read on. So it is made with mode 0600 first, in a
    // directory of mode 0700 when there is none yet.
    handlers.before_open = [](const spdlog::filename_t& name) {
        if (const std::string directory = QorCoreUtils::FileUtils::getParentDirectory(name); !directory.empty()) {
            QorCoreUtils::FileUtils::createDirectory(directory);
        }
        if (const int made = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR); made >= 0) {
            close(made);
        }
    };
    // A file that was there already keeps its mode until now.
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
