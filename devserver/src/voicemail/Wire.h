#pragma once

#include <jansson.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The voicemail server's own small readers and writers of the wire formats: XML answers, query strings, cookies,
// basic credentials, media types, multipart bodies and WAV files. They keep no state and run on any thread.
namespace devserver::wire {

// Writes XML without any white space between elements: a client may read whitespace text nodes as entries.
class XmlWriter {
public:
    XmlWriter();
    XmlWriter& open(std::string_view name);
    XmlWriter& close();
    // <name>text</name>, the text escaped.
    XmlWriter& element(std::string_view name, std::string_view text);
    XmlWriter& flag(std::string_view name, bool value) { return element(name, value ? "true" : "false"); }
    XmlWriter& number(std::string_view name, std::int64_t value) { return element(name, std::to_string(value)); }
    XmlWriter& attribute(std::string_view name, std::string_view value);
    std::string finish();

private:
    void endStartTag();
    std::string out_;
    std::vector<std::string> open_;
    bool inStartTag_ = false;
};

// Character data as XML 1.0 allows it: markup characters escaped, control characters other than tab and line
// breaks left out (XML 1.0 has no way to write them).
std::string escapeXml(std::string_view text);

// "%41+b" -> "A+b": percent escapes decoded; a malformed escape is kept as it is.
std::string percentDecode(std::string_view text);

// The parameters of a raw query in order, "+" read as a space; a bare key ("read") has an empty value and is present.
std::multimap<std::string, std::string> parseQuery(std::string_view query);

// The cookies of a Cookie header, by name.
std::map<std::string, std::string> parseCookieHeader(std::string_view header);

std::optional<std::string> base64Decode(std::string_view text);

// UTF-8 to ISO-8859-1; nothing when a character does not fit or the text is not UTF-8.
std::optional<std::string> utf8ToLatin1(std::string_view text);

// "Multipart/Form-Data; boundary=\"x\"" -> type "multipart/form-data" and the parameters, names in small letters.
struct MediaType {
    std::string type;
    std::map<std::string, std::string> parameters;
};
MediaType parseMediaType(std::string_view text);

struct Part {
    std::string name;      // of Content-Disposition: form-data
    std::string filename;  // empty when it names none
    std::string contentType;
    std::string body;
};
// The parts of a multipart body; on failure nothing, and `error` says why.
std::optional<std::vector<Part>> parseMultipart(std::string_view body, const std::string& boundary, std::string& error);

// What a WAV file holds; nothing when the bytes are not a RIFF WAVE file with format and data chunks.
struct WavInfo {
    std::uint16_t format = 0;  // 1: PCM
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint32_t dataBytes = 0;
    std::int32_t durationMs() const {
        return byteRate == 0 ? 0 : static_cast<std::int32_t>(dataBytes * 1000ull / byteRate);
    }
};
std::optional<WavInfo> inspectWav(std::string_view bytes);

// Owned Jansson values.
struct JsonRelease {
    void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonRelease>;
// Nothing when the text is not JSON; `error` says why.
Json parseJson(std::string_view text, std::string& error);
// Compact text of a value.
std::string dumpJson(const json_t* value);

// "2024-3-5 9:7:0.0" or "2024-03-05 09:07:00" -> seconds since 1970, read as UTC; nothing when malformed.
std::optional<std::int64_t> parseDateTime(std::string_view text);
// Seconds since 1970 -> "2024-03-05 09:07:00.000", UTC.
std::string formatDateTime(std::int64_t seconds);

std::string toLower(std::string_view text);

}  // namespace devserver::wire
