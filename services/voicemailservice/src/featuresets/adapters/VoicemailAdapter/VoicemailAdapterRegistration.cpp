#include "Voicemail/VoicemailManager.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterWrapper.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailCredentialsObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailManagerObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSourceObserver.h"
#include "logging/Log.h"

// Sign-in and sign-out. m_switchLock serialises them: a sign-in takes it on the background dispatcher and the
// source's start report, a task on the services dispatcher, releases it; a sign-out holds it while it stops the
// source and waits for the stop report. Neither wait is without limit: the reports can be dropped (by the pool
// while it stops, by Destroy), and a waiter that sees its report can no longer come stops waiting.
namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

// How often a waiter looks whether the report that it waits for can still come. The report itself wakes it at once.
constexpr unsigned kReportCheckMs = 20;

const std::string kSessionFileSuffix = ".xml";

// A sign-in takes m_switchLock on the background dispatcher and its start report releases it on the services
// dispatcher: the analysis follows a hold within one function on one thread, so it cannot state this rule. The
// hold is taken and given up only here, under the switch state's mutex, which says who holds it.
void holdAcrossThreads(zyn::ReadWriteLock& switchLock) NO_THREAD_SAFETY_ANALYSIS {
    switchLock.writeLock();
}

void releaseAcrossThreads(zyn::ReadWriteLock& switchLock) NO_THREAD_SAFETY_ANALYSIS {
    switchLock.unlock();
}

}  // namespace

// Who holds m_switchLock and which reports the sign-in and sign-out wait for, under `mutex`. As an observer of each
// source it hears the start and stop reports on the reporting thread, before their tasks reach the services
// dispatcher, so a waiter can tell a report on its way from one that will never come.
class VoicemailAdapter::SwitchState : public zyn::VoicemailSourceObserver {
public:
    // The report that one wait expects.
    struct Awaited {
        std::weak_ptr<zyn::VoicemailSource> source;
        bool armed = false;     // the start or stop was asked for
        bool doubtful = false;  // the pool was stopping then, so it may have dropped the task
        bool reported = false;  // the source reported on its thread

        bool is(const std::shared_ptr<zyn::VoicemailSource>& candidate) const {
            return candidate && source.lock() == candidate;
        }
        void reset(const std::shared_ptr<zyn::VoicemailSource>& awaited = nullptr) { *this = {awaited}; }

        // Whether the report can no longer come. The watch notes a report on the task's thread under `mutex`, so
        // while the caller holds it, a task that has not reported has not ended either: the pool still counts it,
        // and a data reset (which waits for every task) cannot have ended.
        bool lost(bool adapterStopping) const {
            if (!armed) return false;
            if (adapterStopping) return true;   // Destroy drops the report's task
            if (reported) return false;         // its task is on its way to the services dispatcher
            if (source.expired()) return true;  // every task of a source holds it
            const auto pool = zyn::VoicemailUtils::getInstance();
            // A data reset runs while the pool stops (Destroy's stop is told by adapterStopping): it may stop the
            // source itself, on its own thread and with no task counted. Once it has ended, a task that it dropped
            // never reports.
            if (pool->isStopping()) return false;
            return doubtful || pool->getActiveTaskCount() == 0;
        }
    };

    void voicemailSourceDidStart(std::shared_ptr<zyn::VoicemailSource> source,
                                 const zyn::VoicemailContactPtr& /*user*/) override {
        noteReport(Report::Start, source);
    }
    void voicemailSourceStartDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                     const zyn::ErrorPtr& /*error*/) override {
        noteReport(Report::Start, source);
    }
    void voicemailSourceDidStop(std::shared_ptr<zyn::VoicemailSource> source) override {
        noteReport(Report::Stop, source);
    }
    void voicemailSourceStopDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                    const zyn::ErrorPtr& /*error*/) override {
        noteReport(Report::Stop, source);
    }

    // Frees m_switchLock and wakes the waiters.
    void release(zyn::ReadWriteLock& switchLock) REQUIRES(mutex) {
        releaseAcrossThreads(switchLock);
        holder = SwitchHolder::None;
        start.reset();
        released.broadcast();
    }

    zyn::Mutex mutex;
    zyn::Condition released;  // with `mutex`: the hold is free
    SwitchHolder holder GUARDED_BY(mutex) = SwitchHolder::None;
    Awaited start GUARDED_BY(mutex);  // the start report that releases a sign-in's hold
    Awaited stop GUARDED_BY(mutex);   // the stop report that a sign-out waits for

private:
    enum class Report { Start, Stop };
    void noteReport(Report report, const std::shared_ptr<zyn::VoicemailSource>& source) EXCLUDES(mutex) {
        zyn::ScopedLock lock(&mutex);
        Awaited& awaited = report == Report::Start ? start : stop;
        if (awaited.is(source)) awaited.reported = true;
    }
};

std::shared_ptr<VoicemailAdapter::SwitchState> VoicemailAdapter::makeSwitchState() {
    return std::make_shared<SwitchState>();
}

// ---- the hold of m_switchLock ----

void VoicemailAdapter::takeSwitchLock(SwitchHolder holder) {
    SwitchState& state = *m_switchState;
    zyn::ScopedLock lock(&state.mutex);
    while (state.holder != SwitchHolder::None) {
        if (state.holder == SwitchHolder::SignIn && state.start.lost(m_stopping)) {
            ZYN_LOG_WARNING(logger, "The start report that releases m_switchLock can no longer come; releasing it");
            state.release(m_switchLock);
            break;
        }
        state.released.wait(state.mutex, kReportCheckMs);
    }
    // Free: only holders of the state take it.
    holdAcrossThreads(m_switchLock);
    state.holder = holder;
}

void VoicemailAdapter::releaseSwitchLock() {
    SwitchState& state = *m_switchState;
    zyn::ScopedLock lock(&state.mutex);
    if (state.holder != SwitchHolder::None) state.release(m_switchLock);
}

// A start report of any other source, a stale one among them, leaves the hold to the sign-in that owns it.
bool VoicemailAdapter::releaseSignInHold(const zyn::VoicemailSourcePtr& source) {
    SwitchState& state = *m_switchState;
    zyn::ScopedLock lock(&state.mutex);
    if (state.holder != SwitchHolder::SignIn || !state.start.is(source)) return false;
    state.release(m_switchLock);
    return true;
}

// Under m_dispatchMutex, the pool's stopping state can only be cleared by a data reset that has already waited for
// every task, so a pool that was not stopping before and after the call took the task.
void VoicemailAdapter::startAwaitedSource(const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) {
    SwitchState& state = *m_switchState;
    {
        zyn::ScopedLock lock(&state.mutex);
        state.start.reset(source);
    }
    bool doubtful = false;
    {
        zyn::ScopedLock dispatchLock(&m_dispatchMutex);
        const auto pool = zyn::VoicemailUtils::getInstance();
        doubtful = pool->isStopping();
        source->start();
        doubtful = pool->isStopping() || doubtful;
    }
    zyn::ScopedLock lock(&state.mutex);
    // Already released when the report was quicker.
    if (!state.start.is(source)) return;
    state.start.armed = true;
    state.start.doubtful = doubtful;
}

bool VoicemailAdapter::stopAndAwaitSource(const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) {
    SwitchState& state = *m_switchState;
    {
        zyn::ScopedLock eventLock(&m_stopEventMutex);
        m_stopEventSignalled = false;
        zyn::ScopedLock lock(&state.mutex);
        // Awaited before the test: a source that is still started reports its stop after this.
        state.stop.reset(source);
    }
    const auto endWait = [&] {
        zyn::ScopedLock eventLock(&m_stopEventMutex);
        m_stopEventSignalled = false;
        zyn::ScopedLock lock(&state.mutex);
        state.stop.reset();
    };
    if (!source->isStarted()) {
        endWait();
        return false;
    }

    ZYN_LOG_DEBUG(logger, "Source is started, proceeding with stopping source");
    {
        // From here on what the source reports as failed is this stop's doing (isSignedInSource).
        zyn::ScopedLock lock(&m_sourceMutex);
        m_signedOutSource = source;
    }
    updateServerHealthAsDisconnecting();
    bool doubtful = false;
    {
        zyn::ScopedLock dispatchLock(&m_dispatchMutex);
        const auto pool = zyn::VoicemailUtils::getInstance();
        doubtful = pool->isStopping();
        source->stop();
        doubtful = pool->isStopping() || doubtful;
    }
    {
        zyn::ScopedLock lock(&state.mutex);
        state.stop.armed = true;
        state.stop.doubtful = doubtful;
    }

    ZYN_LOG_DEBUG(logger, "VoicemailAdapter::unregisterClientBlocking -- Wait for the stop event");
    {
        zyn::ScopedLock eventLock(&m_stopEventMutex);
        while (!m_stopEventSignalled) {
            bool lost = false;
            {
                zyn::ScopedLock lock(&state.mutex);
                lost = state.stop.lost(m_stopping);
            }
            if (lost) {
                ZYN_LOG_WARNING(logger, "The stop report of the source can no longer come; not waiting for it");
                break;
            }
            m_stopEvent.wait(m_stopEventMutex, kReportCheckMs);
        }
    }
    endWait();
    return true;
}

void VoicemailAdapter::watchReports(const std::shared_ptr<zyn::VoicemailSource>& source) {
    source->addObserver(m_voicemailSourceObserver);
    source->addObserver(m_switchState);
}

void VoicemailAdapter::unwatchReports(const std::shared_ptr<zyn::VoicemailSource>& source) {
    source->removeObserver(m_voicemailSourceObserver);
    source->removeObserver(m_switchState);
}

// A source that a data reset stopped stays in the manager until this: its messages would count as duplicates of
// the new source's, even for another user.
void VoicemailAdapter::removeStaleSources(const std::shared_ptr<zyn::VoicemailManager>& manager) {
    const zyn::VoicemailSourceSet stale = manager->getVoicemailSources();
    if (stale.empty()) return;
    ZYN_LOG_DEBUG(logger, "Removing " << stale.size() << " source(s) of an earlier sign-in from the manager");
    for (const auto& source : stale) unwatchReports(source);
    manager->removeVoicemailSources(stale);
}

// ---- sign-in ----

void VoicemailAdapter::registerClient() {
    ZYN_LOG_DEBUG(logger, "Registering client");
    enqueueOnTaskDispatcher(
        makeTask("switchUserBlocking", [](VoicemailAdapter& self) { self.switchUserBlocking(true, false); }));
}

void VoicemailAdapter::switchUser(bool unregisterFirst, bool checkLastResult, bool deferInBackground) {
    ZYN_LOG_DEBUG(logger, "Switching user");
    if (m_isInBackground && deferInBackground) m_switchUserPending = true;
    if (m_isInBackground || m_isSuspended) {
        ZYN_LOG_DEBUG(logger, "App is in background or suspended state - no switching user");
        return;
    }
    // No retry, test or disconnect of the previous user survives the switch.
    resetTimers();
    enqueueOnTaskDispatcher(makeTask("switchUserBlocking", [unregisterFirst, checkLastResult](VoicemailAdapter& self) {
        self.switchUserBlocking(unregisterFirst, checkLastResult);
    }));
}

void VoicemailAdapter::switchUserBlocking(bool unregisterFirst, bool checkLastResult) {
    ZYN_LOG_DEBUG(logger, "SwitchUserBlocking: Trying to lock m_switchLock");
    takeSwitchLock(SwitchHolder::SignIn);
    ZYN_LOG_DEBUG(logger, "SwitchUserBlocking: m_switchLock locked");

    if (m_stoppingFeatureSet) {
        releaseSwitchLock();
        ZYN_LOG_DEBUG(logger, "StoppingFeatureSet: m_switchLock unlocked");
        return;
    }
    if (checkLastResult && !canReconnectForError(getRegisterResult())) {
        ZYN_LOG_DEBUG(logger, "Based on the last result do not reconnect - no switching user");
        releaseSwitchLock();
        ZYN_LOG_DEBUG(logger, "no switching user: m_switchLock unlocked");
        return;
    }
    if (checkIsHTTPDisabledByOvixPolicy()) {
        resetTimers();
        unregisterClientBlocking();
        m_registerResult.exchange(VoicemailErrorEnum::HttpDisabledByOvixPolicy);
        updateServerHealthAsDisconnected(16, VoicemailErrorEnum::NoError);
        fireRegisterResultChanged();
        releaseSwitchLock();
        ZYN_LOG_DEBUG(logger, "HTTP disabled by Ovix policy: m_switchLock unlocked");
        return;
    }
    if (unregisterFirst) unregisterClientBlocking();
    // Started: the source's start report releases the lock.
    if (registerClientBlocking()) return;
    releaseSwitchLock();
    ZYN_LOG_DEBUG(logger, "RegisterClientBlocking return false: m_switchLock unlocked");
}

bool VoicemailAdapter::registerClientBlocking() {
    if (m_registerStatus == Registered) {
        ZYN_LOG_DEBUG(logger, "Register status is already Registered, returning");
        return false;
    }

    // Missing credentials are no failure of the server: nobody is asked and server health stays as it is.
    const auto provider = credentialsProvider();
    if (!provider || !provider->getIsSSOEnabled()) {
        if (!provider || provider->getUsername().empty() || provider->getPassword().isEmpty()) {
            ZYN_LOG_WARNING(logger, "Empty credentials provided; stay disconnected");
            m_registerResult.exchange(VoicemailErrorEnum::EmptyCredentials);
            fireRegisterResultChanged();
            return false;
        }
    } else if (provider->getOAuthToken().isEmpty()) {
        ZYN_LOG_WARNING(logger, "Empty OAuth Token provided; stay disconnected");
        m_registerResult.exchange(VoicemailErrorEnum::EmptyOAuthToken);
        fireRegisterResultChanged();
        return false;
    } else if (m_lockoutActive) {
        ZYN_LOG_DEBUG(logger, "Max number of SSO token tried - lockout period");
        m_registerResult.exchange(VoicemailErrorEnum::SSOAuthenticationFailed);
        fireRegisterResultChanged();
        return false;
    }

    {
        zyn::ScopedLock lock(&m_registrationMutex);
        m_lastErrorWasSSOAuthentication = false;
    }
    updateServerHealthAsConnecting();
    // A changed server or interval takes effect at this sign-in.
    initVoicemailParams();
    // The path-safety rule of the per-user directory holds for the session file too. A session keeps its cookies
    // only with a file, so a name that leads out of the voicemail directory is not signed in at all.
    // One reading of the user for the session file, the session and the store of this sign-in: the session is
    // given that user, not the provider's current one, which a switch may change before the session is made.
    const auto user = provider->readUser();
    const std::string& userName = user.name;
    const std::string sessionFile = getPerUserFile(userName, kSessionFileSuffix);
    if (sessionFile.empty()) {
        ZYN_LOG_WARNING(logger, "The user or server name leads out of the voicemail directory; stay disconnected");
        m_registerResult.exchange(VoicemailErrorEnum::UnknownError);
        updateServerHealthAsDisconnected(getEventCodesFromError(VoicemailErrorEnum::UnknownError),
                                         VoicemailErrorEnum::NoError);
        fireRegisterResultChanged();
        return false;
    }

    if (!m_credentialsObserver) {
        ZYN_LOG_DEBUG(logger, "Adding Credentials Observer");
        m_credentialsObserver =
            std::make_shared<VoicemailCredentialsObserver>(std::make_shared<VoicemailAdapterWrapper>(weak_from_this()));
    }

    std::shared_ptr<zyn::VoicemailManager> manager;
    {
        zyn::ScopedLock lock(&m_dispatchMutex);
        if (m_stopping) return false;
        manager = zyn::VoicemailManager::getInstance();
        manager->addObserver(m_voicemailManagerObserver);
    }

    // The search of the previous sign-in asked the previous session.
    resetContactSearch();

    // Released after m_sourceMutex: a source let go while signed in signs out on the releasing thread.
    std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> previous;
    // Held to the end, so that no reader sees a half-configured source.
    zyn::ScopedLock sourceLock(&m_sourceMutex);
    const auto source = zyn::KuvoVMRESTVoicemailSource::create();
    previous = std::exchange(m_pZynVoicemailSource, source);
    keepReplacedSource(previous);
    watchReports(source);

    {
        zyn::ScopedLock lock(&m_dispatchMutex);
        if (m_stopping) return false;
        removeStaleSources(manager);
        manager->addVoicemailSources({source});
        manager->setAutoFetchAudioAttachments(m_autoFetchAudioAttachments);
    }

    ZYN_LOG_DEBUG(logger, "Configuring and Starting m_pZynVoicemailSource");
    std::string server;
    {
        zyn::RecursiveReadLock lock(&m_serverQueueLock);
        server = m_serverName;
    }
    source->setUseBroadcast(m_useBroadcast);
    source->setIsUsingSentbox(m_sentBoxEnabled);
    source->setPollingInterval(m_pollingIntervalDeletedVM);
    source->setSessionKeepAliveInterval(m_sessionKeepAliveInterval);
    source->setSentMessagesPollingInterval(m_pollingIntervalSentVM);
    m_signInStorage = makeSignInStorage(userName, user.password);
    source->setStorageProvider(m_signInStorage);
    source->createSession(server, provider->pinnedTo(user));
    source->setSessionStorageFile(sessionFile);

    startAwaitedSource(source);
    return true;
}

// ---- sign-out ----

void VoicemailAdapter::unregisterClient() {
    ZYN_LOG_DEBUG(logger, "Unregistering client");
    enqueueOnTaskDispatcher(
        makeTask("backgroundUnregisterClient", [](VoicemailAdapter& self) { self.backgroundUnregisterClient(); }));
}

void VoicemailAdapter::backgroundUnregisterClient() {
    ZYN_LOG_DEBUG(logger, "BackgroundUnregisterClient: Trying to lock m_switchLock");
    takeSwitchLock(SwitchHolder::SignOut);
    ZYN_LOG_DEBUG(logger, "BackgroundUnregisterClient: m_switchLock locked");
    unregisterClientBlocking();
    releaseSwitchLock();
}

bool VoicemailAdapter::unregisterClientBlocking() {
    ZYN_LOG_DEBUG(logger, "Unregister client blocking");
    if (m_registerStatus == Unregistered) {
        ZYN_LOG_DEBUG(logger, "Register status already Unregistered, returning");
        return false;
    }
    const auto source = currentSource();
    if (!source) {
        ZYN_LOG_WARNING(logger, "Voicemail source is NULL");
        return false;
    }

    zyn::VoicemailSourceSet sources;
    {
        zyn::ScopedLock lock(&m_dispatchMutex);
        if (m_stopping) return false;
        sources = zyn::VoicemailManager::getInstance()->getVoicemailSources();
    }
    if (sources.count(source) == 0) {
        ZYN_LOG_WARNING(logger, "Fatal error. Source does not exist.");
        return false;
    }
    ZYN_LOG_DEBUG(logger, "Source exists");
    stopAndAwaitSource(source);

    ZYN_LOG_DEBUG(logger,
                  "VoicemailAdapter::unregisterClientBlocking -- m_registerStatus will now become Unregistered");
    m_registerStatus = Unregistered;
    unwatchReports(source);
    {
        zyn::ScopedLock lock(&m_dispatchMutex);
        if (m_stopping) return false;
        const auto manager = zyn::VoicemailManager::getInstance();
        manager->removeVoicemailSources({source});
        manager->removeObserver(m_voicemailManagerObserver);
    }

    bool ssoFailure = false;
    {
        zyn::ScopedLock lock(&m_registrationMutex);
        ssoFailure = m_lastErrorWasSSOAuthentication;
    }
    if (ssoFailure) {
        ZYN_LOG_DEBUG(
            logger,
            "Update server health to VoicemailErrorEnum::SSOAuthenticationFailed in unregisterClientBlocking()");
        m_registerResult.exchange(VoicemailErrorEnum::SSOAuthenticationFailed);
    } else {
        ZYN_LOG_DEBUG(logger,
                      "Update server health to VoicemailErrorEnum::NotRegistered in unregisterClientBlocking()");
        m_registerResult.exchange(VoicemailErrorEnum::NotRegistered);
    }
    if (!checkIsHTTPDisabledByOvixPolicy()) fireRegisterResultChanged();
    return true;
}

// ---- the source's reports, on the services dispatcher ----

void VoicemailAdapter::voicemailSourceDidStart(zyn::VoicemailSourcePtr source,
                                               const std::shared_ptr<zyn::VoicemailContact>& user) {
    ZYN_LOG_DEBUG(logger, "Voicemail source did start successfully");
    // A reset may have stopped the source and taken it out of the manager while this report waited for the
    // services dispatcher. The client is signed out then and stays so: taken for signed in, a stop would not sign
    // out and the next sign-in would find the client registered already. The test and the write are one step under
    // m_dispatchMutex, under which a reset takes the sources out and marks the client signed out: a reset that
    // stops the source while this report runs comes wholly before the test or wholly after the write.
    bool held = false;
    {
        zyn::ScopedLock lock(&m_dispatchMutex);
        held = !source || (!m_stopping && zyn::VoicemailManager::getInstance()->getVoicemailSources().count(source));
        if (held) m_registerStatus = Registered;
    }
    if (!held) {
        ZYN_LOG_DEBUG(logger, "The source left the manager before its start report; staying signed out");
        if (releaseSignInHold(source)) ZYN_LOG_DEBUG(logger, "VoicemailSourceDidStart: m_switchLock unlocked");
        return;
    }
    setUserInfo(user);
    {
        zyn::ScopedLock lock(&m_registrationMutex);
        m_lastErrorWasSSOAuthentication = false;
    }
    updateServerHealthAsConnected();
    m_registerResult.exchange(VoicemailErrorEnum::NoError);
    if (releaseSignInHold(source)) ZYN_LOG_DEBUG(logger, "VoicemailSourceDidStart: m_switchLock unlocked");
    fireRegisterResultChanged();

    if (const auto provider = credentialsProvider(); provider && provider->getIsSSOEnabled()) {
        zyn::RecursiveWriteLock lock(&m_serverQueueLock);
        ZYN_LOG_DEBUG(logger, "SSOtokenFor is set to " << m_serverName);
        m_ssoTokenServer = m_serverName;
    }
    if (m_useReconnection) {
        m_phaseSourceStarted = true;
        checkConnectionPhase();
    }
    // A successful start ends any lock-out.
    resetLockoutTimer();
    ZYN_LOG_DEBUG(logger, "VoicemailSourceDidStart, cache local ip.");
    isLocalIpAddressChanged();
}

void VoicemailAdapter::voicemailSourceStartDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "Voicemail source failed to start");
    const auto current = currentSource();
    if (source && source != current) {
        // A source of an earlier sign-in, whose task ran on after a later sign-in took over: its failure says nothing
        // of the client's sign-in, as its start report would not. Only its own hold, should it have one, is freed.
        ZYN_LOG_DEBUG(logger, "Not the current source: its start failure changes nothing");
        if (releaseSignInHold(source)) ZYN_LOG_DEBUG(logger, "VoicemailSourceStartDidFail: m_switchLock unlocked");
        return;
    }
    m_registerStatus = Unregistered;

    // A source that signed in with cached cookies allows no fail-over.
    bool failOverAllowed = true;
    if (current && source == current) {
        failOverAllowed = !current->getSessionStatusFlag();
        unwatchReports(current);
        zyn::ScopedLock lock(&m_dispatchMutex);
        if (!m_stopping) {
            const auto manager = zyn::VoicemailManager::getInstance();
            manager->removeVoicemailSources({current});
            manager->removeObserver(m_voicemailManagerObserver);
        }
    }

    m_registerResult.exchange(convertError(error));
    decideAfterStartFailure(error, failOverAllowed);
    // Released once the decision is made: a stop that waits for the hold must find nothing scheduled after it.
    if (releaseSignInHold(source)) ZYN_LOG_DEBUG(logger, "VoicemailSourceStartDidFail: m_switchLock unlocked");
    fireRegisterResultChanged();
}

void VoicemailAdapter::voicemailSourceDidStop(zyn::VoicemailSourcePtr source) {
    ZYN_LOG_DEBUG(logger, "Voicemail source did stop successfully");
    sourceStopped(source, nullptr);
}

void VoicemailAdapter::voicemailSourceStopDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "Voicemail source failed to stop");
    sourceStopped(source, error);
}

// Both stop reports; `error` is empty for a stop that succeeded.
void VoicemailAdapter::sourceStopped(const zyn::VoicemailSourcePtr& source, const zyn::ErrorPtr& error) {
    if (source && source != currentSource()) {
        // A source of an earlier sign-in stopped late: the client's sign-in and server health stay as they are.
        ZYN_LOG_DEBUG(logger, "Not the current source: its stop changes nothing");
    } else {
        noteSourceStopped(error);
    }

    // Only the stop that a sign-out waits for sets the event: a stale one would end the next sign-out's wait early.
    zyn::ScopedLock eventLock(&m_stopEventMutex);
    bool awaited = false;
    {
        zyn::ScopedLock lock(&m_switchState->mutex);
        awaited = m_switchState->stop.is(source);
    }
    if (!awaited) return;
    m_stopEventSignalled = true;
    m_stopEvent.signal();
}

// The client is signed out: the register status, and server health with the error or the last SSO failure.
void VoicemailAdapter::noteSourceStopped(const zyn::ErrorPtr& error) {
    m_registerStatus = Unregistered;
    VoicemailErrorEnum::VoicemailError converted = VoicemailErrorEnum::NoError;
    if (error) {
        updateServerHealthForError(error);
        converted = convertError(error);
        m_registerResult.exchange(converted);
    }

    bool ssoFailure = false;
    {
        zyn::ScopedLock lock(&m_registrationMutex);
        ssoFailure = m_lastErrorWasSSOAuthentication;
    }
    std::int32_t eventCode = 1;
    if (ssoFailure) {
        ZYN_LOG_DEBUG(logger, "Update server health to SSO error");
        eventCode = getEventCodesFromError(VoicemailErrorEnum::SSOAuthenticationFailed);
    } else {
        ZYN_LOG_DEBUG(logger, "Update server health to unknown error");
        if (error) eventCode = getEventCodesFromError(converted);
    }
    updateServerHealthAsDisconnected(eventCode, VoicemailErrorEnum::NoError);
    bool retrying = false;
    {
        zyn::ScopedLock lock(&m_timersMutex);
        retrying = m_reconnectionTimer != nullptr;
    }
    if (retrying) updateServerHealthAsDisconnectedWaitingToRetry(eventCode, VoicemailErrorEnum::NoError);
}

void VoicemailAdapter::onHostnameChanged() {
    ZYN_LOG_DEBUG(logger, "On server hostname changed event");
    switchUser(true, false, false);
}

std::int32_t VoicemailAdapter::getRegisterStatus() const {
    return m_registerStatus;
}

}  // namespace ZynUnified
