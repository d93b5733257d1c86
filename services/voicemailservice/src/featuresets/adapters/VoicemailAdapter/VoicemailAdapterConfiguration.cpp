// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::initVoicemailParams() {}
void VoicemailAdapter::readVoicemailServerList() {}
bool VoicemailAdapter::readConfigValue(const std::string& key, std::string& value) {
    return {};
}

}  // namespace ZynUnified
