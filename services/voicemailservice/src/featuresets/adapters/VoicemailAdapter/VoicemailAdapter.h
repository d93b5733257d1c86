#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "VMTimer/VMTimer.h"
#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/Voicemail.h"
#include "Voicemail/VoicemailContactSearch.h"
#include "Voicemail/VoicemailManagerObserver.h"
#include "Voicemail/VoicemailStorageProvider.h"
#include "Voicemail/records/VoicemailCompose.h"
#include "framework/FeatureSet.h"
#include "framework/PropertyNotifier.h"
#include "framework/SystemService.h"
#include "framework/UnifiedFactory.h"
#include "netutils/Edge.h"
#include "runtime/Condition.h"
#include "runtime/Mutex.h"
#include "runtime/ReadWriteLock.h"
#include "runtime/Task.h"
#include "services/VoicemailFeatureSet.h"
#include "systemmonitor/SystemMonitor.h"

namespace zyn {
class VoicemailManager;
class VoicemailAttachment;
class VoicemailContact;
}  // namespace zyn

namespace ZynUnified {

class BroadcastMessageImpl;
class BroadcastMessageObserverFromZyn;
class VoicemailAdapterCredentialsProviderImpl;
class VoicemailContactSearchObserver;
class VoicemailCredentialsObserver;
class VoicemailImpl;
class VoicemailManagerObserver;
class VoicemailNetworkSensingObserver;
class VoicemailObserverFromZyn;
class VoicemailServiceResetDataCallback;
class VoicemailServiceTelemetry;
class VoicemailSourceObserver;
class VoicemailSystemMonitorObserver;

// The voicemail feature set: the one object of the process through which the framework drives the voicemail
// component and through which the voicemail service reaches it. Made by getInstance during injection; Destroy makes
// it inert, and the module's static destruction releases it.
//
// Threads: the framework's threads call the FeatureSetAdapter operations; the client's threads call the
// VoicemailFeatureSet operations; sign-in and sign-out run on the background dispatcher; every report of the
// component and every change of a business object runs on the services dispatcher; timer threads and pool workers
// only post. The lock that guards each member is named beside it.
class VoicemailAdapter : public VoicemailFeatureSet,
                         public FeatureSetAdapter,
                         public zyn::VMTimerCallback,
                         public OvixPolicyCallback,
                         public zyn::VoicemailStorageProvider,
                         public std::enable_shared_from_this<VoicemailAdapter> {
public:
    static constexpr std::uint32_t kFeatureSetId = VoicemailFeatureSet::kFeatureSetId;
    static constexpr std::uint32_t kDependencyFeatureSetId = 1300;

    // m_registerStatus.
    enum RegisterStatus : std::int32_t { Unregistered = 0, Registered = 2 };

    // One entry of m_messageTypes.
    struct MessageTypeEntry {
        VoicemailMessageTypeEnum::VoicemailMessageType type;
        bool allowed;
    };

    static std::shared_ptr<VoicemailAdapter> getInstance(std::shared_ptr<UnifiedFactory> factory);

    explicit VoicemailAdapter(std::shared_ptr<UnifiedFactory> factory);
    ~VoicemailAdapter() override;

    // ---- VoicemailFeatureSet (client threads) ----
    bool init(std::string reserved, bool autoFetchAudioAttachments) override;
    void purgeDeletedVoicemails() override;
    void fetchDeletedVoicemailsOnDemand() override;
    unsigned int getAudioAttachmentsCount(std::shared_ptr<Voicemail> voicemail) override;
    unsigned int getUnreadVoicemailCount() override;
    unsigned int getTotalVoicemailCount() override;
    unsigned int getDeletedVoicemailCount() override;
    VoicemailCapabilityEnum::VoicemailCapability getCapability() override;
    std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>> getVoicemails() override;
    VoicemailErrorEnum::VoicemailError getRegisterResult() override;
    void sendVoicemail(std::shared_ptr<VoicemailCompose> compose, int invokerType) override;
    void forwardVoicemail(std::shared_ptr<VoicemailCompose> compose) override;
    void search(std::string term, int maxResults) override;
    void reconnectOnDemand(int signOutFirst) override;
    bool isReconnectionPending() override;
    bool isLockoutActive() override;
    void allowVoicemailMessageType(VoicemailMessageTypeEnum::VoicemailMessageType type, bool allowed) override;

    // ---- FeatureSetAdapter (framework threads) ----
    void StartFeatureSet(std::uint32_t featureSetId, ServiceEvents events) override;
    void StopFeatureSet(std::uint32_t featureSetId, ServiceEvents events) override;
    void Destroy() override;
    bool IsFeatureSetStarted(std::uint32_t featureSetId) override;
    bool IsFeatureSetProvisioned(std::uint32_t featureSetId) override;
    std::vector<std::uint32_t> GetFeatureSetDependencies(std::uint32_t featureSetId) override;

    // ---- zyn::VMTimerCallback (the timer's thread; only posts) ----
    void onTimer(std::shared_ptr<zyn::VMTimer> timer) override;

    // ---- OvixPolicyCallback (the policy handler's thread; only posts) ----
    std::string getInterfaceName() const override;
    void OnOvixPolicyChanged() override;

    // ---- zyn::VoicemailStorageProvider (a voicemail pool worker) ----
    zyn::VoicemailStoragePtr provideStorage() override;

    // ---- Posting ----
    // Each drops the task once Destroy has begun.
    void enqueueOnServicesDispatcher(zyn::TaskPtr task);
    void enqueueOnTaskDispatcher(zyn::TaskPtr task);
    // Returns once the task has run; only the feature set's stop uses it.
    void enqueueBlockOnServicesDispatcher(zyn::TaskPtr task);
    std::shared_ptr<UnifiedFactory> getUnifiedFactory() const;
    bool isStopping() const;

    // ---- Life cycle ----
    void removeCredentialsObserver();
    void removeHostnameObserver();

    // ---- Configuration ----
    void initVoicemailParams();
    void readVoicemailServerList();
    bool readConfigValue(const std::string& key, std::string& value);

    // ---- Per-user directory and data reset ----
    void resetData();
    void registerResetDataCallback();
    void unregisterResetDataCallback();

    // ---- Server health and edge policy ----
    void initializeVoicemailServerHealth();
    void addUpdateServerHealthCoreInformation(std::int32_t eventCode, bool wait);
    void updateServerHealthAsConnecting();
    void updateServerHealthAsConnected();
    void updateServerHealthAsDisconnecting();
    void updateServerHealthAsDisconnected(std::int32_t eventCode, VoicemailErrorEnum::VoicemailError error);
    void updateServerHealthAsDisconnectedWaitingToRetry(std::int32_t eventCode,
                                                        VoicemailErrorEnum::VoicemailError error);
    std::int32_t getEventCodesFromError(VoicemailErrorEnum::VoicemailError error);
    void updateServerHealthForError(zyn::ErrorPtr error);
    bool checkIsHTTPDisabledByOvixPolicy();
    void updateHTTPDisabledByOvixPolicy();

    // ---- Sign-in and sign-out ----
    void registerClient();
    void switchUser(bool unregisterFirst, bool checkLastResult, bool deferInBackground);
    void switchUserBlocking(bool unregisterFirst, bool checkLastResult);
    bool registerClientBlocking();
    void unregisterClient();
    void backgroundUnregisterClient();
    bool unregisterClientBlocking();
    void voicemailSourceDidStart(zyn::VoicemailSourcePtr source, const std::shared_ptr<zyn::VoicemailContact>& user);
    void voicemailSourceStartDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error);
    void voicemailSourceDidStop(zyn::VoicemailSourcePtr source);
    void voicemailSourceStopDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error);
    void onHostnameChanged();
    std::int32_t getRegisterStatus() const;

    // ---- Errors ----
    static VoicemailErrorEnum::VoicemailError convertError(const zyn::ErrorPtr& error);
    static bool canReconnectForError(VoicemailErrorEnum::VoicemailError error);
    bool isReconnectionAllowed(const zyn::ErrorPtr& error);
    void fireRegisterResultChanged();
    void fireRegisterResultChangedBlocking();

    // ---- Reconnection, fail-over and lock-out ----
    void reconnect(bool unregisterFirst, bool checkLastResult);
    void reconnectBlocking(bool unregisterFirst, bool checkLastResult);
    void onReconnectionTimer(std::shared_ptr<zyn::VMTimer> timer);
    bool shouldReconnect(const zyn::ErrorPtr& error);
    bool shouldFailOver(const zyn::ErrorPtr& error);
    void doFailOverOrReconnect(bool failOver, bool retry, bool failOverAllowed);
    void setReconnectTimer();
    void setSuccessfulConnectionTimer();
    void setTestConnectionTimer();
    void setEdgeSSOTimer();
    void setDisconnectTimer();
    void setLockoutTimer();
    void resetTimers();
    void resetDisconnectTimer();
    void resetLockoutTimer();
    void checkConnectionPhase();
    void setUniqueVMServerQueue(const std::vector<std::string>& servers);
    void selectServer(const std::string& server);
    void rotateServerQueue();
    void voicemailSourceDidBecomeInvalid(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error);
    void voicemailSourceFinishFetchingVoicemailsDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error);
    void voicemailSourceStartNotificationDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error);

    // ---- Voicemail list and counts (services dispatcher) ----
    void voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager> manager, zyn::VoicemailSet voicemails);
    void voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                             zyn::VoicemailSet voicemails);
    void voicemailManagerUnreadVoicemailCountDidChange(std::shared_ptr<zyn::VoicemailManager> manager);
    void voicemailManagerVoicemailSourceFailureCase(std::shared_ptr<zyn::VoicemailManager> manager,
                                                    zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error);
    void voicemailDidChange(zyn::VoicemailPtr voicemail);
    void voicemailSourceDidExpungeDeletedVoicemails(zyn::VoicemailSourcePtr source);
    void voicemailSourceDidFinishFetchingVoicemails(zyn::VoicemailSourcePtr source);
    void voicemailSourceDidStartNotification(zyn::VoicemailSourcePtr source);
    static void setUserInfo(const std::shared_ptr<zyn::VoicemailContact>& user);

    // ---- Broadcast messages (services dispatcher) ----
    void voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                 zyn::BroadcastMessageSet messages);
    void voicemailManagerDidRemoveBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                    zyn::BroadcastMessageSet messages);
    void broadcastMessageWillFetchAudioAttachments(zyn::BroadcastMessagePtr message);
    void broadcastMessageDidFetchAudioAttachments(zyn::BroadcastMessagePtr message,
                                                  std::vector<std::shared_ptr<zyn::VoicemailAttachment>> attachments);
    void broadcastMessageFetchAudioAttachmentsDidFail(zyn::BroadcastMessagePtr message, const zyn::ErrorPtr& error);
    void broadcastMessageMarkedAsHeardDidFail(zyn::BroadcastMessagePtr message, const zyn::ErrorPtr& error);

    // ---- Outgoing messages and contact search ----
    void voicemailSourceDidSendVoicemail(zyn::VoicemailSourcePtr source, const zyn::VoicemailComposePtr& compose);
    void voicemailSourceDidForwardVoicemail(zyn::VoicemailSourcePtr source, const zyn::VoicemailComposePtr& compose);
    void voicemailSourceSendVoicemailDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error,
                                             const zyn::VoicemailComposePtr& compose);
    void voicemailSourceForwardVoicemailDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error,
                                                const zyn::VoicemailComposePtr& compose);
    void voicemailContactSearchCompleted(std::string term, zyn::ErrorPtr error,
                                         std::vector<std::shared_ptr<zyn::VoicemailContact>> contacts);

    // ---- Audio (services dispatcher) ----
    void voicemailWillFetchAudioAttachments(zyn::VoicemailPtr voicemail);
    void voicemailDidFetchAudioAttachments(zyn::VoicemailPtr voicemail,
                                           std::vector<std::shared_ptr<zyn::VoicemailAttachment>> attachments);
    void voicemailFetchAudioAttachmentsDidFail(zyn::VoicemailPtr voicemail, const zyn::ErrorPtr& error);

    // ---- Application, power and network events (services dispatcher) ----
    void onAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::AppEventType type);
    void onPowerEvent(ZynSystemMonitor::PowerEventTypeEnum::PowerEventType type);
    void onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event);
    bool isLocalIpAddressChanged();

private:
    void startVoicemailFeatureSet();
    void stopVoicemailFeatureSet();

    // Builds a task named "VoicemailAdapter::" + `member` that runs `function` with a strong reference to this
    // adapter.
    zyn::TaskPtr makeTask(const std::string& member, std::function<void(VoicemailAdapter&)> function);

    // ---- Members, in the order of declaration that the design fixes. ----
    zyn::ReadWriteLock m_switchLock;  // held for writing from the start of a sign-in or sign-out to its end
    std::string m_voicemailDirectory;
    bool m_autoFetchAudioAttachments = true;
    std::map<zyn::VoicemailComposePtr, std::shared_ptr<VoicemailCompose>> m_pendingComposes;  // m_outgoingMutex
    zyn::Mutex m_outgoingMutex;
    zyn::Mutex m_messageTypesMutex;
    std::map<std::string, MessageTypeEntry> m_messageTypes;  // m_messageTypesMutex
    std::shared_ptr<zyn::VMTimer> m_edgeSSOTimer;
    std::shared_ptr<zyn::VMTimer> m_reconnectionTimer;
    std::shared_ptr<zyn::VMTimer> m_successfulConnectionTimer;
    std::shared_ptr<zyn::VMTimer> m_testConnectionTimer;
    std::shared_ptr<zyn::VMTimer> m_disconnectTimer;
    bool m_isEdgeSSO = false;
    bool m_useReconnection = true;
    std::int32_t m_successfulReconnectionInterval = 300;
    std::int32_t m_reconnectionAttempts = 0;
    std::int32_t m_reconnectionTimeSlot = 20;
    std::int32_t m_maxReconnectionTries = 0;
    std::int32_t m_largestReconnectionExponential = 5;
    bool m_reconnectionPending = false;
    bool m_phaseSourceStarted = false;
    bool m_phaseNotificationStarted = false;
    bool m_phaseVoicemailsFetched = false;
    std::shared_ptr<zyn::VMTimer> m_lockoutTimer;
    std::atomic<bool> m_lockoutActive = false;
    std::atomic<std::int32_t> m_ssoTokenFailures = 0;
    std::string m_primaryServer;
    std::string m_lastConnectedServer;
    std::string m_ssoTokenServer;
    std::deque<std::string> m_serverQueue;  // m_serverQueueLock
    zyn::RecursiveReadWriteLock m_serverQueueLock;
    std::shared_ptr<UnifiedFactory> m_unifiedFactory;
    zyn::Mutex m_featureSetMutex;
    bool m_featureSetStarted = false;                       // m_featureSetMutex
    bool m_initialized = false;                             // m_initializedMutex
    std::set<std::shared_ptr<VoicemailImpl>> m_voicemails;  // m_voicemailsLock
    zyn::ReadWriteLock m_voicemailsLock;
    std::set<std::shared_ptr<BroadcastMessageImpl>> m_broadcastMessages;  // m_broadcastMessagesLock
    zyn::ReadWriteLock m_broadcastMessagesLock;
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> m_pZynVoicemailSource;  // m_sourceMutex
    std::shared_ptr<ServerHealth> m_serverHealth;
    zyn::VoicemailContactSearchPtr m_contactSearch;  // m_contactSearchMutex
    zyn::Mutex m_contactSearchMutex;
    std::int32_t m_registerStatus = Unregistered;
    bool m_stopEventSignalled = false;       // m_stopEventMutex
    bool m_serverHealthInitialized = false;  // m_serverHealthMutex
    bool m_stoppingFeatureSet = false;
    std::atomic<std::int32_t> m_registerResult = VoicemailErrorEnum::NotRegistered;
    std::shared_ptr<VoicemailCredentialsObserver> m_credentialsObserver;
    std::shared_ptr<VoicemailManagerObserver> m_voicemailManagerObserver;
    std::shared_ptr<VoicemailSourceObserver> m_voicemailSourceObserver;
    std::shared_ptr<VoicemailObserverFromZyn> m_voicemailObserver;
    std::shared_ptr<BroadcastMessageObserverFromZyn> m_broadcastMessageObserver;
    std::shared_ptr<VoicemailSystemMonitorObserver> m_systemMonitorObserver;
    std::shared_ptr<VoicemailNetworkSensingObserver> m_networkSensingObserver;
    std::shared_ptr<VoicemailContactSearchObserver> m_contactSearchObserver;
    std::shared_ptr<VoicemailServiceTelemetry> m_telemetry;
    std::shared_ptr<ZynSystemMonitor::SystemMonitor> m_systemMonitor;
    std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> m_credentialsProvider;
    std::string m_inboxFolderName;
    std::string m_trashFolderName;
    std::string m_cookieCacheDir;
    std::string m_secureAttachmentsPolicy;
    std::atomic<bool> m_isInBackground = false;
    std::atomic<bool> m_isSuspended = false;
    std::atomic<bool> m_switchUserPending = false;
    bool m_useBroadcast = false;
    std::shared_ptr<VoicemailServiceResetDataCallback> m_resetDataCallback;
    std::int32_t m_sessionKeepAliveInterval = 1620;
    std::string m_serverName;
    std::int32_t m_port = 443;
    std::weak_ptr<PropertyNotifierConnection> m_hostnameConnection;
    std::int32_t m_pollingIntervalDeletedVM = 3540;
    std::int32_t m_pollingIntervalSentVM = 3660;
    bool m_sentBoxEnabled = true;
    std::int32_t m_contactSearchMaxResults = 0;  // m_contactSearchMutex
    std::string m_currentSearchTerm;             // m_contactSearchMutex
    zyn::Mutex m_stopEventMutex;
    zyn::Condition m_stopEvent;
    zyn::Mutex m_serverHealthMutex;
    zyn::Condition m_serverHealthCondition;
    zyn::Mutex m_dispatchMutex;
    zyn::Mutex m_sourceMutex;
    std::atomic<bool> m_stopping = false;          // set under m_dispatchMutex; read without it
    bool m_lastErrorWasSSOAuthentication = false;  // m_registrationMutex
    zyn::Mutex m_registrationMutex;
    zyn::Mutex m_initializedMutex;
    std::string m_localIpAddress;
    std::int32_t m_lastVisibility = 0;
};

}  // namespace ZynUnified
