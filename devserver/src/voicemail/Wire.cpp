/*
 * Turns raw bytes and text into small values and back, with hand-written scanners that mostly walk
 * a string_view, cutting off one piece at a time. Composite formats reuse the simpler readers:
 * multipart headers go through the media type reader, which hands its tail to the shared parameter
 * scanner, and query pieces go through the percent decoder. Malformed input gives an empty
 * optional or null in the strict readers, while the query, cookie and parameter readers skip or
 * keep what they can't split. XmlWriter is the one type with state between calls: its buffer, its
 * stack of open elements and a flag for an unfinished start tag.
 */
#include "Wire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace devserver::wire {

namespace {

// Strips spaces and tabs only, so CR and LF stay. The result is a view into the caller's memory
// and must not outlive it; blank input gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Gives -1 for a character that is not a hex digit, which percentDecode uses to recognise a
// malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a little-endian number by starting at its last byte: bytes 44 AC with width 2 give 0xAC,
// then 0xAC44. The caller must have checked that at + width lies within bytes, and width may be at
// most 4. The cast keeps bytes from 0x80 up from being sign-extended over the higher bits.
std::uint32_t readLe(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The parameters after a media type or disposition: ; name="va\\"lue"; other=value
std::map<std::string, std::string> parseParameters(std::string_view text) {
    std::map<std::string, std::string> parameters;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ';' || text[at] == ' ' || text[at] == '\t')) ++at;
        const auto equals = text.find('=', at);
        const auto semicolon = text.find(';', at);
        if (equals == std::string_view::npos) break;
        // A piece without "=" before the next ";" is skipped, so in "; foo; name=x" the name is
        // read as "name" and not as "foo; name".
        if (semicolon < equals) {
            at = semicolon;
            continue;
        }
        const auto name = toLower(trim(text.substr(at, equals - at)));
        at = equals + 1;
        while (at < text.size() && text[at] == ' ') ++at;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                value += text[at];
            }
            // Steps over the closing quote. If the quote was never closed, at now lies one past
            // the end; the clamp at the bottom of the loop brings it back to text.size().
            ++at;
        } else {
            const auto end = std::min(text.find(';', at), text.size());
            value = std::string(trim(text.substr(at, end - at)));
            at = end;
        }
        // Assignment lets the last of several equal names win, unlike parseCookieHeader, where the
        // first one stays.
        parameters[name] = std::move(value);
        at = std::min(text.find(';', at), text.size());
    }
    return parameters;
}

}  // namespace

XmlWriter::XmlWriter() : out_(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") {}

// Writes the ">" that open() held back. Whatever puts content or an end tag after a start tag must
// call this first.
void XmlWriter::endStartTag() {
    if (inStartTag_) out_ += '>';
    inStartTag_ = false;
}

// Leaves the start tag without its ">" so that attribute() can still add to it. The name is
// written unescaped and is kept on the stack for the matching close().
XmlWriter& XmlWriter::open(std::string_view name) {
    endStartTag();
    out_ += '<';
    out_ += name;
    inStartTag_ = true;
    open_.emplace_back(name);
    return *this;
}

// Valid only directly after open() or another attribute(), while the start tag is unfinished; this
// is not checked here. Both kinds of quote are escaped in the value, so it can't end the attribute
// early.
XmlWriter& XmlWriter::attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += escapeXml(value);
    out_ += '"';
    return *this;
}

// Ends the innermost open element, so at least one must be open. An element without content comes
// out as a start and an end tag, not in the short form.
XmlWriter& XmlWriter::close() {
    endStartTag();
    out_ += "</" + open_.back() + ">";
    open_.pop_back();
    return *this;
}

// Opens and closes a child in one go, so the element that was open before is open again
// afterwards.
XmlWriter& XmlWriter::element(std::string_view name, std::string_view text) {
    open(name);
    endStartTag();
    out_ += escapeXml(text);
    return close();
}

// Closes what is still open, innermost first, then moves the buffer out. The writer is used up
// after this call.
std::string XmlWriter::finish() {
    while (!open_.empty()) close();
    return std::move(out_);
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // The cast matters where char is signed: bytes of multi-byte UTF-8 characters
                // would otherwise be negative, count as below 0x20 and be dropped. The break
                // leaves the switch without writing the character.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
                out += c;
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two more characters after the "%". In "50%" or "%zz" the test here or the one on
        // the digits fails, and the "%" is copied like any other character.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::multimap<std::string, std::string> parseQuery(std::string_view query) {
    // A query reads as a form does: "+" is a space, as the servers that a client meets read it. A client that
    // leaves a "+" of a password unescaped thus changes the password, as it would there.
    const auto decode = [](std::string_view text) {
        std::string spaced(text);
        // Must come before the percent decoding: "a%2Bb+c" becomes "a%2Bb c" and then "a+b c". The
        // other way round, the escaped plus would turn into a space too.
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        return percentDecode(spaced);
    };
    std::multimap<std::string, std::string> parameters;
    while (!query.empty()) {
        const auto amp = query.find('&');
        // Pieces are split at "&" and "=" while still encoded, so "%26" or "%3D" inside a value
        // does not split it. Only the first "=" counts: "a=b=c" gives "a" the value "b=c". A
        // repeated key keeps each of its values.
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) {
            parameters.emplace(decode(piece), "");
        } else {
            parameters.emplace(decode(piece.substr(0, equals)), decode(piece.substr(equals + 1)));
        }
    }
    return parameters;
}

std::map<std::string, std::string> parseCookieHeader(std::string_view header) {
    std::map<std::string, std::string> cookies;
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        const auto piece = trim(header.substr(0, semicolon));
        header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        // emplace keeps the first of several cookies with the same name. Values are taken as they
        // stand, with no percent decoding and no removal of quotes.
        cookies.emplace(std::string(trim(piece.substr(0, equals))), std::string(trim(piece.substr(equals + 1))));
    }
    return cookies;
}

// Collects six bits per character and writes three bytes for every four characters. Padding is
// required, so a length that is not a multiple of four fails, as does a line break within the
// text. Empty text decodes to an empty string, not to a failure.
std::optional<std::string> base64Decode(std::string_view text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    text = trim(text);
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            // Padding only at the end, at most two.
            if (i + 2 < text.size() || (i + 1 < text.size() && text[i + 1] != '=')) return std::nullopt;
            break;
        }
        const auto value = alphabet.find(text[i]);
        if (value == std::string_view::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xff);
            out += static_cast<char>((bits >> 8) & 0xff);
            out += static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    // A padded last group leaves 12 or 18 bits. "TQ==" leaves 12, of which the upper 8 give "M";
    // "TWE=" leaves 18, of which the upper 16 give "Ma". The remaining low bits are dropped.
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xff);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xff);
        out += static_cast<char>((bits >> 2) & 0xff);
    } else if (count == 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xc2 || c == 0xc3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            // Lead bytes C2 and C3 cover exactly U+0080 to U+00FF. For C3 A9, the low two bits of
            // the lead give 0xC0 and the low six of the second byte give 0x29, together 0xE9.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3f));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

MediaType parseMediaType(std::string_view text) {
    MediaType media;
    const auto semicolon = text.find(';');
    media.type = toLower(trim(text.substr(0, semicolon)));
    // The tail is passed with its leading ";", which parseParameters skips. Only the type and the
    // parameter names are lowered; values such as a boundary keep their case.
    if (semicolon != std::string_view::npos) media.parameters = parseParameters(text.substr(semicolon));
    return media;
}

std::optional<std::vector<Part>> parseMultipart(std::string_view body, const std::string& boundary,
                                                std::string& error) {
    if (boundary.empty() || boundary.size() > 70) {
        error = "the boundary is missing or longer than 70 characters";
        return std::nullopt;
    }
    const std::string delimiter = "--" + boundary;
    // The line break before a delimiter belongs to the delimiter, so a part's body does not
    // include it. With boundary "b", the text "hi\r\n--b" yields the body "hi".
    const std::string separator = "\r\n" + delimiter;
    // A preamble may stand before the first delimiter; the delimiter then follows a line break.
    std::size_t at;
    if (body.substr(0, delimiter.size()) == delimiter) {
        at = delimiter.size();
    } else {
        const auto first = body.find(separator);
        if (first == std::string_view::npos) {
            error = "the body does not contain the boundary";
            return std::nullopt;
        }
        at = first + separator.size();
    }
    std::vector<Part> parts;
    for (;;) {
        // From here on, at stands just behind a delimiter. "--" marks the last one, and whatever
        // follows it is ignored.
        if (body.substr(at, 2) == "--") return parts;
        // Transport padding after a delimiter is allowed, then the line break.
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
        if (body.substr(at, 2) != "\r\n") {
            error = "a boundary is not followed by CRLF or \"--\"";
            return std::nullopt;
        }
        at += 2;
        const auto headersEnd = body.find("\r\n\r\n", at);
        // A part without headers begins right away with the empty line.
        const bool noHeaders = body.substr(at, 2) == "\r\n";
        if (!noHeaders && headersEnd == std::string_view::npos) {
            error = "the headers of part " + std::to_string(parts.size() + 1) + " do not end";
            return std::nullopt;
        }
        Part part;
        std::string_view headers = noHeaders ? std::string_view() : body.substr(at, headersEnd - at);
        // Moves to the first byte of the body. Without headers only the one empty line is skipped,
        // because headersEnd may then point at an empty line inside the body. Such a part fails
        // below for want of a Content-Disposition.
        at = noHeaders ? at + 2 : headersEnd + 4;
        bool disposition = false;
        while (!headers.empty()) {
            const auto lineEnd = headers.find("\r\n");
            const auto line = headers.substr(0, lineEnd);
            headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) {
                error = "part " + std::to_string(parts.size() + 1) + " has a header line without a colon";
                return std::nullopt;
            }
            const auto name = toLower(trim(line.substr(0, colon)));
            const auto value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                // A Content-Disposition has the same shape as a media type, a word followed by
                // parameters, so the same reader serves for it.
                const auto media = parseMediaType(value);
                if (media.type != "form-data") {
                    error = "part " + std::to_string(parts.size() + 1) + " is not form-data";
                    return std::nullopt;
                }
                disposition = true;
                if (auto it = media.parameters.find("name"); it != media.parameters.end()) part.name = it->second;
                if (auto it = media.parameters.find("filename"); it != media.parameters.end()) {
                    part.filename = it->second;
                }
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        if (!disposition) {
            error = "part " + std::to_string(parts.size() + 1) + " has no Content-Disposition";
            return std::nullopt;
        }
        const auto end = body.find(separator, at);
        if (end == std::string_view::npos) {
            error = "part " + std::to_string(parts.size() + 1) + " is not closed by the boundary";
            return std::nullopt;
        }
        part.body = std::string(body.substr(at, end - at));
        parts.push_back(std::move(part));
        // Lands behind the delimiter that closed this part, the position the top of the loop
        // expects. The part is already stored, so parts.size() + 1 in the messages again numbers
        // the part being read, counted from 1.
        at = end + separator.size();
    }
}

// Walks the RIFF chunks, each a four-byte id, a four-byte little-endian size and the content. The
// format and data chunks may come in either order, with other chunks between them.
std::optional<WavInfo> inspectWav(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
    WavInfo info;
    bool format = false;
    bool data = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const auto id = bytes.substr(at, 4);
        const std::uint32_t size = readLe(bytes, at + 4, 4);
        const std::size_t content = at + 8;
        if (id == "fmt ") {
            // The fields read below lie in the first 16 bytes, which must be present. A longer
            // format chunk is accepted, and its extra bytes are stepped over by size.
            if (size < 16 || content + 16 > bytes.size()) return std::nullopt;
            info.format = static_cast<std::uint16_t>(readLe(bytes, content, 2));
            info.channels = static_cast<std::uint16_t>(readLe(bytes, content + 2, 2));
            info.sampleRate = readLe(bytes, content + 4, 4);
            info.byteRate = readLe(bytes, content + 8, 4);
            format = true;
        } else if (id == "data") {
            // The last chunk may be cut short; what is there counts.
            info.dataBytes = static_cast<std::uint32_t>(std::min<std::size_t>(size, bytes.size() - content));
            data = true;
        }
        // Chunks are padded to an even length, and the pad byte is not counted in size: content at
        // 44 with size 5 puts the next chunk at 50. A size reaching past the end simply ends the
        // loop.
        at = content + size + (size & 1);
    }
    if (!format || !data || info.channels == 0 || info.byteRate == 0) return std::nullopt;
    return info;
}

Json parseJson(std::string_view text, std::string& error) {
    json_error_t failure;
    // Repeated keys in an object are an error instead of the last one winning. Without
    // JSON_DECODE_ANY, Jansson accepts only an array or an object at the top level.
    Json value(json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &failure));
    if (!value) error = "line " + std::to_string(failure.line) + ": " + failure.text;
    return value;
}

std::string dumpJson(const json_t* value) {
    // json_dumps returns a malloc'ed string that the caller must free, hence the deleter.
    // JSON_ENCODE_ANY allows a bare string or number as well. A null result becomes an empty
    // string.
    std::unique_ptr<char, decltype(&std::free)> text(json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY), &std::free);
    return text ? std::string(text.get()) : std::string();
}

std::optional<std::int64_t> parseDateTime(std::string_view text) {
    int year, month, day, hour, minute, second, consumed = 0;
    const std::string copy(text);
    // sscanf needs terminated text, which a string_view does not promise, hence the copy. %n
    // stores how many characters were read and does not count towards the 6; consumed is used only
    // after all six numbers matched.
    if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d%n", &year, &month, &day, &hour, &minute, &second, &consumed) !=
        6) {
        return std::nullopt;
    }
    // A fraction of a second may follow.
    std::string_view rest = std::string_view(copy).substr(static_cast<std::size_t>(consumed));
    if (!rest.empty()) {
        // A fraction needs a dot and at least one digit. It is checked but then dropped, so
        // "9:7:0.9" gives the same second as "9:7:0".
        if (rest.front() != '.' || rest.size() == 1) return std::nullopt;
        for (const char c : rest.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return std::nullopt;
    }
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone. A second
    // of 60 is carried into the next minute.
    return static_cast<std::int64_t>(timegm(&calendar));
}

std::string formatDateTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    // gmtime_r fills the caller's struct, while gmtime shares a static one between threads. The
    // input has whole seconds, so the milliseconds written below are constant.
    gmtime_r(&time, &calendar);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.000", calendar.tm_year + 1900, calendar.tm_mon + 1,
                  calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
    return text;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // Lowers only ASCII letters, whatever the locale; bytes of UTF-8 characters pass through
        // unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace devserver::wire
