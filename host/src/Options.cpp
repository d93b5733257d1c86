#include "Options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <variant>

namespace host {
namespace {

constexpr const char* kDescription =
    "The voicemail service in a console: loads the voicemail module, signs in and reads commands, one a line, on "
    "standard input.\n"
    "The password comes from VOICEMAIL_PASSWORD or a prompt; VOICEMAIL_OAUTH_TOKEN signs in with single sign-on\n"
    "instead, with a token that expires at VOICEMAIL_OAUTH_TOKEN_EXPIRES (seconds since 1970), else in an hour.\n"
    "Type 'help' at the prompt for the commands.";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::uint16_t> portNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return {};
    const int value = std::stoi(text);
    if (value < 1 || value > 65535) return {};
    return static_cast<std::uint16_t>(value);
}

// A regular file that this process can open for reading.
bool isReadableFile(const std::string& path) {
    std::error_code failure;
    return std::filesystem::is_regular_file(path, failure) && std::ifstream(path).is_open();
}

}  // namespace

std::optional<std::pair<std::string, std::string>> splitAssignment(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) return {};
    std::string key = trimmed(text.substr(0, equals));
    if (key.empty()) return {};
    return std::make_pair(std::move(key), text.substr(equals + 1));
}

std::optional<std::vector<std::pair<std::string, std::string>>> readConfigFile(const std::string& path,
                                                                               std::string& error) {
    std::ifstream file(path);
    if (!isReadableFile(path) || !file) {
        error = "cannot read the configuration file " + path;
        return {};
    }
    std::vector<std::pair<std::string, std::string>> values;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        auto assignment = splitAssignment(line);
        if (!assignment) {
            error = path + ":" + std::to_string(number) + ": not KEY=VALUE";
            return {};
        }
        values.push_back(std::move(*assignment));
    }
    if (file.bad()) {
        error = "cannot read the configuration file " + path;
        return {};
    }
    return values;
}

std::variant<Options, OptionsExit> parseOptions(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err) {
    Options options;
    std::string configFile;
    std::vector<std::string> sets;
    std::vector<std::string> resolves;
    std::vector<std::string> ports;
    bool noPrefetch = false;

    CLI::App app(kDescription, "voicemail-host");
    app.option_defaults()->always_capture_default(false);
    app.add_option("--user", options.user, "the user's sign-in name")->required()->type_name("NAME");
    app.add_option("--config", configFile, "configuration values, KEY=VALUE lines")->type_name("FILE");
    app.add_option("--set", sets, "a configuration value; repeats")->type_name("KEY=VALUE")->allow_extra_args(false);
    app.add_option("--data-dir", options.dataDirectory, "the local application-data directory")->type_name("DIR");
    app.add_option("--ca-file", options.caFile, "trust these authorities instead of the system's")->type_name("PEM");
    app.add_option("--resolve", resolves, "connect to ADDRESS for NAME; repeats")
        ->type_name("NAME=ADDRESS")
        ->allow_extra_args(false);
    app.add_option("--port", ports, "connect to port TO for port FROM; repeats")
        ->type_name("FROM=TO")
        ->allow_extra_args(false);
    app.add_flag("--no-prefetch", noPrefetch, "do not fetch the audio of new voicemails ahead");
    app.add_option("--log", options.logFile, "write log lines to this file")->type_name("FILE");
    app.add_flag("--debug", options.debug, "log in detail (to standard error without --log)");
    app.add_flag("--json", options.json, "one JSON object a line on standard output");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return OptionsExit{0};
    } catch (const CLI::ParseError& error) {
        err << "voicemail-host: " << error.what() << "\nRun voicemail-host --help for the options.\n";
        return OptionsExit{2};
    }
    const auto bad = [&](const std::string& problem) {
        err << "voicemail-host: " << problem << "\n";
        return OptionsExit{2};
    };

    if (options.user.empty()) return bad("--user needs a name");
    if (!configFile.empty()) {
        std::string error;
        auto values = readConfigFile(configFile, error);
        if (!values) return bad(error);
        options.config = std::move(*values);
    }
    if (!options.caFile.empty() && !isReadableFile(options.caFile))
        return bad("cannot read the certificate authorities of --ca-file " + options.caFile);
    for (const auto& set : sets) {
        auto assignment = splitAssignment(set);
        if (!assignment) return bad("--set takes KEY=VALUE, not " + set);
        options.config.push_back(std::move(*assignment));
    }
    for (const auto& each : resolves) {
        auto assignment = splitAssignment(each);
        if (!assignment || assignment->second.empty()) return bad("--resolve takes NAME=ADDRESS, not " + each);
        options.resolve.push_back(std::move(*assignment));
    }
    for (const auto& each : ports) {
        const auto assignment = splitAssignment(each);
        const auto from = assignment ? portNumber(assignment->first) : std::nullopt;
        const auto to = assignment ? portNumber(trimmed(assignment->second)) : std::nullopt;
        if (!from || !to) return bad("--port takes FROM=TO, two port numbers, not " + each);
        options.ports.emplace_back(*from, *to);
    }
    options.prefetch = !noPrefetch;
    return options;
}

}  // namespace host
