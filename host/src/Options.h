#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace host {

// What the command line asks of the host. Secrets never come from here: the environment or a prompt gives them.
struct Options {
    std::string user;
    // Configuration values in the order given: the lines of --config first, then each --set. A later value of a
    // key wins.
    std::vector<std::pair<std::string, std::string>> config;
    std::string dataDirectory;                                 // empty: the default under the XDG data home
    std::string caFile;                                        // empty: the system's authorities
    std::vector<std::pair<std::string, std::string>> resolve;  // name, address
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
    bool prefetch = true;
    std::string logFile;
    bool debug = false;
    bool json = false;
};

// The exit status of a command line that the host does not run: 0 after --help, 2 for a bad option.
struct OptionsExit {
    int status;
};

// Parses the arguments. Help goes to `out`, errors to `err`.
std::variant<Options, OptionsExit> parseOptions(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err);

// Reads KEY=VALUE lines; blank lines and lines that begin with '#' are skipped, blanks around the key are not part
// of it. Empty, with `error` set, when the file cannot be read or a line is not KEY=VALUE.
std::optional<std::vector<std::pair<std::string, std::string>>> readConfigFile(const std::string& path,
                                                                               std::string& error);

// "KEY=VALUE" split at its first '='; empty when there is none or the key is empty.
std::optional<std::pair<std::string, std::string>> splitAssignment(const std::string& text);

}  // namespace host
