#include <algorithm>

#include "BuiltInServices.h"
#include "SystemServiceImpl.h"
#include "framework/UnifiedFactory.h"
#include "netutils/Edge.h"

namespace ZynUnified {

OvixPolicyCallback::~OvixPolicyCallback() = default;
std::string OvixPolicyCallback::getInterfaceName() const {
    return "OvixPolicyCallback";
}
OvixPolicyHandlerObserver::~OvixPolicyHandlerObserver() = default;
std::string OvixPolicyHandlerObserver::getInterfaceName() const {
    return "OvixPolicyHandlerObserver";
}
OvixPolicyHandler::~OvixPolicyHandler() = default;
std::string OvixPolicyHandler::getInterfaceName() const {
    return "OvixPolicyHandler";
}
ProviderResetDataCallback::~ProviderResetDataCallback() = default;
std::string ProviderResetDataCallback::getInterfaceName() const {
    return "ProviderResetDataCallback";
}
ProviderResetDataHandler::~ProviderResetDataHandler() = default;
ServiceEventObserver::~ServiceEventObserver() = default;
std::string ServiceEventObserver::getInterfaceName() const {
    return "ServiceEventObserver";
}
ServiceEvent::~ServiceEvent() = default;
std::string ServiceEvent::getInterfaceName() const {
    return "ServiceEvent";
}
SystemServiceObserver::~SystemServiceObserver() = default;
std::string SystemServiceObserver::getInterfaceName() const {
    return "SystemServiceObserver";
}
SystemService::~SystemService() = default;
std::string SystemService::getInterfaceName() const {
    return "SystemService";
}
CredentialsNotifiers::~CredentialsNotifiers() = default;
CredentialsObserver::~CredentialsObserver() = default;
std::string CredentialsObserver::getInterfaceName() const {
    return "CredentialsObserver";
}
Credentials::~Credentials() = default;
std::string Credentials::getInterfaceName() const {
    return "Credentials";
}

ServiceEventImpl::ServiceEventImpl(std::shared_ptr<UnifiedFactory> factory, std::int32_t eventCode,
                                   std::uint32_t featureSetId, std::int32_t severity, bool userVisible, bool recorded)
    : UnifiedBusinessObjectImpl(std::move(factory), "ServiceEventImpl"),
      eventCode_(eventCode),
      featureSetId_(featureSetId),
      severity_(severity),
      userVisible_(userVisible),
      recorded_(recorded) {}

ServiceEventImpl::~ServiceEventImpl() = default;

std::shared_ptr<ServiceEventImpl> ServiceEventImpl::create(std::shared_ptr<UnifiedFactory> factory,
                                                           std::int32_t eventCode, std::uint32_t featureSetId,
                                                           std::int32_t severity, bool userVisible, bool recorded) {
    return std::make_shared<ServiceEventImpl>(std::move(factory), eventCode, featureSetId, severity, userVisible,
                                              recorded);
}

void ServiceEventImpl::initNotifiers() {
    ensureNotifiers<UnifiedBusinessObjectNotifiersImpl, UnifiedBusinessObjectObserver>();
}

ServerHealth::ServerHealth(std::shared_ptr<UnifiedFactory> factory, const std::string& name,
                           std::int32_t ipAddressFamily, const std::string& host, std::int32_t port,
                           const std::string& protocol, std::int32_t serverType,
                           ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus,
                           ServerHealthStatusEnum::ServerHealthStatus healthStatus)
    : factory_(factory) {
    history_.push_back({name, ipAddressFamily, host, std::to_string(port), protocol, serverType, connectionStatus,
                        healthStatus, nullptr});
}

ServerHealth::~ServerHealth() = default;

std::shared_ptr<ServerHealth> ServerHealth::create(std::shared_ptr<UnifiedFactory> factory, const std::string& name,
                                                   std::int32_t ipAddressFamily, const std::string& host,
                                                   std::int32_t port, const std::string& protocol,
                                                   std::int32_t serverType,
                                                   ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus,
                                                   ServerHealthStatusEnum::ServerHealthStatus healthStatus) {
    return std::make_shared<ServerHealth>(std::move(factory), name, ipAddressFamily, host, port, protocol, serverType,
                                          connectionStatus, healthStatus);
}

void ServerHealth::updateInfo(const std::string& name, std::int32_t ipAddressFamily,
                              std::shared_ptr<ServiceEvent> event, const std::string& host, const std::string& port,
                              const std::string& protocol, std::int32_t serverType) {
    std::lock_guard lock(mutex_);
    ServerHealthState state = history_.back();
    state.name = name;
    state.ipAddressFamily = ipAddressFamily;
    state.event = std::move(event);
    state.host = host;
    state.port = port;
    state.protocol = protocol;
    state.serverType = serverType;
    history_.push_back(std::move(state));
}

void ServerHealth::updateState(ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus,
                               ServerHealthStatusEnum::ServerHealthStatus healthStatus) {
    std::lock_guard lock(mutex_);
    ServerHealthState state = history_.back();
    state.connectionStatus = connectionStatus;
    state.healthStatus = healthStatus;
    history_.push_back(std::move(state));
}

bool ServerHealth::isCommitted() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

void ServerHealth::commit() {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(committed_, true)) return;
    }
    const auto factory = factory_.lock();
    const auto system = factory ? factory->getService<SystemService>() : nullptr;
    if (system) system->addServerHealth(shared_from_this());
}

ServerHealthState ServerHealth::getState() const {
    std::lock_guard lock(mutex_);
    return history_.back();
}

std::vector<ServerHealthState> ServerHealth::getHistory() const {
    std::lock_guard lock(mutex_);
    return history_;
}

void ServerHealth::forgetHistory() {
    std::vector<ServerHealthState> past;  // released after the unlock
    std::lock_guard lock(mutex_);
    past.push_back(std::move(history_.back()));
    history_.swap(past);
}

namespace builtin {

void CredentialsNotifiersImpl::OnInfoChanged() {
    OnUsernameChanged();
    OnPasswordChanged();
    OnOAuthTokenChanged();
}

CredentialsImpl::CredentialsImpl(std::shared_ptr<UnifiedFactory> factory, const Values& values)
    : UnifiedBusinessObjectImpl(std::move(factory), "CredentialsImpl"), values_(values) {}

CredentialsImpl::~CredentialsImpl() = default;

std::shared_ptr<CredentialsNotifiers> CredentialsImpl::getCredentialsNotifiers() {
    return std::dynamic_pointer_cast<CredentialsNotifiers>(getUnifiedBusinessObjectNotifiers());
}

void CredentialsImpl::initNotifiers() {
    ensureNotifiers<CredentialsNotifiersImpl, CredentialsObserver>();
}

void CredentialsImpl::post(void (CredentialsObserver::*fire)()) {
    factory_->getServicesDispatcher()->enqueue(
        [self = shared_from_this(), fire] {
            for (const auto& observer : self->observerSnapshot<CredentialsObserver>()) (*observer.*fire)();
        },
        "Credentials::fire", false, true);
}

OvixPolicyHandlerImpl::OvixPolicyHandlerImpl(std::shared_ptr<UnifiedFactory> factory)
    : UnifiedBusinessObjectImpl(std::move(factory), "OvixPolicyHandlerImpl") {}

void OvixPolicyHandlerImpl::initNotifiers() {
    ensureNotifiers<UnifiedBusinessObjectNotifiersImpl, UnifiedBusinessObjectObserver>();
}

void OvixPolicyHandlerImpl::addCallback(std::shared_ptr<OvixPolicyCallback> callback) {
    if (!callback) return;
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(callback));
}

void OvixPolicyHandlerImpl::removeCallback(std::shared_ptr<OvixPolicyCallback> callback) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(callbacks_.begin(), callbacks_.end(), callback);
    if (found != callbacks_.end()) callbacks_.erase(found);
}

bool OvixPolicyHandlerImpl::isServiceAllowed(OvixServiceKindEnum::OvixServiceKind kind) {
    std::lock_guard lock(mutex_);
    const auto found = allowed_.find(kind);
    return found == allowed_.end() || found->second;
}

void OvixPolicyHandlerImpl::setAllowed(OvixServiceKindEnum::OvixServiceKind kind, bool allowed) {
    std::vector<std::shared_ptr<OvixPolicyCallback>> callbacks;
    {
        std::lock_guard lock(mutex_);
        allowed_[kind] = allowed;
        callbacks = callbacks_;
    }
    for (const auto& callback : callbacks) callback->OnOvixPolicyChanged();
}

void ResetDataHandlerImpl::addCallback(std::shared_ptr<ProviderResetDataCallback> callback) {
    if (!callback) return;
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(callback));
}

void ResetDataHandlerImpl::removeCallback(std::shared_ptr<ProviderResetDataCallback> callback) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(callbacks_.begin(), callbacks_.end(), callback);
    if (found != callbacks_.end()) callbacks_.erase(found);
}

void ResetDataHandlerImpl::resetData(std::int32_t reason) {
    std::vector<std::shared_ptr<ProviderResetDataCallback>> callbacks;
    {
        std::lock_guard lock(mutex_);
        callbacks = callbacks_;
    }
    for (const auto& callback : callbacks) callback->OnResetData(reason);
}

SystemServiceImpl::SystemServiceImpl(std::shared_ptr<UnifiedFactory> factory)
    : UnifiedServiceImpl(factory, "SystemServiceImpl"),
      policy_(std::make_shared<OvixPolicyHandlerImpl>(factory)),
      reset_(std::make_shared<ResetDataHandlerImpl>()) {}

void SystemServiceImpl::initNotifiers() {
    ensureNotifiers<UnifiedServiceNotifiersImpl, UnifiedServiceObserver>();
}

std::shared_ptr<Credentials> SystemServiceImpl::getCredentials(std::uint32_t featureSetId) {
    return credentials(featureSetId);
}

std::shared_ptr<CredentialsImpl> SystemServiceImpl::credentials(std::uint32_t featureSetId) {
    std::lock_guard lock(mutex_);
    const auto found = credentials_.find(featureSetId);
    return found == credentials_.end() ? nullptr : found->second;
}

void SystemServiceImpl::setCredentials(std::uint32_t featureSetId, const CredentialsImpl::Values& values) {
    if (const auto existing = credentials(featureSetId)) {
        existing->change([&](CredentialsImpl::Values& current) { current = values; });
        return;
    }
    std::lock_guard lock(mutex_);
    credentials_[featureSetId] = std::make_shared<CredentialsImpl>(factory_, values);
}

void SystemServiceImpl::removeCredentials(std::uint32_t featureSetId) {
    std::shared_ptr<CredentialsImpl> removed;  // released after the unlock
    std::lock_guard lock(mutex_);
    const auto found = credentials_.find(featureSetId);
    if (found == credentials_.end()) return;
    removed = std::move(found->second);
    credentials_.erase(found);
}

template <typename Change>
void SystemServiceImpl::changeByIdentifier(std::uint32_t credentialsId, Change change) {
    std::vector<std::shared_ptr<CredentialsImpl>> all;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [featureSetId, credentials] : credentials_) all.push_back(credentials);
    }
    for (const auto& credentials : all) {
        if (credentials->getIdentifier() == credentialsId) credentials->change(change);
    }
}

void SystemServiceImpl::setCredentialsVerified(std::uint32_t credentialsId, bool verified) {
    changeByIdentifier(credentialsId,
                       [verified](CredentialsImpl::Values& values) { values.credentialsVerified = verified; });
}

void SystemServiceImpl::setAuthenticateError(std::uint32_t credentialsId, bool error) {
    changeByIdentifier(credentialsId, [error](CredentialsImpl::Values& values) { values.authenticateError = error; });
}

bool SystemServiceImpl::isEdgeConnected() {
    if (!zyn::netutils::GlobalEdgeStateController::isInitialized()) return false;
    const auto edge = zyn::netutils::GlobalEdgeStateController::getGlobalEdgeState();
    return edge && edge->isEdgeInUse();
}

std::vector<std::shared_ptr<ServerHealth>> SystemServiceImpl::getServerHealthRecords() {
    std::lock_guard lock(mutex_);
    return records_;
}

void SystemServiceImpl::addServerHealth(std::shared_ptr<ServerHealth> record) {
    if (!record) return;
    std::lock_guard lock(mutex_);
    if (std::find(records_.begin(), records_.end(), record) == records_.end()) records_.push_back(std::move(record));
}

void addSystemServiceLoader(std::map<std::string, UnifiedFactory::Loader>& loaders) {
    loaders[TypeMap<UnifiedService>::typeName<SystemService>()] = [](UnifiedFactory& factory) {
        factory.getServiceMap()->addItem<SystemService>(
            kSystemServiceId, std::make_shared<SystemServiceImpl>(factory.shared_from_this()));
    };
}

}  // namespace builtin
}  // namespace ZynUnified
