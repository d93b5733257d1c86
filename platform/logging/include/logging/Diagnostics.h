#pragma once

#include <string>

namespace ZynDiagnostics {

// Facts for the client's problem reports. Safe to call from any thread.
struct DiagnosticsWrapper {
    // Replaces the record of the same section and name.
    static void AddRecord(int type, int section, const std::string& name, const std::string& value, int number,
                          const std::string& detail, const std::string& remark);
};

}  // namespace ZynDiagnostics
