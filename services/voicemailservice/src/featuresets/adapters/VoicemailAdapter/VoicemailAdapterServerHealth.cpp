#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

#include <map>
#include <string>

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "logging/Log.h"

namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

const std::string kProtocol = "VMREST (HTTPS)";
constexpr std::int32_t kServerType = 7;
constexpr std::int32_t kDefaultIpAddressFamily = 2;
const std::string kErrorDomain = "vmrest.ErrorDomain";

namespace EventCode {
constexpr std::int32_t kNone = 1;
constexpr std::int32_t kAuthenticationFailed = 2;
constexpr std::int32_t kNoCredentials = 3;
constexpr std::int32_t kHttpDisabledByOvixPolicy = 16;
}  // namespace EventCode

// The event code of each voicemail error; every other error, NotRegistered included, gives EventCode::kNone.
// AuthenticationFailed depends on the credentials and is decided in getEventCodesFromError.
const std::map<std::int32_t, std::int32_t> kEventCodes = {
    {VoicemailErrorEnum::ConnectionSetupFailed, 4},
    {VoicemailErrorEnum::ResourceNotFound, 4},
    {VoicemailErrorEnum::VmrestCode14, 4},
    {VoicemailErrorEnum::UnsupportedServerVersion, 4},
    {VoicemailErrorEnum::AccessForbidden, 6},
    {VoicemailErrorEnum::PasswordExpired, 6},
    {VoicemailErrorEnum::ServerFailure, 7},
    {VoicemailErrorEnum::NotificationConnectFailed, 7},
    {VoicemailErrorEnum::PasswordMustChange, 10},
    {VoicemailErrorEnum::HttpClientResult6, 8},
    {VoicemailErrorEnum::HttpClientResult7, 9},
    {VoicemailErrorEnum::HttpClientResult8, 11},
    {VoicemailErrorEnum::SSOAuthenticationFailed, 12},
    {VoicemailErrorEnum::EmptyCredentials, 13},
    {VoicemailErrorEnum::EmptyOAuthToken, 14},
    {VoicemailErrorEnum::HttpClientResult19, 15},
    {VoicemailErrorEnum::HttpDisabledByOvixPolicy, EventCode::kHttpDisabledByOvixPolicy},
};

// The severity of the service event that carries an event code.
std::int32_t severityOf(std::int32_t eventCode) {
    switch (eventCode) {
        case 4:
        case 5:
        case 15:
            return 3;
        case 2:
        case 3:
        case 12:
            return 4;
        default:
            return 5;
    }
}

}  // namespace

std::string VoicemailAdapter::getInterfaceName() const {
    return "OvixPolicyCallback";
}

std::string VoicemailAdapter::serverInUse() {
    zyn::RecursiveReadLock lock(&m_serverQueueLock);
    return m_serverName;
}

std::shared_ptr<ServerHealth> VoicemailAdapter::getServerHealth() {
    zyn::ScopedLock lock(&m_serverHealthMutex);
    return m_serverHealth;
}

void VoicemailAdapter::initializeVoicemailServerHealth() {
    ZYN_LOG_DEBUG(logger, "Initializing voicemail service health");
    initVoicemailParams();
    const std::string server = serverInUse();
    {
        zyn::ScopedLock lock(&m_serverHealthMutex);
        // A later start keeps the record; every update refreshes its information.
        if (!m_serverHealth) {
            m_serverHealth =
                ServerHealth::create(m_unifiedFactory, server, 0, server, m_port, kProtocol, kServerType,
                                     ServerConnectionStatusEnum::Disconnected, ServerHealthStatusEnum::Failed);
        }
    }
    addUpdateServerHealthCoreInformation(EventCode::kNone, false);
    zyn::ScopedLock lock(&m_serverHealthMutex);
    m_serverHealthInitialized = true;
    m_serverHealthCondition.broadcast();
}

void VoicemailAdapter::addUpdateServerHealthCoreInformation(std::int32_t eventCode, bool wait) {
    const std::string port = std::to_string(m_port);
    std::int32_t family = kDefaultIpAddressFamily;
    {
        zyn::ScopedLock lock(&m_sourceMutex);
        if (m_pZynVoicemailSource) {
            const std::int32_t protocol = m_pZynVoicemailSource->getTransportProtocol();
            if (protocol == 0 || protocol == 1) family = protocol;
        }
    }
    ZYN_LOG_DEBUG(logger, "transportProtocol(" << kProtocol << ", port(" << port << ")");
    const auto event =
        ServiceEventImpl::create(m_unifiedFactory, eventCode, kFeatureSetId, severityOf(eventCode), true, true);

    std::shared_ptr<ServerHealth> record;
    {
        zyn::ScopedLock lock(&m_serverHealthMutex);
        // Until the first start has made the record; Destroy ends the wait of an update that comes too early.
        while (wait && !m_serverHealthInitialized && !m_stopping) m_serverHealthCondition.wait(m_serverHealthMutex);
        record = m_serverHealth;
    }
    if (!record) return;
    const std::string server = serverInUse();
    record->updateInfo(server, family, event, server, port, kProtocol, kServerType);
    if (!record->isCommitted()) {
        ZYN_LOG_DEBUG(logger, "Committing server health object");
        record->commit();
    }
}

void VoicemailAdapter::updateServerHealthAsConnecting() {
    ZYN_LOG_DEBUG(logger, "Updating Server health as connecting");
    addUpdateServerHealthCoreInformation(EventCode::kNone, true);
    if (const auto record = getServerHealth()) {
        record->updateState(ServerConnectionStatusEnum::Connecting, ServerHealthStatusEnum::Pending);
    }
}

void VoicemailAdapter::updateServerHealthAsConnected() {
    ZYN_LOG_DEBUG(logger, "Updating Server health as connected");
    addUpdateServerHealthCoreInformation(EventCode::kNone, true);
    if (const auto record = getServerHealth()) {
        record->updateState(ServerConnectionStatusEnum::Connected, ServerHealthStatusEnum::Healthy);
    }
}

void VoicemailAdapter::updateServerHealthAsDisconnecting() {
    ZYN_LOG_DEBUG(logger, "Updating Server health as disconnecting");
    addUpdateServerHealthCoreInformation(EventCode::kNone, true);
    if (const auto record = getServerHealth()) {
        record->updateState(ServerConnectionStatusEnum::Disconnecting, ServerHealthStatusEnum::Pending);
    }
}

void VoicemailAdapter::updateServerHealthAsDisconnected(std::int32_t eventCode, VoicemailErrorEnum::VoicemailError) {
    ZYN_LOG_DEBUG(logger, "Updating Server health as disconnected - eventCode(" << eventCode << ")");
    addUpdateServerHealthCoreInformation(eventCode, true);
    const auto record = getServerHealth();
    if (!record) return;
    if (eventCode == EventCode::kHttpDisabledByOvixPolicy) {
        record->updateState(ServerConnectionStatusEnum::DisabledByPolicy, ServerHealthStatusEnum::Failed);
    } else if (!checkIsHTTPDisabledByOvixPolicy()) {
        // While the policy forbids HTTP the record keeps showing that.
        record->updateState(ServerConnectionStatusEnum::Disconnected, ServerHealthStatusEnum::Failed);
    }
}

void VoicemailAdapter::updateServerHealthAsDisconnectedWaitingToRetry(std::int32_t eventCode,
                                                                      VoicemailErrorEnum::VoicemailError) {
    ZYN_LOG_DEBUG(logger,
                  "Updating Server health as disconnected but waiting to retry - eventCode(" << eventCode << ")");
    addUpdateServerHealthCoreInformation(eventCode, true);
    if (const auto record = getServerHealth()) {
        record->updateState(ServerConnectionStatusEnum::WaitingToRetry, ServerHealthStatusEnum::Pending);
    }
}

std::int32_t VoicemailAdapter::getEventCodesFromError(VoicemailErrorEnum::VoicemailError error) {
    ZYN_LOG_DEBUG(logger, "enumVoicemailError(" << error << ")");
    if (error == VoicemailErrorEnum::AuthenticationFailed) {
        const auto provider = credentialsProvider();
        const bool noCredentials = !provider || (provider->getUsername().empty() && provider->getPassword().isEmpty());
        return noCredentials ? EventCode::kNoCredentials : EventCode::kAuthenticationFailed;
    }
    const auto found = kEventCodes.find(error);
    return found == kEventCodes.end() ? EventCode::kNone : found->second;
}

void VoicemailAdapter::updateServerHealthForError(zyn::ErrorPtr error) {
    if (!error || error->getDomain() != kErrorDomain) return;
    const VoicemailErrorEnum::VoicemailError converted = convertError(error);
    updateServerHealthAsDisconnected(getEventCodesFromError(converted), converted);
}

bool VoicemailAdapter::checkIsHTTPDisabledByOvixPolicy() {
    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    if (!systemService || !systemService->isEdgeConnected()) return false;
    const auto policy = systemService->getOvixPolicyHandler();
    if (!policy || policy->isServiceAllowed(OvixServiceKindEnum::Http)) return false;
    ZYN_LOG_DEBUG(logger, "HTTP disabled by Ovix policy");
    return true;
}

void VoicemailAdapter::OnOvixPolicyChanged() {
    enqueueOnTaskDispatcher(makeTask("updateHTTPDisabledByOvixPolicy",
                                     [](VoicemailAdapter& self) { self.updateHTTPDisabledByOvixPolicy(); }));
}

void VoicemailAdapter::updateHTTPDisabledByOvixPolicy() {
    // A policy that allows HTTP again starts no sign-in here: the reconnection paths do.
    if (!checkIsHTTPDisabledByOvixPolicy()) return;
    ZYN_LOG_DEBUG(logger, "Ovix policy changed, HTTP is disabled by Ovix policy");
    resetTimers();
    backgroundUnregisterClient();
    ZYN_LOG_DEBUG(logger, "After backgroundUnregisterClient: m_switchLock unlocked");
    m_registerResult.exchange(VoicemailErrorEnum::HttpDisabledByOvixPolicy);
    updateServerHealthAsDisconnected(EventCode::kHttpDisabledByOvixPolicy,
                                     VoicemailErrorEnum::HttpDisabledByOvixPolicy);
    fireRegisterResultChanged();
}

}  // namespace ZynUnified
