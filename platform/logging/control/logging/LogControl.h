#pragma once

#include <functional>
#include <string>
#include <vector>

#include "logging/Log.h"

namespace zyn {

struct LogLine {
    std::string logger;
    ZynLogLevel level;
    std::string function;
    std::string message;
};

struct DiagnosticsRecord {
    int type;
    int section;
    std::string name;
    std::string value;
    int number;
    std::string detail;
    std::string remark;
};

// Where log lines go. Until a host chooses, nowhere; but with VOICEMAIL_LOG=debug or VOICEMAIL_LOG=info in the
// environment they start out on standard error.
struct LogControl {
    // The most detailed level written; Info at first.
    static void setLevel(ZynLogLevel level);
    static void logToStandardError();
    // A rotating file of mode 0600. False when it cannot be opened.
    static bool logToFile(const std::string& path);
    // Also hands each line to `listener`, one at a time, on the thread that logs. An empty one ends that. It runs with
    // the logging lock held, so it must neither log nor call LogControl.
    static void setListener(std::function<void(const LogLine&)> listener);

    static std::vector<DiagnosticsRecord> diagnosticsRecords();
};

}  // namespace zyn
