/*
 * Keeps the diagnostics records in one guarded list for the whole process, which AddRecord changes
 * and diagnosticsRecords copies out.
 */
#include "logging/Diagnostics.h"

#include "logging/LogControl.h"
#include "runtime/Guarded.h"
#include "runtime/NeverDestroyed.h"

namespace {

zyn::Guarded<std::vector<zyn::DiagnosticsRecord>>& records() {
    // Never destroyed, so the destructors of other static objects can still add records.
    static zyn::NeverDestroyed<zyn::Guarded<std::vector<zyn::DiagnosticsRecord>>> instance;
    return *instance;
}

}  // namespace

void ZynDiagnostics::DiagnosticsWrapper::AddRecord(int type, int section, const std::string& name,
                                                   const std::string& value, int number, const std::string& detail,
                                                   const std::string& remark) {
    records().with([&](auto& all) {
        // The type is not part of the key. Both steps run inside one with call, so no reader finds
        // the record missing in between.
        std::erase_if(all, [&](const auto& record) { return record.section == section && record.name == name; });
        all.push_back({type, section, name, value, number, detail, remark});
    });
}

std::vector<zyn::DiagnosticsRecord> zyn::LogControl::diagnosticsRecords() {
    return records().get();
}
