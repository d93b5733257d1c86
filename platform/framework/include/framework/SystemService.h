#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Credentials.h"
#include "framework/UnifiedService.h"

// The client's system service: credentials of the feature sets, the edge and its policy, data resets and the health
// of the servers that the feature sets use. Safe to call from any thread. A host sets and reads its state through
// framework/FrameworkControl.h.
namespace ZynUnified {

class UnifiedFactory;

// The services that the edge policy may allow or forbid.
namespace OvixServiceKindEnum {
enum OvixServiceKind : std::int32_t { Http = 3 };
}

class OvixPolicyCallback : public UnifiedCallback {
public:
    ~OvixPolicyCallback() override;
    // On the thread that changed the policy.
    virtual void OnOvixPolicyChanged() = 0;
    std::string getInterfaceName() const override;
};

class OvixPolicyHandlerObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~OvixPolicyHandlerObserver() override;
    std::string getInterfaceName() const override;
};

// The edge policy: which services may go through the edge.
class OvixPolicyHandler : public virtual UnifiedBusinessObject {
public:
    ~OvixPolicyHandler() override;
    virtual void addCallback(std::shared_ptr<OvixPolicyCallback> callback) = 0;
    virtual void removeCallback(std::shared_ptr<OvixPolicyCallback> callback) = 0;
    // True for a kind that the policy does not name.
    virtual bool isServiceAllowed(OvixServiceKindEnum::OvixServiceKind kind) = 0;
    std::string getInterfaceName() const override;
};

class ProviderResetDataCallback : public UnifiedCallback {
public:
    ~ProviderResetDataCallback() override;
    // The user asked to remove the data that the feature sets keep; on the thread that asked.
    virtual void OnResetData(std::int32_t reason) = 0;
    std::string getInterfaceName() const override;
};

// Where feature sets register for data resets.
class ProviderResetDataHandler {
public:
    virtual ~ProviderResetDataHandler();
    virtual void addCallback(std::shared_ptr<ProviderResetDataCallback> callback) = 0;
    virtual void removeCallback(std::shared_ptr<ProviderResetDataCallback> callback) = 0;
};

class ServiceEventObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~ServiceEventObserver() override;
    std::string getInterfaceName() const override;
};

// Why a server's health changed.
class ServiceEvent : public virtual UnifiedBusinessObject {
public:
    ~ServiceEvent() override;
    virtual std::int32_t getEventCode() = 0;
    virtual std::uint32_t getFeatureSetId() = 0;
    virtual std::int32_t getSeverity() = 0;
    std::string getInterfaceName() const override;
};

class ServiceEventImpl : public virtual ServiceEvent, public UnifiedBusinessObjectImpl {
public:
    // With `userVisible` the client shows the event; with `recorded` it keeps it in the problem report.
    ServiceEventImpl(std::shared_ptr<UnifiedFactory> factory, std::int32_t eventCode, std::uint32_t featureSetId,
                     std::int32_t severity, bool userVisible, bool recorded);
    ~ServiceEventImpl() override;
    // Made by the framework's code, so that an event the framework keeps outlives a module that has unloaded.
    static std::shared_ptr<ServiceEventImpl> create(std::shared_ptr<UnifiedFactory> factory, std::int32_t eventCode,
                                                    std::uint32_t featureSetId, std::int32_t severity, bool userVisible,
                                                    bool recorded);

    std::int32_t getEventCode() override { return eventCode_; }
    std::uint32_t getFeatureSetId() override { return featureSetId_; }
    std::int32_t getSeverity() override { return severity_; }
    bool isUserVisible() const { return userVisible_; }
    bool isRecorded() const { return recorded_; }

protected:
    void initNotifiers() override;

private:
    const std::int32_t eventCode_;
    const std::uint32_t featureSetId_;
    const std::int32_t severity_;
    const bool userVisible_;
    const bool recorded_;
};

namespace ServerConnectionStatusEnum {
enum ServerConnectionStatus : std::int32_t {
    Connected = 1,
    Connecting = 2,
    Disconnected = 3,
    WaitingToRetry = 4,
    Disconnecting = 5,
    DisabledByPolicy = 12,
};
}

namespace ServerHealthStatusEnum {
enum ServerHealthStatus : std::int32_t { Pending = 0, Healthy = 1, Failed = 2 };
}

// What the client shows of one server that a feature set uses.
struct ServerHealthState {
    std::string name;
    std::int32_t ipAddressFamily = 0;
    std::string host;
    std::string port;
    std::string protocol;
    std::int32_t serverType = 0;
    ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus{};
    ServerHealthStatusEnum::ServerHealthStatus healthStatus{};
    std::shared_ptr<ServiceEvent> event;  // the last one given; empty until then
};

// A server-health record. Safe to call from any thread. Once committed, the system service of its factory shows it.
class ServerHealth : public std::enable_shared_from_this<ServerHealth> {
public:
    ServerHealth(std::shared_ptr<UnifiedFactory> factory, const std::string& name, std::int32_t ipAddressFamily,
                 const std::string& host, std::int32_t port, const std::string& protocol, std::int32_t serverType,
                 ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus,
                 ServerHealthStatusEnum::ServerHealthStatus healthStatus);
    ~ServerHealth();
    // Made by the framework's code, so that a record the system service keeps outlives a module that has unloaded.
    static std::shared_ptr<ServerHealth> create(std::shared_ptr<UnifiedFactory> factory, const std::string& name,
                                                std::int32_t ipAddressFamily, const std::string& host,
                                                std::int32_t port, const std::string& protocol, std::int32_t serverType,
                                                ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus,
                                                ServerHealthStatusEnum::ServerHealthStatus healthStatus);

    void updateInfo(const std::string& name, std::int32_t ipAddressFamily, std::shared_ptr<ServiceEvent> event,
                    const std::string& host, const std::string& port, const std::string& protocol,
                    std::int32_t serverType);
    void updateState(ServerConnectionStatusEnum::ServerConnectionStatus connectionStatus,
                     ServerHealthStatusEnum::ServerHealthStatus healthStatus);
    bool isCommitted() const;
    // Hands the record to the system service; the first call only counts.
    void commit();

    ServerHealthState getState() const;
    // Every state that the record has had, the one at construction first.
    std::vector<ServerHealthState> getHistory() const;
    // Forgets every state but the present one.
    void forgetHistory();

private:
    const std::weak_ptr<UnifiedFactory> factory_;
    mutable std::mutex mutex_;
    std::vector<ServerHealthState> history_;  // never empty; guarded by mutex_
    bool committed_ = false;                  // guarded by mutex_
};

class SystemServiceObserver : public virtual UnifiedServiceObserver {
public:
    ~SystemServiceObserver() override;
    std::string getInterfaceName() const override;
};

class SystemService : public virtual UnifiedService {
public:
    ~SystemService() override;
    // The credentials of that feature set, or empty when the client has given none.
    virtual std::shared_ptr<Credentials> getCredentials(std::uint32_t featureSetId) = 0;
    // Records what the feature set found out about the credentials of that identifier.
    virtual void setCredentialsVerified(std::uint32_t credentialsId, bool verified) = 0;
    virtual void setAuthenticateError(std::uint32_t credentialsId, bool error) = 0;
    // Whether the client reaches its servers through the remote-access edge at the moment.
    virtual bool isEdgeConnected() = 0;
    virtual std::shared_ptr<OvixPolicyHandler> getOvixPolicyHandler() = 0;
    virtual std::shared_ptr<ProviderResetDataHandler> getProviderResetDataHandler() = 0;
    // The committed server-health records, in order of committing.
    virtual std::vector<std::shared_ptr<ServerHealth>> getServerHealthRecords() = 0;
    virtual void addServerHealth(std::shared_ptr<ServerHealth> record) = 0;
    std::string getInterfaceName() const override;
};

}  // namespace ZynUnified
