/*
 * Passes the framework's request to VoicemailAdapter::getInstance, so callers need not include the
 * adapter's header.
 */
#include "services/VoicemailFeatureSetProvider.h"

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

std::shared_ptr<FeatureSetAdapter> provideVoicemailFeatureSet(std::shared_ptr<UnifiedFactory> factory) {
    return VoicemailAdapter::getInstance(std::move(factory));
}

}  // namespace ZynUnified
