#pragma once

#include <memory>

#include "framework/FeatureSet.h"
#include "framework/UnifiedFactory.h"

namespace ZynUnified {

// The process's voicemail feature set, made on the first call, as the framework drives it; empty while the module
// carries none. The entry registers it, as a VoicemailFeatureSet, under id 1404.
std::shared_ptr<FeatureSetAdapter> provideVoicemailFeatureSet(std::shared_ptr<UnifiedFactory> factory);

}  // namespace ZynUnified
