#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailNetworkSensingObserver.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"
#include "logging/Log.h"

namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

const std::string kIpInterfaceChanged = "IpInterfaceChanged";

}  // namespace

VoicemailNetworkSensingObserver::VoicemailNetworkSensingObserver(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

VoicemailNetworkSensingObserver::~VoicemailNetworkSensingObserver() = default;

void VoicemailNetworkSensingObserver::onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event) {
    ZYN_LOG_DEBUG(logger, "");
    const std::shared_ptr<VoicemailAdapter> adapter = adapter_.lock();
    if (!adapter) return;
    // The network library reports a changed interface also when the route to the server stays the same; that
    // change is dropped here, on the notifying thread, before it signs anyone out.
    if (event.name == kIpInterfaceChanged && !adapter->isLocalIpAddressChanged()) {
        ZYN_LOG_WARNING(
            logger, "IpInterfaceChanged Event detected, Not updating to new network, Local Address has not changed");
        return;
    }
    postToAdapter(adapter_, "VoicemailAdapter::onNetworkSensingEvent", &VoicemailAdapter::onNetworkSensingEvent, event);
}

}  // namespace ZynUnified
