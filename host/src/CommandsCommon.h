#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Json.h"

// What the sources of the commands share.
namespace host::commands {

// No command waits longer than these for the service.
inline constexpr auto kSignInPatience = std::chrono::seconds(30);
inline constexpr auto kAudioPatience = std::chrono::seconds(30);
inline constexpr auto kSendPatience = std::chrono::seconds(30);
inline constexpr auto kSearchPatience = std::chrono::seconds(15);

inline constexpr const char* kInterrupted = "interrupted: the host is stopping";

// A number from 1, written in digits only.
inline std::optional<int> positiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return {};
    const int value = std::stoi(text);
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

// A text in quotes, safe for the terminal.
inline std::string quoted(const std::string& text) {
    return "\"" + safeText(text) + "\"";
}

}  // namespace host::commands
