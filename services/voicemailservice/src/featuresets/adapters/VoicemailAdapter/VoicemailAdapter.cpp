#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "Voicemail/VoicemailManager.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "coreutils/FileUtils.h"
#include "coreutils/FunctionTask.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterWrapper.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceResetDataCallback.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"
#include "featuresets/adapters/VoicemailAdapter/observers/BroadcastMessageObserverFromZyn.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailContactSearchObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailCredentialsObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailManagerObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailNetworkSensingObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailObserverFromZyn.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSourceObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSystemMonitorObserver.h"
#include "framework/Config.h"
#include "logging/Log.h"
#include "runtime/Clock.h"

namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

const std::string kPrimaryServerKey = "VoicemailPrimaryServer";

// The process's adapter: written only by getInstance, released by the module's static destruction.
std::shared_ptr<VoicemailAdapter> adapterInstance;

// The network-sensing notifier of the process's edge state, if a host has set one up.
std::shared_ptr<zyn::edge::NetworkSensingNotifier> networkSensingNotifier() {
    if (!zyn::netutils::GlobalEdgeStateController::isInitialized()) return nullptr;
    const auto edge = zyn::netutils::GlobalEdgeStateController::getGlobalEdgeState();
    return edge ? edge->getNetworkSensingNotifier() : nullptr;
}

}  // namespace

VoicemailAdapter::VoicemailAdapter(std::shared_ptr<UnifiedFactory> factory) : m_unifiedFactory(std::move(factory)) {
    ZYN_LOG_INFO(logger, "Creating voicemail adapter.");
    m_voicemailDirectory =
        QorCoreUtils::FileUtils::getLocalAppDataDirectory() + QorCoreUtils::FileUtils::kFileSeparator + "Voicemail";
    // The reconnection back-off draws from the C library's generator.
    std::srand(static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::seconds>(zyn::Clock::now().time_since_epoch()).count()));
    m_messageTypes = {
        {"Unknown", {VoicemailMessageTypeEnum::Unknown, true}}, {"Email", {VoicemailMessageTypeEnum::Email, true}},
        {"DR", {VoicemailMessageTypeEnum::DR, false}},          {"Voice", {VoicemailMessageTypeEnum::Voice, true}},
        {"RR", {VoicemailMessageTypeEnum::RR, false}},          {"Fax", {VoicemailMessageTypeEnum::Fax, true}},
        {"NDR", {VoicemailMessageTypeEnum::NDR, false}},
    };
}

VoicemailAdapter::~VoicemailAdapter() {
    ZYN_LOG_INFO(logger, "");
}

std::shared_ptr<VoicemailAdapter> VoicemailAdapter::getInstance(std::shared_ptr<UnifiedFactory> factory) {
    ZYN_LOG_INFO(logger, "Getting voicemail adapter instance");
    if (!adapterInstance) {
        adapterInstance = std::make_shared<VoicemailAdapter>(std::move(factory));
        VoicemailAdapter& adapter = *adapterInstance;
        const std::weak_ptr<VoicemailAdapter> weak = adapterInstance;
        const auto wrapper = std::make_shared<VoicemailAdapterWrapper>(weak);
        adapter.m_credentialsObserver = std::make_shared<VoicemailCredentialsObserver>(wrapper);
        adapter.m_voicemailManagerObserver = std::make_shared<VoicemailManagerObserver>(weak);
        adapter.m_voicemailSourceObserver = std::make_shared<VoicemailSourceObserver>(weak);
        adapter.m_voicemailObserver = std::make_shared<VoicemailObserverFromZyn>(weak);
        adapter.m_broadcastMessageObserver = std::make_shared<BroadcastMessageObserverFromZyn>(weak);
        adapter.m_systemMonitorObserver = std::make_shared<VoicemailSystemMonitorObserver>(weak);
        adapter.m_networkSensingObserver = std::make_shared<VoicemailNetworkSensingObserver>(weak);
        adapter.m_contactSearchObserver = std::make_shared<VoicemailContactSearchObserver>(weak);
        adapter.m_resetDataCallback = std::make_shared<VoicemailServiceResetDataCallback>(weak);
        adapter.enqueueOnServicesDispatcher(adapter.makeTask(
            "registerResetDataCallback", [](VoicemailAdapter& self) { self.registerResetDataCallback(); }));
    }
    return adapterInstance;
}

// ---- posting ----

zyn::TaskPtr VoicemailAdapter::makeTask(const std::string& member, std::function<void(VoicemailAdapter&)> function) {
    return std::make_shared<QorCoreUtils::FunctionTask>(
        [self = shared_from_this(), function = std::move(function)] { function(*self); },
        "VoicemailAdapter::" + member);
}

void VoicemailAdapter::enqueueOnServicesDispatcher(zyn::TaskPtr task) {
    // The check and the hand-over are one step: Destroy sets m_stopping under this mutex, so nothing posted here
    // can follow the manager's stop.
    zyn::ScopedLock lock(&m_dispatchMutex);
    if (m_stopping || !m_unifiedFactory) return;
    if (const auto dispatcher = m_unifiedFactory->getServicesDispatcher())
        dispatcher->enqueue(std::move(task), false, true);
}

void VoicemailAdapter::enqueueOnTaskDispatcher(zyn::TaskPtr task) {
    zyn::ScopedLock lock(&m_dispatchMutex);
    if (m_stopping || !m_unifiedFactory) return;
    if (const auto dispatcher = m_unifiedFactory->getBackgroundDispatcher()) dispatcher->enqueue(std::move(task));
}

void VoicemailAdapter::enqueueBlockOnServicesDispatcher(zyn::TaskPtr task) {
    // Without m_dispatchMutex: no thread may wait for the services dispatcher while holding it.
    if (m_stopping || !m_unifiedFactory) return;
    if (const auto dispatcher = m_unifiedFactory->getServicesDispatcher()) {
        dispatcher->enqueueBlock(std::move(task), false, true);
    }
}

std::shared_ptr<UnifiedFactory> VoicemailAdapter::getUnifiedFactory() const {
    return m_unifiedFactory;
}

bool VoicemailAdapter::isStopping() const {
    return m_stopping;
}

std::shared_ptr<VoicemailServiceTelemetry> VoicemailAdapter::getTelemetry() const {
    zyn::ScopedLock lock(&m_telemetryMutex);
    return m_telemetry;
}

// ---- feature-set life cycle ----

void VoicemailAdapter::StartFeatureSet(std::uint32_t featureSetId, ServiceEvents) {
    ZYN_LOG_INFO(logger, "Starting voicemail featureset - id: [" << featureSetId << "]");
    zyn::ScopedLock lock(&m_featureSetMutex);
    if (featureSetId != kFeatureSetId) return;
    startVoicemailFeatureSet();
    m_featureSetStarted = true;
}

void VoicemailAdapter::startVoicemailFeatureSet() {
    initializeVoicemailServerHealth();
    m_featureSetStarted = true;

    m_systemMonitor = ZynSystemMonitor::SystemMonitorFactory::getInstance();
    if (m_systemMonitor && m_systemMonitorObserver) {
        m_systemMonitor->addPowerEventObserver(
            std::weak_ptr<ZynSystemMonitor::PowerEventObserver>(m_systemMonitorObserver));
        m_systemMonitor->addAppEventObserver(
            std::weak_ptr<ZynSystemMonitor::AppEventObserver>(m_systemMonitorObserver));
        switch (m_systemMonitor->getCurrentAppState()) {
            case ZynSystemMonitor::AppStateEnum::Foreground:
                ZYN_LOG_DEBUG(logger, "IN FOREGROUND Detected");
                m_isInBackground = false;
                break;
            case ZynSystemMonitor::AppStateEnum::Background:
            case ZynSystemMonitor::AppStateEnum::WokenInBackground:
                ZYN_LOG_DEBUG(logger, "IN BACKGROUND Detected");
                m_isInBackground = true;
                break;
            default:
                break;
        }
    }

    if (const auto notifier = networkSensingNotifier(); notifier && m_networkSensingObserver) {
        notifier->addObserver(m_networkSensingObserver);
    }

    const auto telemetry = std::make_shared<VoicemailServiceTelemetry>(m_unifiedFactory);
    std::shared_ptr<VoicemailServiceTelemetry> previous;  // released outside the lock
    {
        zyn::ScopedLock lock(&m_telemetryMutex);
        previous = std::exchange(m_telemetry, telemetry);
    }
    telemetry->RegisterToTelemetryService();
}

bool VoicemailAdapter::init(std::string, bool autoFetchAudioAttachments) {
    ZYN_LOG_INFO(logger, "Initializing voicemail adapter");
    m_autoFetchAudioAttachments = autoFetchAudioAttachments;

    if (const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr) {
        const auto credentials = systemService->getCredentials(kFeatureSetId);
        auto provider = std::make_shared<VoicemailAdapterCredentialsProviderImpl>(
            credentials, m_unifiedFactory->getServicesDispatcher(), systemService);
        {
            zyn::ScopedLock lock(&m_credentialsProviderMutex);
            m_credentialsProvider = std::move(provider);
        }
        if (credentials && m_credentialsObserver && !m_credentialsObserver->getIsRegistered()) {
            ZYN_LOG_DEBUG(logger, "Registering Property Listeners for Voicemail Credentials");
            m_credentialsObserver->registerPropertyListeners(credentials);
        }

        // Without a configuration service or its value there is nothing to watch.
        const auto configService = m_unifiedFactory->getService<ConfigService>();
        const auto value = configService ? configService->getConfigValue(kPrimaryServerKey) : nullptr;
        const auto notifiers = value ? value->getConfigValueNotifiers() : nullptr;
        if (const auto notifier = notifiers ? notifiers->getValueNotifier() : nullptr) {
            auto connection = notifier->connect([self = shared_from_this()] { self->onHostnameChanged(); });
            std::weak_ptr<PropertyNotifierConnection> previous;
            {
                zyn::ScopedLock lock(&m_initializedMutex);
                previous = std::exchange(m_hostnameConnection, std::move(connection));
            }
            // A second init replaces the watch rather than adding a second one.
            if (const auto stale = previous.lock(); stale && stale->connected()) stale->disconnect();
        }

        {
            zyn::ScopedLock lock(&m_initializedMutex);
            m_initialized = true;
        }

        if (const auto policyHandler = systemService->getOvixPolicyHandler()) {
            // Once, however often the client signs in again: Destroy takes it out once, and each one left would
            // hold the adapter, and through it the framework, after Destroy.
            const auto callback = std::static_pointer_cast<OvixPolicyCallback>(shared_from_this());
            policyHandler->removeCallback(callback);
            policyHandler->addCallback(callback);
        }

        registerClient();
    }

    zyn::ScopedLock lock(&m_dispatchMutex);
    if (m_stopping) return false;
    zyn::VoicemailManager::getInstance();
    return true;
}

void VoicemailAdapter::StopFeatureSet(std::uint32_t featureSetId, ServiceEvents) {
    ZYN_LOG_INFO(logger, "Stopping voicemail featureset - id: [" << featureSetId << "]");
    zyn::ScopedLock lock(&m_featureSetMutex);
    if (featureSetId != kFeatureSetId) return;
    stopVoicemailFeatureSet();
    m_featureSetStarted = false;
}

void VoicemailAdapter::stopVoicemailFeatureSet() {
    m_stoppingFeatureSet = true;

    if (const auto telemetry = getTelemetry()) telemetry->submitTelemetryData();

    if (m_credentialsObserver && m_credentialsObserver->getIsRegistered()) {
        enqueueBlockOnServicesDispatcher(
            makeTask("removeCredentialsObserver", [](VoicemailAdapter& self) { self.removeCredentialsObserver(); }));
    }
    enqueueBlockOnServicesDispatcher(
        makeTask("removeHostnameObserver", [](VoicemailAdapter& self) { self.removeHostnameObserver(); }));

    if (m_systemMonitor && m_systemMonitorObserver) {
        m_systemMonitor->removePowerEventObserver(
            std::weak_ptr<ZynSystemMonitor::PowerEventObserver>(m_systemMonitorObserver));
        m_systemMonitor->removeAppEventObserver(
            std::weak_ptr<ZynSystemMonitor::AppEventObserver>(m_systemMonitorObserver));
    }
    if (const auto notifier = networkSensingNotifier(); notifier && m_networkSensingObserver) {
        notifier->removeObserver(m_networkSensingObserver);
    }

    const zyn::VoicemailSourceSet sources = zyn::VoicemailManager::getInstance()->getVoicemailSources();

    enqueueBlockOnServicesDispatcher(makeTask("resetTimers", [](VoicemailAdapter& self) { self.resetTimers(); }));
    enqueueBlockOnServicesDispatcher(
        makeTask("resetLockoutTimer", [](VoicemailAdapter& self) { self.resetLockoutTimer(); }));

    for (const auto& source : sources) source->cancelAllHtppRequests();

    ZYN_LOG_DEBUG(logger, "Before backgroundUnregisterClient");
    backgroundUnregisterClient();
    ZYN_LOG_DEBUG(logger, "After backgroundUnregisterClient: m_switchLock unlocked");
    // Once more: a task may have begun a request between the cancel and the sign-out's logout, which makes the
    // session refuse new ones. Left alone it would wait for a server that does not answer until its time-out, and
    // a data reset or Destroy waits for every task.
    for (const auto& source : sources) source->cancelAllHtppRequests();

    m_stoppingFeatureSet = false;
    {
        zyn::ScopedLock lock(&m_localIpAddressMutex);
        m_localIpAddress.clear();
    }
    zyn::ScopedLock lock(&m_contactSearchMutex);
    m_contactSearchMaxResults = 0;
}

void VoicemailAdapter::removeCredentialsObserver() {
    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    if (!systemService || !systemService->getCredentials(kFeatureSetId)) return;
    ZYN_LOG_DEBUG(logger, "Removing observer for Voicemail Credentials");
    m_credentialsObserver->releaseAllPropertyListeners();
}

void VoicemailAdapter::removeHostnameObserver() {
    std::shared_ptr<PropertyNotifierConnection> connection;
    {
        zyn::ScopedLock lock(&m_initializedMutex);
        connection = m_hostnameConnection.lock();
    }
    if (connection && connection->connected()) {
        ZYN_LOG_DEBUG(logger, "Discarding previous hostname property notifier connection.");
        connection->disconnect();
    }
}

void VoicemailAdapter::Destroy() {
    ZYN_LOG_INFO(logger, "Destroying voicemail adapter.");
    // Copied before m_dispatchMutex: a sign-in holds m_sourceMutex while it waits for m_dispatchMutex. A source made
    // after this copy is never handed to the manager, because the sign-in finds m_stopping set.
    const auto current = currentSource();
    auto live = liveSources();

    zyn::ScopedLock lock(&m_dispatchMutex);
    m_stopping = true;
    {
        // A server-health update still waiting for the first start gives up.
        zyn::ScopedLock healthLock(&m_serverHealthMutex);
        m_serverHealthCondition.broadcast();
    }
    const auto manager = zyn::VoicemailManager::getInstance();
    const zyn::VoicemailSourceSet sources = manager->getVoicemailSources();

    if (const auto telemetry = getTelemetry()) telemetry->submitTelemetryData();

    // The manager's stop below waits for every task, so no request may be left to wait for a server that does not
    // answer. Stopping the pool first, as the data reset does, ends also the requests that tasks begin after the
    // cancel (the session cancels every request it makes while the pool stops); the manager's stop would leave the
    // pool stopping anyway. A source out of the manager may still have a task waiting for the server.
    zyn::VoicemailUtils::getInstance()->setStopping(true);
    for (const auto& source : sources) source->cancelAllHtppRequests();
    cancelRequestsOfOthers(live, sources);
    // Held no longer: a sign-out's wait takes a source that nothing holds for one whose tasks have ended.
    live.clear();
    manager->syncStop();

    zyn::VoicemailSourceSet stopped;
    if (current) {
        current->syncStopNotifications();
        if (sources.count(current) != 0) {
            ZYN_LOG_DEBUG(logger, "Source exists");
            stopped.insert(current);
        }
    }
    manager->removeVoicemailSources(stopped);
    manager->removeObserver(m_voicemailManagerObserver);

    // Not through the posting operations: m_stopping is set, and this is the last task the adapter posts.
    if (const auto dispatcher = m_unifiedFactory ? m_unifiedFactory->getServicesDispatcher() : nullptr) {
        dispatcher->enqueue(
            makeTask("unregisterResetDataCallback", [](VoicemailAdapter& self) { self.unregisterResetDataCallback(); }),
            false, true);
    }

    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    if (const auto policyHandler = systemService ? systemService->getOvixPolicyHandler() : nullptr) {
        policyHandler->removeCallback(std::static_pointer_cast<OvixPolicyCallback>(shared_from_this()));
    }
}

void VoicemailAdapter::keepReplacedSource(const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) {
    std::erase_if(m_replacedSources, [](const auto& replaced) { return replaced.expired(); });
    if (source) m_replacedSources.push_back(source);
}

std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> VoicemailAdapter::currentSource() {
    zyn::ScopedLock lock(&m_sourceMutex);
    return m_pZynVoicemailSource;
}

std::vector<std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>> VoicemailAdapter::liveSources() {
    zyn::ScopedLock lock(&m_sourceMutex);
    std::vector<std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>> live;
    if (m_pZynVoicemailSource) live.push_back(m_pZynVoicemailSource);
    for (const auto& replaced : m_replacedSources) {
        if (auto source = replaced.lock()) live.push_back(std::move(source));
    }
    return live;
}

void VoicemailAdapter::cancelRequestsOfOthers(
    const std::vector<std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>>& sources,
    const std::set<zyn::VoicemailSourcePtr>& cancelled) {
    for (const auto& source : sources) {
        if (cancelled.count(source) == 0) source->cancelAllHtppRequests();
    }
}

bool VoicemailAdapter::IsFeatureSetStarted(std::uint32_t featureSetId) {
    ZYN_LOG_DEBUG(logger, "");
    zyn::ScopedLock lock(&m_featureSetMutex);
    return featureSetId == kFeatureSetId && m_featureSetStarted;
}

bool VoicemailAdapter::IsFeatureSetProvisioned(std::uint32_t featureSetId) {
    return featureSetId == kFeatureSetId;
}

std::vector<std::uint32_t> VoicemailAdapter::GetFeatureSetDependencies(std::uint32_t featureSetId) {
    if (featureSetId != kFeatureSetId) return {};
    return {kDependencyFeatureSetId};
}

}  // namespace ZynUnified
