#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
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
    // The store of the user that the credentials give at this moment, in that user's directory on the server in
    // use; empty when either name leads out of the voicemail directory. A sign-in does not hand the adapter itself
    // to its source: the client may switch users before the source connects, so each sign-in's source gets a
    // provider that holds the user that sign-in read (makeSignInStorage). Any thread.
    zyn::VoicemailStoragePtr provideStorage() override;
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
    void setDisconnectTimer() EXCLUDES(m_timersMutex);
    void setLockoutTimer() EXCLUDES(m_timersMutex);
    void resetTimers() EXCLUDES(m_timersMutex);
    // Stops and drops the disconnect timer alone: a sign-out that the background would bring is called off, and
    // every other timer keeps running.
    void resetDisconnectTimer() EXCLUDES(m_timersMutex);
    void resetLockoutTimer() EXCLUDES(m_timersMutex);
    void checkConnectionPhase();
    void setUniqueVMServerQueue(const std::vector<std::string>& servers);
    void selectServer(const std::string& server);
    void rotateServerQueue() REQUIRES(m_serverQueueLock);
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
    void setUserInfo(const std::shared_ptr<zyn::VoicemailContact>& user);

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
    void startVoicemailFeatureSet() REQUIRES(m_featureSetMutex);
    void stopVoicemailFeatureSet();

    // Builds a task named "VoicemailAdapter::" + `member` that runs `function` with a strong reference to this
    // adapter.
    zyn::TaskPtr makeTask(const std::string& member, std::function<void(VoicemailAdapter&)> function);

    // Life-cycle helpers
    // m_telemetry as it stands: each start replaces it on the framework's thread while the dispatchers and the
    // client's threads read it, so every use goes through this copy.
    std::shared_ptr<VoicemailServiceTelemetry> getTelemetry() const EXCLUDES(m_telemetryMutex);
    mutable zyn::Mutex m_telemetryMutex;
    // Reads the members of the adapter in unit tests of its logic.
    friend struct VoicemailAdapterTestAccess;

    // Per-user directory helpers
    // The per-user directory of that user on m_serverName, below m_voicemailDirectory; empty when the user name or
    // the server name would lead out of the voicemail directory.
    std::string getPerUserDirectory(const std::string& userName);
    // The user's file in its per-user directory: the user name followed by `suffix` (".xml" for the session file,
    // ".db" for the store). Empty when the directory or the file would lie outside the voicemail directory.
    std::string getPerUserFile(const std::string& userName, const std::string& suffix);

    // Server health helpers
    // m_serverHealth, read under m_serverHealthMutex: the first start writes it on the framework's thread.
    std::shared_ptr<ServerHealth> getServerHealth();
    // m_serverName, read under m_serverQueueLock, which fail-over and the configuration write it under.
    std::string serverInUse();

    // Voicemail and broadcast models
    // What the model's voicemails add up to under the counting rules: total leaves non-delivery reports out,
    // unread and deleted leave read receipts and non-delivery reports out.
    struct ModelCounts {
        std::uint32_t total = 0;
        std::uint32_t unread = 0;
        std::uint32_t deleted = 0;
        void add(const ModelCounts& part) {
            total += part.total;
            unread += part.unread;
            deleted += part.deleted;
        }
        // `part` was added before, so nothing falls below 0.
        void subtract(const ModelCounts& part) {
            total -= part.total;
            unread -= part.unread;
            deleted -= part.deleted;
        }
    };
    static ModelCounts countsOf(VoicemailImpl& voicemail);
    // The model's entry for a component message, by storage identifier; empty when there is none. The caller holds
    // m_voicemailsLock or m_broadcastMessagesLock.
    std::shared_ptr<VoicemailImpl> findVoicemail(const zyn::VoicemailPtr& voicemail) const
        REQUIRES_SHARED(m_voicemailsLock);
    std::shared_ptr<BroadcastMessageImpl> findBroadcastMessage(const zyn::BroadcastMessagePtr& message) const
        REQUIRES_SHARED(m_broadcastMessagesLock);
    // The same, under the read lock for the lookup only.
    std::shared_ptr<VoicemailImpl> lookUpVoicemail(const zyn::VoicemailPtr& voicemail) EXCLUDES(m_voicemailsLock);
    std::shared_ptr<BroadcastMessageImpl> lookUpBroadcastMessage(const zyn::BroadcastMessagePtr& message)
        EXCLUDES(m_broadcastMessagesLock);
    // The model's type for a component message-type text; false when the text is unknown or not allowed.
    bool allowedMessageType(const std::string& text, VoicemailMessageTypeEnum::VoicemailMessageType& type);
    // The source downloaded the audio but could not write it to the store.
    static bool isStoreFailure(const zyn::ErrorPtr& error);
    // Hashed: a model of thousands is looked up once per voicemail added, by identifiers with long common beginnings.
    std::unordered_map<std::string, std::shared_ptr<VoicemailImpl>> m_voicemailIndex GUARDED_BY(m_voicemailsLock);
    ModelCounts m_modelCounts GUARDED_BY(m_voicemailsLock);
    std::map<std::string, std::shared_ptr<BroadcastMessageImpl>> m_broadcastMessageIndex
        GUARDED_BY(m_broadcastMessagesLock);

    // Outgoing messages, contact search and network events
    // Watches one composition that the adapter hands to a source, and settles it once nothing holds it any more
    // (VoicemailAdapterOutgoing.cpp).
    class OutgoingWatch;
    // What a source reported for one composition, as its watch saw it.
    struct OutgoingOutcome {
        bool answered = false;
        bool sent = false;
        zyn::ErrorPtr error;
    };
    // The component composition made from a business one: flags, subject and recipients, no attachment.
    static zyn::VoicemailComposePtr makeComponentCompose(VoicemailCompose& compose);
    // Lists `compose` in Outgoing under `component` and announces it. False, with nothing listed, when there is no
    // voicemail service to list it in.
    bool listOutgoing(const std::shared_ptr<VoicemailCompose>& compose, const zyn::VoicemailComposePtr& component);
    // The listed composition as it is handed to `source` (which may be empty): `component` itself, watched. Once
    // the source, its tasks and every answer have let go of it, a composition still listed leaves Outgoing with the
    // outcome the source reported, or as not sent when the source dropped it or there was none.
    zyn::VoicemailComposePtr watchOutgoing(const zyn::VoicemailComposePtr& component,
                                           const zyn::VoicemailSourcePtr& source);
    // Takes a listed composition out of Outgoing with its outcome. False when it was not pending. Services
    // dispatcher.
    bool settleOutgoing(const zyn::VoicemailComposePtr& component, bool sent, VoicemailErrorEnum::VoicemailError error);
    // The watch's settlement, run on the services dispatcher once the source and every answer let go of `component`.
    void outgoingLeftUnanswered(zyn::VoicemailComposePtr component, OutgoingOutcome outcome);
    // After `reporting` (empty: a source whose answer was not handed on) answered a send or forward, sent or failed
    // (a request cut off at a sign-out may still have reached the server): when that is not the source of this
    // sign-in, the current source lists the sent folder, at once or when its first load has ended. The earlier
    // source is stopped and refuses its own listing, and the current one may have read the folder before the
    // message was in it, so the message would otherwise wait for the next poll. Services dispatcher.
    void listSentFolderAfterEarlierSource(const zyn::VoicemailSourcePtr& reporting);
    // Drops the search object, so that the next search makes one on the source of that moment; each sign-in calls it.
    void resetContactSearch();
    // Remembers no local address, so that the next network change counts as one.
    void forgetLocalIpAddress();
    std::weak_ptr<zyn::VoicemailSource> m_contactSearchSource
        GUARDED_BY(m_contactSearchMutex);  // the maker of m_contactSearch
    zyn::Mutex m_localIpAddressMutex;

    // Sign-in and sign-out helpers
    // Who holds m_switchLock, and what a sign-in or a sign-out waits for. It also watches each source's start and
    // stop reports on the reporting thread, so that a wait can tell a report still on its way to the services
    // dispatcher from one that will never come (VoicemailAdapterRegistration.cpp).
    class SwitchState;
    static std::shared_ptr<SwitchState> makeSwitchState();
    enum class SwitchHolder { None, SignIn, SignOut };
    // Takes m_switchLock for writing. A sign-in's hold whose start report can no longer come (the pool dropped the
    // connect, or Destroy drops the report) is taken over, so that no caller waits for ever.
    void takeSwitchLock(SwitchHolder holder);
    // Releases a hold that this thread's sign-in or sign-out took, once it is over.
    void releaseSwitchLock();
    // Releases the sign-in's hold that waits for this source's start report; false when no hold waits for it.
    bool releaseSignInHold(const zyn::VoicemailSourcePtr& source);
    // The adapter's observers of a new source: the one that hands its reports on, and the watch of its start and
    // stop reports; and their removal.
    void watchReports(const std::shared_ptr<zyn::VoicemailSource>& source);
    void unwatchReports(const std::shared_ptr<zyn::VoicemailSource>& source);
    // Starts the source, which the sign-in's hold then waits for.
    void startAwaitedSource(const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source);
    // Stops a started source and waits until it reports that it stopped, or until that report can no longer come.
    // False, at once, when the source is not started.
    bool stopAndAwaitSource(const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source);
    // Both stop reports: `error` is empty for a stop that succeeded. Only the current source's signs the client
    // out; the stop event is set only for the source that a sign-out waits for.
    void sourceStopped(const zyn::VoicemailSourcePtr& source, const zyn::ErrorPtr& error);
    void noteSourceStopped(const zyn::ErrorPtr& error);
    // Hands the manager no sources of earlier sign-ins: their messages would count against the new ones. The caller
    // holds m_dispatchMutex.
    void removeStaleSources(const std::shared_ptr<zyn::VoicemailManager>& manager) REQUIRES(m_dispatchMutex);
    const std::shared_ptr<SwitchState> m_switchState = makeSwitchState();

    // Reconnection helpers
    // The delay of a back-off in milliseconds: a draw from 0 to 32767, modulo the time slot shifted left by the
    // exponent (the attempt, capped at the largest exponent), in seconds. A time slot or exponent that leaves no
    // valid range uses the defaults, and the delay is clamped to what a timer takes.
    static std::int32_t backOffDelayMs(std::int32_t timeSlot, std::int32_t largestExponent, std::int32_t attempts,
                                       std::int32_t draw);
    // The server a fail-over cycle comes back to. Under m_serverQueueLock.
    std::string homeServer() REQUIRES_SHARED(m_serverQueueLock);
    // Arms a new one-shot timer of this adapter. Under m_timersMutex.
    std::shared_ptr<zyn::VMTimer> armTimer(std::int32_t milliseconds) REQUIRES(m_timersMutex);
    void clearConnectionPhases();
    // After a failed start: fail over, retry or give up, and count single-sign-on failures.
    void decideAfterStartFailure(const zyn::ErrorPtr& error, bool failOverAllowed);
    // The fate of a source that failed after its start.
    void signOutAfterFailure(const zyn::ErrorPtr& error);
    // Whether a failure that `source` reports after its start is one of the signed-in source: false for any other
    // source and for one that a sign-out has asked to stop, whose fetches and channel that stop itself cuts off.
    bool isSignedInSource(const zyn::VoicemailSourcePtr& source);
    std::weak_ptr<zyn::VoicemailSource> m_signedOutSource
        GUARDED_BY(m_sourceMutex);  // the source the last sign-out stopped
    // Makes the store of the user that one sign-in read, name and password together, for that sign-in's source,
    // also when the client has switched users meanwhile. The source holds it weakly.
    class SignInStorage;
    // The store provider of the last sign-in (m_sourceMutex). Replacing it lets the earlier one go: a source of an
    // earlier sign-in whose connect reaches its store late gets none, never the newer user's.
    std::shared_ptr<zyn::VoicemailStorageProvider> m_signInStorage;
    // The store of `userName`, made in the user's directory of the server in use. Any thread.
    zyn::VoicemailStoragePtr provideStorageFor(const std::string& userName, const zyn::SecureString& password);
    std::shared_ptr<zyn::VoicemailStorageProvider> makeSignInStorage(std::string userName, zyn::SecureString password);
    // Guards the six timers, m_reconnectionAttempts and m_reconnectionPending: the services dispatcher arms and
    // fires them, and resetTimers also runs on the threads of switchUser, the edge policy and the stop path. A timer
    // is stopped under it, which is safe because onTimer only posts.
    mutable zyn::Mutex m_timersMutex;
    // Reads and drives the sign-in and reconnection members in unit tests.
    friend struct VoicemailSignInTestAccess;

    // Configuration and credentials helpers
    // m_credentialsProvider as it stands: init replaces it on the client's thread while the dispatchers and pool
    // workers read it, so every use goes through this copy.
    std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> credentialsProvider() const;
    mutable zyn::Mutex m_credentialsProviderMutex;
    // The text members that each configuration run writes (on the framework's thread or the background dispatcher)
    // while the services dispatcher, pool workers and the reset read them; the number and flag members are atomic.
    std::string secureAttachmentsPolicy() const;
    std::string voicemailDirectory() const;
    mutable zyn::Mutex m_configurationMutex;  // guards m_voicemailDirectory and the four folder and policy texts

    // Life-cycle helpers for a server that does not answer
    // Remembers a source that a sign-in replaced, as long as something (a task of it still waiting for the server)
    // holds it. The caller holds m_sourceMutex.
    void keepReplacedSource(const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) REQUIRES(m_sourceMutex);
    // The sources that may still have a request under way although a sign-out took them out of the manager: the
    // current one and the replaced ones still held. Copied under m_sourceMutex.
    std::vector<std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>> liveSources();
    // m_pZynVoicemailSource as it stands, copied under m_sourceMutex: a sign-in replaces it on the background
    // dispatcher.
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> currentSource();
    // Cancels the requests of `sources` that are not in `cancelled`, whose requests the caller has cancelled.
    static void cancelRequestsOfOthers(const std::vector<std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>>& sources,
                                       const std::set<zyn::VoicemailSourcePtr>& cancelled);
    std::vector<std::weak_ptr<zyn::KuvoVMRESTVoicemailSource>> m_replacedSources GUARDED_BY(m_sourceMutex);

    // Telemetry helpers
    // Whether an unread voicemail new to the model counts as received: only once its source has reported the end
    // of its first load, whose messages were in the mailbox already. Services dispatcher.
    bool isReceivedVoicemail(const zyn::VoicemailPtr& voicemail) const;
    // Services dispatcher: the last source that reported the end of its first load.
    std::weak_ptr<zyn::VoicemailSource> m_loadedSource;
    // Services dispatcher: a message went out through an earlier sign-in while the current source was still
    // loading; it lists the sent folder once it has loaded.
    bool m_sentListingOwed = false;

    // ---- Members. ----
    zyn::ReadWriteLock m_switchLock;  // held for writing from the start of a sign-in or sign-out to its end
    std::string m_voicemailDirectory GUARDED_BY(m_configurationMutex);
    std::atomic<bool> m_autoFetchAudioAttachments = true;
    std::map<zyn::VoicemailComposePtr, std::shared_ptr<VoicemailCompose>> m_pendingComposes GUARDED_BY(m_outgoingMutex);
    zyn::Mutex m_outgoingMutex;
    zyn::Mutex m_messageTypesMutex;
    std::map<std::string, MessageTypeEntry> m_messageTypes GUARDED_BY(m_messageTypesMutex);
    std::shared_ptr<zyn::VMTimer> m_edgeSSOTimer GUARDED_BY(m_timersMutex);
    std::shared_ptr<zyn::VMTimer> m_reconnectionTimer GUARDED_BY(m_timersMutex);
    std::shared_ptr<zyn::VMTimer> m_successfulConnectionTimer GUARDED_BY(m_timersMutex);
    std::shared_ptr<zyn::VMTimer> m_testConnectionTimer GUARDED_BY(m_timersMutex);
    std::shared_ptr<zyn::VMTimer> m_disconnectTimer GUARDED_BY(m_timersMutex);
    std::atomic<bool> m_isEdgeSSO = false;
    std::atomic<bool> m_useReconnection = true;
    std::atomic<std::int32_t> m_successfulReconnectionInterval = 300;
    std::int32_t m_reconnectionAttempts GUARDED_BY(m_timersMutex) = 0;
    std::atomic<std::int32_t> m_reconnectionTimeSlot = 20;
    std::atomic<std::int32_t> m_maxReconnectionTries = 0;
    std::atomic<std::int32_t> m_largestReconnectionExponential = 5;
    bool m_reconnectionPending GUARDED_BY(m_timersMutex) = false;
    std::atomic<bool> m_phaseSourceStarted = false;  // the phases are also cleared by resetTimers on other threads
    std::atomic<bool> m_phaseNotificationStarted = false;
    std::atomic<bool> m_phaseVoicemailsFetched = false;
    std::shared_ptr<zyn::VMTimer> m_lockoutTimer GUARDED_BY(m_timersMutex);
    std::atomic<bool> m_lockoutActive = false;
    std::atomic<std::int32_t> m_ssoTokenFailures = 0;
    std::string m_primaryServer GUARDED_BY(m_serverQueueLock);
    std::string m_lastConnectedServer GUARDED_BY(m_serverQueueLock);
    std::string m_ssoTokenServer GUARDED_BY(m_serverQueueLock);
    std::deque<std::string> m_serverQueue GUARDED_BY(m_serverQueueLock);
    zyn::RecursiveReadWriteLock m_serverQueueLock;
    std::shared_ptr<UnifiedFactory> m_unifiedFactory;
    zyn::Mutex m_featureSetMutex;
    bool m_featureSetStarted GUARDED_BY(m_featureSetMutex) = false;
    bool m_initialized GUARDED_BY(m_initializedMutex) = false;
    std::set<std::shared_ptr<VoicemailImpl>> m_voicemails GUARDED_BY(m_voicemailsLock);
    zyn::ReadWriteLock m_voicemailsLock;
    std::set<std::shared_ptr<BroadcastMessageImpl>> m_broadcastMessages GUARDED_BY(m_broadcastMessagesLock);
    zyn::ReadWriteLock m_broadcastMessagesLock;
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> m_pZynVoicemailSource GUARDED_BY(m_sourceMutex);
    std::shared_ptr<ServerHealth> m_serverHealth GUARDED_BY(m_serverHealthMutex);
    zyn::VoicemailContactSearchPtr m_contactSearch GUARDED_BY(m_contactSearchMutex);
    zyn::Mutex m_contactSearchMutex;
    std::atomic<std::int32_t> m_registerStatus = Unregistered;  // read by the credentials observer
    bool m_stopEventSignalled GUARDED_BY(m_stopEventMutex) = false;
    bool m_serverHealthInitialized GUARDED_BY(m_serverHealthMutex) = false;
    std::atomic<bool> m_stoppingFeatureSet = false;  // written by the stop path, read by sign-in and reconnection
    std::atomic<std::int32_t> m_registerResult = VoicemailErrorEnum::NotRegistered;
    std::shared_ptr<VoicemailCredentialsObserver> m_credentialsObserver;
    std::shared_ptr<VoicemailManagerObserver> m_voicemailManagerObserver;
    std::shared_ptr<VoicemailSourceObserver> m_voicemailSourceObserver;
    std::shared_ptr<VoicemailObserverFromZyn> m_voicemailObserver;
    std::shared_ptr<BroadcastMessageObserverFromZyn> m_broadcastMessageObserver;
    std::shared_ptr<VoicemailSystemMonitorObserver> m_systemMonitorObserver;
    std::shared_ptr<VoicemailNetworkSensingObserver> m_networkSensingObserver;
    std::shared_ptr<VoicemailContactSearchObserver> m_contactSearchObserver;
    std::shared_ptr<VoicemailServiceTelemetry> m_telemetry GUARDED_BY(m_telemetryMutex);
    std::shared_ptr<ZynSystemMonitor::SystemMonitor> m_systemMonitor;
    std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> m_credentialsProvider
        GUARDED_BY(m_credentialsProviderMutex);
    std::string m_inboxFolderName GUARDED_BY(m_configurationMutex);
    std::string m_trashFolderName GUARDED_BY(m_configurationMutex);
    std::string m_cookieCacheDir GUARDED_BY(m_configurationMutex);
    std::string m_secureAttachmentsPolicy GUARDED_BY(m_configurationMutex);
    std::atomic<bool> m_isInBackground = false;
    std::atomic<bool> m_isSuspended = false;
    std::atomic<bool> m_switchUserPending = false;
    std::atomic<bool> m_useBroadcast = false;
    std::shared_ptr<VoicemailServiceResetDataCallback> m_resetDataCallback;
    std::atomic<std::int32_t> m_sessionKeepAliveInterval = 1620;
    std::string m_serverName GUARDED_BY(m_serverQueueLock);
    std::int32_t m_port = 443;
    std::weak_ptr<PropertyNotifierConnection> m_hostnameConnection;
    std::atomic<std::int32_t> m_pollingIntervalDeletedVM = 3540;
    std::atomic<std::int32_t> m_pollingIntervalSentVM = 3660;
    std::atomic<bool> m_sentBoxEnabled = true;
    std::int32_t m_contactSearchMaxResults GUARDED_BY(m_contactSearchMutex) = 0;
    std::string m_currentSearchTerm GUARDED_BY(m_contactSearchMutex);
    zyn::Mutex m_stopEventMutex;
    zyn::Condition m_stopEvent;
    zyn::Mutex m_serverHealthMutex;
    zyn::Condition m_serverHealthCondition;
    zyn::Mutex m_dispatchMutex;
    zyn::Mutex m_sourceMutex;
    std::atomic<bool> m_stopping = false;  // set under m_dispatchMutex; read without it
    bool m_lastErrorWasSSOAuthentication GUARDED_BY(m_registrationMutex) = false;
    zyn::Mutex m_registrationMutex;
    zyn::Mutex m_initializedMutex;
    std::string m_localIpAddress GUARDED_BY(m_localIpAddressMutex);
    std::int32_t m_lastVisibility = 0;
};

}  // namespace ZynUnified
