#pragma once

#include <string>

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

private:
    zyn::Guarded<std::string> text_;
};

}  // namespace test
