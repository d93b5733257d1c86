#include <gtest/gtest.h>

#include <algorithm>

#include "logging/Diagnostics.h"
#include "logging/LogControl.h"

namespace {

std::vector<zyn::DiagnosticsRecord> recordsNamed(const std::string& name) {
    auto records = zyn::LogControl::diagnosticsRecords();
    std::erase_if(records, [&](const auto& record) { return record.name != name; });
    return records;
}

}  // namespace

TEST(Diagnostics, KeepsTheLatestRecordOfEachSectionAndName) {
    using ZynDiagnostics::DiagnosticsWrapper;
    DiagnosticsWrapper::AddRecord(1, 7, "voicemail.server", "vm1.example.com", 443, "https", "first");
    DiagnosticsWrapper::AddRecord(1, 8, "voicemail.server", "other section", 0, "", "");
    DiagnosticsWrapper::AddRecord(2, 7, "voicemail.server", "vm2.example.com", 8443, "https", "after failover");

    const auto records = recordsNamed("voicemail.server");
    ASSERT_EQ(records.size(), 2u);
    const auto inSeven =
        std::find_if(records.begin(), records.end(), [](const auto& record) { return record.section == 7; });
    ASSERT_NE(inSeven, records.end());
    EXPECT_EQ(inSeven->type, 2);
    EXPECT_EQ(inSeven->value, "vm2.example.com");
    EXPECT_EQ(inSeven->number, 8443);
    EXPECT_EQ(inSeven->detail, "https");
    EXPECT_EQ(inSeven->remark, "after failover");
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const auto& record) { return record.section == 8 && record.value == "other section"; }));
}
