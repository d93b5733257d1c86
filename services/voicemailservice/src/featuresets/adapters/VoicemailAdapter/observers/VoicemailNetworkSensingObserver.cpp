// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailNetworkSensingObserver.h"

namespace ZynUnified {

VoicemailNetworkSensingObserver::VoicemailNetworkSensingObserver(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailNetworkSensingObserver::~VoicemailNetworkSensingObserver() {}
void VoicemailNetworkSensingObserver::onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event) {}

}  // namespace ZynUnified
