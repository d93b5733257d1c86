#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Splits one command line into words as a shell quotes them: blanks separate words; '...' keeps everything
// literally; "..." keeps everything but a backslash before ", \, $ or `, which stands for that character; outside
// quotes a backslash keeps the next character; a '#' that begins a word starts a comment. Nothing is expanded.
// Empty, with `error` set, when a quote is not closed or the line ends in a backslash.
std::optional<std::vector<std::string>> splitCommandLine(std::string_view line, std::string& error);

}  // namespace host
