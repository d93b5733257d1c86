#include "Voicemail/records/VoicemailDate.h"

#include <array>
#include <string_view>

#include "Voicemail/records/Decimal.h"

namespace zyn {

VoicemailDate::VoicemailDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                             std::int32_t minute, std::int32_t second, std::int32_t millisecond)
    : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second), millisecond_(millisecond) {}

std::string formatVoicemailDate(const VoicemailDatePtr& date) {
    const VoicemailDate& d = date ? *date : VoicemailDate(0, 0, 0, 0, 0, 0, 0);
    return std::to_string(d.getYear()) + "-" + std::to_string(d.getMonth()) + "-" + std::to_string(d.getDay()) + " " +
           std::to_string(d.getHour()) + ":" + std::to_string(d.getMinute()) + ":" + std::to_string(d.getSecond()) +
           "." + std::to_string(d.getMillisecond());
}

VoicemailDatePtr parseVoicemailDate(std::string text) {
    // The separator that ends each field from the year to the second.
    static constexpr std::array<char, 6> separators{'-', '-', ' ', ':', ':', '.'};
    std::array<std::int32_t, 7> fields{};
    std::string_view rest = text;
    bool fraction = false;
    for (std::size_t i = 0; i < separators.size(); ++i) {
        const std::size_t end = rest.find(separators[i]);
        fields[i] = readDecimal<std::int32_t>(rest.substr(0, end));
        if (end != std::string_view::npos) rest.remove_prefix(end + 1);
        fraction = end != std::string_view::npos;
    }
    fields[6] = fraction ? readDecimal<std::int32_t>(rest) : 0;
    return std::make_shared<VoicemailDate>(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
}

}  // namespace zyn
