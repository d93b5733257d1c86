#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/Guarded.h"

namespace test {

// Collects every log message, debug ones included, while it lives. One at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    // One message a line.
    std::string text() const { return text_.get(); }
    int count(const std::string& fragment) const;
    bool contains(const std::string& fragment) const { return count(fragment) > 0; }
    // The qualified name of the function that wrote the first message holding `fragment`; empty when none does.
    std::string functionOf(const std::string& fragment) const;

private:
    zyn::Guarded<std::string> text_;
    // Each message with the function that wrote it, in order.
    zyn::Guarded<std::vector<std::pair<std::string, std::string>>> lines_;
};

}  // namespace test
