#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceResetDataCallback.h"

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

VoicemailServiceResetDataCallback::VoicemailServiceResetDataCallback(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

VoicemailServiceResetDataCallback::~VoicemailServiceResetDataCallback() = default;

std::string VoicemailServiceResetDataCallback::getInterfaceName() const {
    return "VoicemailServiceResetDataCallback";
}

void VoicemailServiceResetDataCallback::OnResetData(std::int32_t) {
    if (const auto adapter = adapter_.lock()) adapter->resetData();
}

}  // namespace ZynUnified
