#include "VMREST/VMRESTConversions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <utility>

#include "Voicemail/records/Decimal.h"
#include "runtime/StringUtils.h"

namespace zyn {
namespace {

template <typename Value, std::size_t N>
using Names = std::array<std::pair<const char*, Value>, N>;

constexpr Names<VMRESTPriority, 3> kPriorities{{
    {"low", VMRESTPriority::Low},
    {"normal", VMRESTPriority::Normal},
    {"urgent", VMRESTPriority::Urgent},
}};

constexpr Names<VMRESTSensitivity, 4> kSensitivities{{
    {"normal", VMRESTSensitivity::Normal},
    {"personal", VMRESTSensitivity::Personal},
    {"private", VMRESTSensitivity::Private},
    {"confidential", VMRESTSensitivity::Confidential},
}};

constexpr Names<ZynVMRESTEventType, 10> kEventTypes{{
    {"NEW_MESSAGE", ZynVMRESTEventType::ZynVMRESTNewMessage},
    {"OPENED_MESSAGE", ZynVMRESTEventType::ZynVMRESTOpenedMessage},
    {"SAVED_MESSAGE", ZynVMRESTEventType::ZynVMRESTSavedMessage},
    {"UNREAD_MESSAGE", ZynVMRESTEventType::ZynVMRESTUnreadMessage},
    {"DELETED_MESSAGE", ZynVMRESTEventType::ZynVMRESTDeletedMessage},
    {"DELETED_MESSAGE_CREATE", ZynVMRESTEventType::ZynVMRESTDeletedMessageCreate},
    {"DELETED_MESSAGE_READ", ZynVMRESTEventType::ZynVMRESTDeletedMessageRead},
    {"DELETED_MESSAGE_UNREAD", ZynVMRESTEventType::ZynVMRESTDeletedMessageUnRead},
    {"DELETED_MESSAGE_DELETE", ZynVMRESTEventType::ZynVMRESTDeletedMessageDelete},
    {"DELETED_MESSAGE_UNDELETE", ZynVMRESTEventType::ZynVMRESTDeletedMessageUnDelete},
}};

constexpr std::array<const char*, 3> kFolders{"Inbox", "Deleted", "Sent"};

template <typename Value, std::size_t N>
Value lookUp(const Names<Value, N>& names, const std::string& text, Value otherwise) {
    for (const auto& [name, value] : names) {
        if (text == name) return value;
    }
    return otherwise;
}

}  // namespace

VMRESTPriority stringToPriority(const std::string& text) {
    return lookUp(kPriorities, toLower(text), VMRESTPriority::Normal);
}

VMRESTSensitivity stringToSensitivity(const std::string& text) {
    return lookUp(kSensitivities, toLower(text), VMRESTSensitivity::Normal);
}

bool stringToBool(const std::string& text, bool otherwise) {
    if (text.empty()) return otherwise;
    return toLower(text) != "false";
}

ZynVMRESTEventType stringToEventType(const std::string& text) {
    return lookUp(kEventTypes, text, ZynVMRESTEventType::ZynVMRESTUnknownEvent);
}

std::string folderToString(VMRESTFolder folder) {
    const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(folder));
    return index < kFolders.size() ? kFolders[index] : "";
}

VoicemailDatePtr epochMillisToVoicemailDate(std::string arrivalTime) {
    static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "instants after 2038 need a 64-bit time");
    // The last three digits are the milliseconds, which the date does not keep.
    if (arrivalTime.size() >= 3) arrivalTime.resize(arrivalTime.size() - 3);
    std::time_t seconds = readDecimal<std::int64_t>(arrivalTime);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) {
        seconds = 0;
        localtime_r(&seconds, &local);
    }
    // The calendar counts its years from 1900 and may reach the largest int.
    const std::int64_t year = std::min<std::int64_t>(local.tm_year + std::int64_t{1900}, INT32_MAX);
    return std::make_shared<VoicemailDate>(static_cast<std::int32_t>(year), local.tm_mon + 1, local.tm_mday,
                                           local.tm_hour, local.tm_min, local.tm_sec, 0);
}

}  // namespace zyn
