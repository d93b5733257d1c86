#include <cstdint>
#include <string>

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/SystemService.h"
#include "logging/Log.h"
#include "netutils/Ip.h"

// The connection follows the machine and the client: going to the background, suspending or shutting down signs
// out and drops the pending retries; coming back, resuming or a changed network signs in again.
namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

const std::string kAllIpInterfaceDown = "AllIpInterfaceDown";
const std::string kIpInterfaceChanged = "IpInterfaceChanged";
const std::string kVisibilityChanged = "VisibilityChanged";

constexpr std::uint16_t kServerPort = 443;
constexpr std::uint16_t kEdgePort = 8443;
constexpr std::uint32_t kLookupTimeoutSeconds = 1;

// The host of the remote-access edge's HTTP service, through which the client reaches the server while the edge
// is connected. False when the edge offers no such service.
bool edgeHttpHost(std::string& host) {
    if (!zyn::netutils::GlobalEdgeStateController::isInitialized()) return false;
    const auto state = zyn::netutils::GlobalEdgeStateController::getGlobalEdgeState();
    if (!state || !state->hasEdgeConfig(zyn::edge::EdgeConfigKind::Http)) return false;
    const auto config = state->getEdgeConfig(zyn::edge::EdgeConfigKind::Http);
    const auto service = config ? config->getHttpEdgeService() : nullptr;
    if (!service || !service->isServiceAvailable()) return false;
    // A service without entries gives no host, which counts as a change below.
    if (!service->getEntries().empty()) host = service->getEntries().front().hostName;
    return true;
}

}  // namespace

void VoicemailAdapter::onAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::AppEventType type) {
    {
        zyn::ScopedLock lock(&m_initializedMutex);
        if (!m_initialized) {
            ZYN_LOG_WARNING(logger, "App event but voicemail is not initialized");
            return;
        }
    }
    switch (type) {
        case ZynSystemMonitor::AppStateEventTypeEnum::EnteringBackground:
            ZYN_LOG_DEBUG(logger, "ENTERING_BACKGROUND Event detected");
            m_isInBackground = true;
            resetTimers();
            resetLockoutTimer();
            // Signs out once the client has stayed in the background for a while.
            setDisconnectTimer();
            break;
        case ZynSystemMonitor::AppStateEventTypeEnum::LeavingBackground: {
            ZYN_LOG_DEBUG(logger, "LEAVING_BACKGROUND Event detected");
            m_isInBackground = false;
            // Also cancels a sign-out that has not happened yet; the sign-in posted below then finds the status
            // Registered and does nothing.
            resetTimers();
            resetLockoutTimer();
            // A user switch that came in the background signs in whatever the last result was.
            const bool switchPending = m_switchUserPending.exchange(false);
            reconnect(false, !switchPending);
            break;
        }
        case ZynSystemMonitor::AppStateEventTypeEnum::WakeupInBackground:
            ZYN_LOG_DEBUG(logger, "WAKEUP_IN_BACKGROUND Event detected");
            resetTimers();
            resetLockoutTimer();
            unregisterClient();
            break;
        default:
            break;
    }
}

void VoicemailAdapter::onPowerEvent(ZynSystemMonitor::PowerEventTypeEnum::PowerEventType type) {
    {
        zyn::ScopedLock lock(&m_initializedMutex);
        if (!m_initialized) {
            ZYN_LOG_WARNING(logger, "Power event but voicemail is not initialized");
            return;
        }
    }
    switch (type) {
        case ZynSystemMonitor::PowerEventTypeEnum::PowerSuspend:
            ZYN_LOG_DEBUG(logger, "POWER_SUSPEND Event detected");
            m_isSuspended = true;
            resetTimers();
            resetLockoutTimer();
            unregisterClient();
            break;
        case ZynSystemMonitor::PowerEventTypeEnum::PowerResume:
            ZYN_LOG_DEBUG(logger, "POWER_RESUME Event detected");
            m_isSuspended = false;
            resetTimers();
            resetLockoutTimer();
            reconnect(true, true);
            break;
        case ZynSystemMonitor::PowerEventTypeEnum::PowerDown:
            ZYN_LOG_DEBUG(logger, "POWER_DOWN Event detected");
            resetTimers();
            resetLockoutTimer();
            unregisterClient();
            break;
        case ZynSystemMonitor::PowerEventTypeEnum::StatusChanged:
            ZYN_LOG_DEBUG(logger, "STATUS_CHANGED Event detected");
            break;
        default:
            break;
    }
}

void VoicemailAdapter::onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event) {
    {
        zyn::ScopedLock lock(&m_initializedMutex);
        if (!m_initialized) {
            ZYN_LOG_WARNING(logger, "Network Sensing event but voicemail is not initialized");
            return;
        }
    }
    ZYN_LOG_DEBUG(logger, "NetworkSensingEvent received. Event Name [" << event.name << "].");
    if (event.name == kAllIpInterfaceDown) {
        ZYN_LOG_WARNING(logger, "AllIpInterfaceDown Event detected, delete local ip address.");
        resetTimers();
        unregisterClient();
        forgetLocalIpAddress();
        return;
    }
    bool changed = event.name == kIpInterfaceChanged;
    if (event.name == kVisibilityChanged && event.visibility != m_lastVisibility) {
        m_lastVisibility = event.visibility;
        changed = true;
    }
    if (!changed) return;
    resetTimers();
    unregisterClient();
    // The test-connection timer signs in again on the primary server, once the machine is back.
    if (!m_isInBackground && !m_isSuspended) setTestConnectionTimer();
}

void VoicemailAdapter::forgetLocalIpAddress() {
    zyn::ScopedLock lock(&m_localIpAddressMutex);
    m_localIpAddress.clear();
}

bool VoicemailAdapter::isLocalIpAddressChanged() {
    ZYN_LOG_INFO(logger, "check local ip is changed or not while receive event IpInterfaceChanged");
    std::string host;
    std::uint16_t port = kServerPort;
    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    if (systemService && systemService->isEdgeConnected()) {
        if (!edgeHttpHost(host)) {
            ZYN_LOG_WARNING(logger, "No edge configuration available");
            return true;
        }
        port = kEdgePort;
    } else {
        // Fail-over changes the server in use under the queue's lock.
        zyn::RecursiveReadLock lock(&m_serverQueueLock);
        host = m_serverName;
    }

    const auto connections = zyn::ip::ConnectionInformation::buildConnectionInformation();
    if (!connections || host.empty()) return true;
    // The preferred family first, then any that is reachable. The lookup blocks, so no lock is held.
    zyn::ip::ConnectionInformationResult result = connections->getConnectionInformationForHost(
        host, port, kLookupTimeoutSeconds, false, zyn::ip::IpFamilyPreference::SystemOrder);
    if (result.status != zyn::ip::ConnectionInformationResult::kSuccess) {
        result = connections->getConnectionInformationForHost(host, port, kLookupTimeoutSeconds, true,
                                                              zyn::ip::IpFamilyPreference::SystemOrder);
    }
    if (result.status != zyn::ip::ConnectionInformationResult::kSuccess) {
        ZYN_LOG_ERROR(logger, "Failed to deduce ip address family");
        return true;
    }
    const std::string local = result.localAddress.getAddress();
    // The comparison and the update are one step: the network library's thread and the services dispatcher both
    // come here.
    zyn::ScopedLock lock(&m_localIpAddressMutex);
    ZYN_LOG_INFO(logger, "Cached Local IP address: " << m_localIpAddress << ", Current Local IP address: " << local
                                                     << ", Current Destination IP address: "
                                                     << result.destinationAddress.getAddress());
    if (local == m_localIpAddress) {
        ZYN_LOG_WARNING(logger, "Not updating to new network, Local Address has not changed");
        return false;
    }
    m_localIpAddress = local;
    return true;
}

}  // namespace ZynUnified
