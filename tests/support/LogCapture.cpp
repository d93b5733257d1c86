#include "support/LogCapture.h"

#include "logging/LogControl.h"

namespace test {

LogCapture::LogCapture() {
    zyn::LogControl::setLevel(ZynLogLevel::Debug);
    zyn::LogControl::setListener([this](const zyn::LogLine& line) {
        text_.with([&](std::string& text) { text += line.message + '\n'; });
        lines_.with([&](auto& lines) { lines.emplace_back(line.function, line.message); });
    });
}

LogCapture::~LogCapture() {
    zyn::LogControl::setListener({});
}

int LogCapture::count(const std::string& fragment) const {
    return text_.with([&](const std::string& text) {
        int found = 0;
        for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++found;
        return found;
    });
}

std::string LogCapture::functionOf(const std::string& fragment) const {
    return lines_.with([&](const auto& lines) {
        for (const auto& [function, message] : lines)
            if (message.find(fragment) != std::string::npos) return function;
        return std::string();
    });
}

}  // namespace test
