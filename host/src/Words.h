#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/VoicemailEnums.h"

// The service's numbers in words, for a person at the console.
namespace host {

// "the server refused the password"; for a value without an entry, "error <n>".
std::string errorText(int voicemailError);
std::string folderText(int folderType);
// A word or two for a table: "fetched", "-" (none yet).
std::string attachmentsStateText(int attachmentsState);
// What became of audio whose fetch ended in that state: "could not be fetched".
std::string audioFailureText(int attachmentsState);
std::string connectionStatusText(int connectionStatus);

// A message type by its name (in any letter case) or its number.
std::optional<ZynUnified::VoicemailMessageTypeEnum::VoicemailMessageType> messageTypeNamed(std::string_view name);

}  // namespace host
