#pragma once

#include <jansson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// JSON values for the host's replies and events, built with Jansson. Texts from the server pass through
// safeText first, since Jansson takes valid UTF-8 only.
namespace host {

struct JsonDeleter {
    void operator()(json_t* value) const { json_decref(value); }
};
// Owns one reference.
using Json = std::unique_ptr<json_t, JsonDeleter>;

inline Json jsonObject() {
    return Json(json_object());
}
inline Json jsonArray() {
    return Json(json_array());
}
json_t* jsonText(std::string_view text);
json_t* jsonTexts(const std::vector<std::string>& texts);
inline json_t* jsonNumber(std::int64_t number) {
    return json_integer(number);
}
inline json_t* jsonBool(bool value) {
    return json_boolean(value);
}

// Sets `key` of `object` to `value`, taking over the reference that `value` holds.
inline void put(json_t* object, const char* key, json_t* value) {
    json_object_set_new(object, key, value ? value : json_null());
}
inline void put(const Json& object, const char* key, json_t* value) {
    put(object.get(), key, value);
}
inline void append(json_t* array, json_t* value) {
    json_array_append_new(array, value ? value : json_null());
}

// One line of ASCII, without the line feed: everything else is escaped, so no byte of it can steer a terminal.
std::string jsonLine(const json_t* value);

// `text` as valid UTF-8 without control characters: invalid bytes become U+FFFD, and C0 and C1 controls, DEL and
// the line and paragraph separators become blanks.
std::string safeText(std::string_view text);

}  // namespace host
