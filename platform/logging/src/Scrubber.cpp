#include <algorithm>

#include "logging/Log.h"

// A name or a subject looks like any other word, so the scrubber works the other way round: it keeps JSON keys, XML
// tag names and the protocols' own vocabulary, and masks the rest. It keeps no state between words, so a text that
// is cut or malformed is as safe as a whole one.
namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kHarmless[] = {
    "true",          "false",          "null",           "http",      "https",
    "vmrest",        "vmevents",       "cometd",         "mailbox",   "meta",
    "handshake",     "connect",        "disconnect",     "subscribe", "unsubscribe",
    "long-polling",  "retry",          "none",           "TO",        "CC",
    "BCC",           "Normal",         "Urgent",         "Private",   "NEW_MESSAGE",
    "SAVED_MESSAGE", "UNREAD_MESSAGE", "DELETED_MESSAGE"};

bool isWordCharacter(char c) {
    constexpr std::string_view kPunctuation = "{}[]<>\"':,;/\\=?&()";
    return static_cast<unsigned char>(c) > ' ' && kPunctuation.find(c) == std::string_view::npos;
}

constexpr std::string_view kBlanks = " \t\r\n";

bool isBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

// How long the name at the front of `text` is: a letter or '_', then letters, digits and '_'. The keys and tags of
// the server and the CometD channel all look so; an address, a telephone number or a hyphenated name never does, so
// it cannot pass for structure.
std::size_t nameLength(std::string_view text) {
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (text.empty() || !isLetter(text.front())) return 0;
    return std::find_if_not(text.begin(), text.end(), [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); }) -
           text.begin();
}

bool isName(std::string_view word) {
    return !word.empty() && nameLength(word) == word.size();
}

// `"word"` between '{' or ',' and ':'.
bool isJsonKey(std::string_view before, std::string_view after) {
    if (!before.ends_with('"') || !after.starts_with('"')) return false;
    const auto previous = before.substr(0, before.size() - 1).find_last_not_of(kBlanks);
    const auto next = after.find_first_not_of(kBlanks, 1);
    return previous != std::string_view::npos && (before[previous] == '{' || before[previous] == ',') &&
           next != std::string_view::npos && after[next] == ':';
}

// `<word>`, `</word>`, `<word/>` or `<word name=...`. A bracketed display name (`<John Smith>`) has no '=' after
// its second word and stays masked.
bool isTagName(std::string_view before, std::string_view after) {
    if (!before.ends_with('<') && !before.ends_with("</")) return false;
    if (after.starts_with('>') || after.starts_with("/>")) return true;
    if (after.empty() || !isBlank(after.front())) return false;
    after.remove_prefix(std::find_if_not(after.begin(), after.end(), isBlank) - after.begin());
    const std::size_t attribute = nameLength(after);
    return attribute > 0 && after.substr(attribute).starts_with('=');
}

}  // namespace

std::string ZynLog_scrub(std::string_view text) {
    std::string result;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::find_if_not(text.begin() + start, text.end(), isWordCharacter) - text.begin();
        if (end == start) {
            result += text[start++];
            continue;
        }
        const auto before = text.substr(0, start), word = text.substr(start, end - start), after = text.substr(end);
        const bool keep = std::count(std::begin(kHarmless), std::end(kHarmless), word) > 0 ||
                          (isName(word) && (isJsonKey(before, after) || isTagName(before, after)));
        result += keep ? word : kMask;
        start = end;
    }
    return result;
}
