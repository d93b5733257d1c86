#pragma once

#include <memory>

#include "framework/UnifiedFactory.h"
#include "services/Export.h"

// The module's entry, which the framework calls once after loading it: registers the voicemail service and the
// voicemail feature set under id 1404 and names the authenticator of 1404 "Voicemail".
extern "C" ZYN_VOICEMAIL_EXPORT void InjectVoicemailService(std::shared_ptr<ZynUnified::UnifiedFactory> factory);
