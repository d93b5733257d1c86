#include "services/VoicemailFeatureSetProvider.h"

namespace ZynUnified {

// The voicemail feature-set adapter takes this place: its process-wide instance for the factory. Until then the
// module has no feature set, and every operation of the voicemail service answers its default.
std::shared_ptr<FeatureSetAdapter> provideVoicemailFeatureSet(std::shared_ptr<UnifiedFactory>) {
    return nullptr;
}

}  // namespace ZynUnified
