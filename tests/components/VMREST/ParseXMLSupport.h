#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logging/LogControl.h"
#include "runtime/Data.h"
#include "runtime/Error.h"
#include "runtime/Guarded.h"

namespace test {

inline zyn::DataPtr body(std::string text) {
    return std::make_shared<zyn::Data>(std::move(text));
}

// The messages logged at error level while it lives. One at a time.
class ErrorLog {
public:
    ErrorLog() {
        zyn::LogControl::setListener([this](const zyn::LogLine& line) {
            if (line.level == ZynLogLevel::Error) lines_.with([&](auto& lines) { lines.push_back(line.message); });
        });
    }
    ~ErrorLog() { zyn::LogControl::setListener({}); }

    std::vector<std::string> lines() const { return lines_.get(); }

private:
    zyn::Guarded<std::vector<std::string>> lines_;
};

// An answer the parser could not use, as it reports one.
inline void expectBadAnswer(const zyn::ErrorPtr& error, const std::string& description) {
    ASSERT_TRUE(error) << "expected: " << description;
    EXPECT_EQ(error->getDomain(), "vmrest.ErrorDomain");
    EXPECT_EQ(error->getCode(), 16);
    EXPECT_EQ(error->getDescription(), description);
}

// No error for an empty description.
inline void expectOutcome(const zyn::ErrorPtr& error, const std::string& description) {
    if (description.empty()) {
        EXPECT_FALSE(error) << error->getDescription();
    } else {
        expectBadAnswer(error, description);
    }
}

}  // namespace test
