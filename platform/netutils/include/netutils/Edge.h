#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/ObserverSet.h"
#include "runtime/SecureString.h"

// The edge is the client's remote-access route to servers inside a company network. There is no tunnel here:
// requests always go by name. A host describes the edge state that the module reads; see
// netutils/EdgeControl.h.
namespace zyn::edge {

struct EdgeCredentials {
    SecureString token;
    bool verified = false;
    // Seconds since 1970.
    std::int32_t expiryTime = 0;
};

// One of an edge service's servers; its host name comes first.
struct EdgeServiceEntry {
    std::string hostName;
    std::uint16_t port = 0;
};

class EdgeService {
public:
    EdgeService(bool available, std::vector<EdgeServiceEntry> entries)
        : available_(available), entries_(std::move(entries)) {}
    bool isServiceAvailable() const { return available_; }
    const std::vector<EdgeServiceEntry>& getEntries() const { return entries_; }

private:
    bool available_;
    std::vector<EdgeServiceEntry> entries_;
};

class EdgeConfig {
public:
    explicit EdgeConfig(std::shared_ptr<EdgeService> httpEdgeService) : http_(std::move(httpEdgeService)) {}
    // Empty when the configuration has none.
    std::shared_ptr<EdgeService> getHttpEdgeService() const { return http_; }

private:
    std::shared_ptr<EdgeService> http_;
};

enum class EdgeConfigKind : std::int32_t { Http = 1 };

// A change of the network: "AllIpInterfaceDown", "IpInterfaceChanged" or "VisibilityChanged" (with the new
// visibility).
struct NetworkSensingEvent {
    std::string name;
    std::int32_t visibility = 0;
};

class NetworkSensingObserver {
public:
    virtual ~NetworkSensingObserver() = default;
    // On the notifying thread.
    virtual void onNetworkSensingEvent(const NetworkSensingEvent& event) = 0;
};

// Tells its observers of network changes, on the thread that raises them. Safe to call from any thread.
class NetworkSensingNotifier {
public:
    void addObserver(const std::shared_ptr<NetworkSensingObserver>& observer) { observers_.add(observer); }
    void removeObserver(const std::shared_ptr<NetworkSensingObserver>& observer) { observers_.remove(observer); }
    void notify(const NetworkSensingEvent& event) const {
        observers_.notify(&NetworkSensingObserver::onNetworkSensingEvent, event);
    }

private:
    ObserverSet<NetworkSensingObserver> observers_;
};

// What the client knows of the edge. Safe to read from any thread. A host changes it through
// zyn::edge::SettableEdgeState (netutils/EdgeControl.h).
class GlobalEdgeState {
public:
    GlobalEdgeState();
    virtual ~GlobalEdgeState() = default;

    bool isEdgeInUse() const;
    // While this is true the edge does not count as in use.
    bool isEdgeSuspended() const;
    // Empty when there are none.
    std::shared_ptr<EdgeCredentials> getEdgeCredentials() const;
    bool hasEdgeConfig(EdgeConfigKind kind) const;
    std::shared_ptr<EdgeConfig> getEdgeConfig(EdgeConfigKind kind) const;
    std::shared_ptr<NetworkSensingNotifier> getNetworkSensingNotifier() const { return notifier_; }

protected:
    void setEdgeInUse(bool inUse);
    void setEdgeSuspended(bool suspended);
    void setEdgeCredentials(std::shared_ptr<EdgeCredentials> credentials);
    void setEdgeConfig(EdgeConfigKind kind, std::shared_ptr<EdgeConfig> config);

private:
    mutable std::mutex mutex_;
    bool inUse_ = false;
    bool suspended_ = false;
    std::shared_ptr<EdgeCredentials> credentials_;
    std::shared_ptr<EdgeConfig> httpConfig_;
    const std::shared_ptr<NetworkSensingNotifier> notifier_;
};

}  // namespace zyn::edge

namespace zyn::netutils {

// The process's edge state, once a host has set it up.
struct GlobalEdgeStateController {
    static bool isInitialized();
    // Throws std::logic_error while uninitialised. May be empty.
    static std::shared_ptr<edge::GlobalEdgeState> getGlobalEdgeState();
};

}  // namespace zyn::netutils
