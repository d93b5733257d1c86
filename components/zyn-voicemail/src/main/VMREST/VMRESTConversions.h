#pragma once

#include <cstdint>
#include <string>

#include "VMREST/VMRESTMessage.h"
#include "Voicemail/records/VoicemailDate.h"

// Between the server's texts and the system's values. No state; any thread.

namespace zyn {

// What happened to one message, as the notification channel reports it.
enum class ZynVMRESTEventType : std::int32_t {
    ZynVMRESTUnknownEvent = 0,
    ZynVMRESTNewMessage = 1,
    ZynVMRESTOpenedMessage = 2,
    ZynVMRESTSavedMessage = 3,
    ZynVMRESTUnreadMessage = 4,
    ZynVMRESTDeletedMessage = 5,
    ZynVMRESTDeletedMessageCreate = 6,
    ZynVMRESTDeletedMessageRead = 7,
    ZynVMRESTDeletedMessageUnRead = 8,
    ZynVMRESTDeletedMessageDelete = 9,
    ZynVMRESTDeletedMessageUnDelete = 10,
};

// In any letter case; Normal for anything else.
VMRESTPriority stringToPriority(const std::string& text);
// In any letter case; Normal for anything else.
VMRESTSensitivity stringToSensitivity(const std::string& text);
// `otherwise` for the empty text, false for "false" in any letter case, true for everything else.
bool stringToBool(const std::string& text, bool otherwise);
// Exact texts only ("NEW_MESSAGE", ...); ZynVMRESTUnknownEvent for anything else.
ZynVMRESTEventType stringToEventType(const std::string& text);
// "Inbox", "Deleted", "Sent"; the empty text for a number that names no folder.
std::string folderToString(VMRESTFolder folder);

// The local calendar time, to the second, of an arrival time in milliseconds since 1970-01-01 UTC. Text that holds
// no number, and an instant that the calendar cannot hold, give 1970-01-01 00:00:00 UTC.
VoicemailDatePtr epochMillisToVoicemailDate(std::string arrivalTime);

}  // namespace zyn
