// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::onAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::AppEventType type) {}
void VoicemailAdapter::onPowerEvent(ZynSystemMonitor::PowerEventTypeEnum::PowerEventType type) {}
void VoicemailAdapter::onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event) {}
bool VoicemailAdapter::isLocalIpAddressChanged() {
    return {};
}

}  // namespace ZynUnified
