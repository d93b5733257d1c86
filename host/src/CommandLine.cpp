/*
 * Walks the line once with a single index, which the quote and backslash branches move past
 * whatever they consume. Quoted and bare pieces go into the same word until an unquoted blank or
 * the end closes it, so a'b c'd gives the one word "ab cd". An error gives up the whole line,
 * including the words already split.
 */
#include "CommandLine.h"

#include <utility>

namespace host {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> splitCommandLine(std::string_view line, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun, perhaps as an empty pair of quotes
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (isBlank(c)) {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else if (c == '#' && !inWord) {
            // Stops with inWord false, so nothing more is pushed; in a#b the '#' is an ordinary
            // character.
            break;
        } else if (c == '\\') {
            if (++at == line.size()) {
                error = "the line ends in a backslash";
                return {};
            }
            word += line[at];
            inWord = true;
        } else if (c == '\'') {
            const auto end = line.find('\'', at + 1);
            if (end == std::string_view::npos) {
                error = "a single quote is not closed";
                return {};
            }
            word += line.substr(at + 1, end - at - 1);
            // The loop's own step then moves past the closing quote.
            at = end;
            inWord = true;
        } else if (c == '"') {
            for (++at;; ++at) {
                if (at == line.size()) {
                    error = "a double quote is not closed";
                    return {};
                }
                if (line[at] == '"') break;
                if (line[at] == '\\' && at + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[at + 1]) != std::string_view::npos) {
                    ++at;
                }
                word += line[at];
            }
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace host
