// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

zyn::VoicemailStoragePtr VoicemailAdapter::provideStorage() {
    return {};
}
void VoicemailAdapter::resetData() {}
void VoicemailAdapter::registerResetDataCallback() {}
void VoicemailAdapter::unregisterResetDataCallback() {}

}  // namespace ZynUnified
