#include <algorithm>
#include <cstdlib>
#include <limits>

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"
#include "logging/Log.h"
#include "runtime/Fips.h"

// What follows a failure: fail-over to the next configured server, the randomised back-off on the home server, the
// single-sign-on lock-out, the stable-connection check, and the adapter's six timers. Everything runs on the
// services dispatcher, except reconnect (any thread; it posts), reconnectBlocking (background dispatcher), onTimer
// (the timer's thread; it posts) and resetTimers, which switchUser, the edge policy and the stop path also call.
namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

constexpr std::int32_t kDefaultTimeSlotSeconds = 20;
constexpr std::int32_t kDefaultLargestExponent = 5;
// The back-off draws as many values as the generator it was designed around gives.
constexpr std::int32_t kDrawRange = 32768;
constexpr std::int32_t kTestConnectionMs = 500;
constexpr std::int32_t kEdgeSSORetryMs = 90000;
constexpr std::int32_t kDisconnectMs = 10000;
constexpr std::int32_t kLockoutMs = 60000;
constexpr std::int32_t kLockoutFailures = 3;

// The range of the draw in seconds, or 0 when the time slot and exponent leave none: the shifted value must be
// positive and fit the 32 bits the configuration is read into.
std::int64_t backOffRange(std::int32_t timeSlot, std::int32_t exponent) {
    if (timeSlot <= 0 || exponent < 0 || exponent >= 31) return 0;
    const std::int64_t range = static_cast<std::int64_t>(timeSlot) << exponent;
    return range <= std::numeric_limits<std::int32_t>::max() ? range : 0;
}

void dropTimer(std::shared_ptr<zyn::VMTimer>& timer) {
    if (!timer) return;
    timer->stop();
    timer.reset();
}

}  // namespace

// ---- the feature set's questions and on-demand reconnection ----

void VoicemailAdapter::reconnectOnDemand(int signOutFirst) {
    ZYN_LOG_DEBUG(logger, "Reconnecting on demand");
    bool initialized = false;
    {
        zyn::ScopedLock lock(&m_initializedMutex);
        initialized = m_initialized;
    }
    if (!initialized) {
        ZYN_LOG_WARNING(logger, "Reconnecting on demand but voicemail is not initialized");
        return;
    }
    if (m_stoppingFeatureSet) {
        ZYN_LOG_WARNING(logger, "Reconnecting on demand but voicemail is stopping Feature Set");
        return;
    }
    // The client passes a bool through an int: its low byte counts.
    switchUser((signOutFirst & 0xFF) != 0, true, false);
}

bool VoicemailAdapter::isReconnectionPending() {
    zyn::ScopedLock lock(&m_timersMutex);
    return m_reconnectionPending;
}

bool VoicemailAdapter::isLockoutActive() {
    return m_lockoutActive;
}

void VoicemailAdapter::reconnect(bool unregisterFirst, bool checkLastResult) {
    ZYN_LOG_DEBUG(logger, "Reconnecting user");
    enqueueOnTaskDispatcher(makeTask("reconnectBlocking", [unregisterFirst, checkLastResult](VoicemailAdapter& self) {
        self.reconnectBlocking(unregisterFirst, checkLastResult);
    }));
}

void VoicemailAdapter::reconnectBlocking(bool unregisterFirst, bool checkLastResult) {
    ZYN_LOG_DEBUG(logger, "Reconnecting blocking");
    const auto provider = credentialsProvider();
    if (!provider || provider->getUsername().empty()) {
        ZYN_LOG_WARNING(logger, "Current username is empty, will not try to reconnect");
        return;
    }
    switchUserBlocking(unregisterFirst, checkLastResult);
}

// ---- timers ----

void VoicemailAdapter::onTimer(std::shared_ptr<zyn::VMTimer> timer) {
    ZYN_LOG_DEBUG(logger, "Voicemail service timer fired");
    enqueueOnServicesDispatcher(makeTask("onReconnectionTimer", [timer = std::move(timer)](VoicemailAdapter& self) {
        self.onReconnectionTimer(timer);
    }));
}

// A timer that was stopped or replaced after it fired matches no member and does nothing. The match is made under
// m_timersMutex; what the timer does runs without it.
void VoicemailAdapter::onReconnectionTimer(std::shared_ptr<zyn::VMTimer> timer) {
    enum class Fired { None, Reconnection, SuccessfulConnection, TestConnection, Lockout, EdgeSSO, Disconnect };
    Fired fired = Fired::None;
    if (timer) {
        zyn::ScopedLock lock(&m_timersMutex);
        if (m_reconnectionTimer == timer) {
            fired = Fired::Reconnection;
            m_reconnectionPending = false;
            dropTimer(m_reconnectionTimer);
        } else if (m_successfulConnectionTimer == timer) {
            fired = Fired::SuccessfulConnection;
        } else if (m_testConnectionTimer == timer) {
            fired = Fired::TestConnection;
        } else if (m_lockoutTimer == timer) {
            fired = Fired::Lockout;
        } else if (m_edgeSSOTimer == timer) {
            fired = Fired::EdgeSSO;
        } else if (m_disconnectTimer == timer) {
            fired = Fired::Disconnect;
        }
    }

    switch (fired) {
        case Fired::None:
            return;
        case Fired::Reconnection: {
            ZYN_LOG_DEBUG(logger, "Reconnection Timer");
            std::string server;
            {
                zyn::RecursiveReadLock lock(&m_serverQueueLock);
                server = m_lastConnectedServer.empty() ? m_primaryServer : m_lastConnectedServer;
            }
            selectServer(server);
            reconnect(true, false);
            return;
        }
        case Fired::SuccessfulConnection:
            ZYN_LOG_DEBUG(logger, "Successfully Connection Timer");
            resetTimers();
            return;
        case Fired::TestConnection: {
            ZYN_LOG_DEBUG(logger, "Test Connection Timer");
            resetTimers();
            if (m_isInBackground || m_isSuspended) return;
            std::string primary;
            {
                zyn::RecursiveReadLock lock(&m_serverQueueLock);
                primary = m_primaryServer;
            }
            selectServer(primary);
            reconnect(true, true);
            return;
        }
        case Fired::Lockout:
            ZYN_LOG_DEBUG(logger, "Lockout Timer fired");
            resetLockoutTimer();
            if (!m_isInBackground && !m_isSuspended) reconnect(true, false);
            return;
        case Fired::EdgeSSO:
            ZYN_LOG_DEBUG(logger, "EdgeSSO Timer fired");
            if (m_registerStatus != Registered) {
                ZYN_LOG_DEBUG(logger, "Voicemail not registered, setting reconnectionTimer");
                setReconnectTimer();
            }
            return;
        case Fired::Disconnect:
            ZYN_LOG_DEBUG(logger, "Disconnect Timer fired");
            unregisterClient();
            return;
    }
}

std::int32_t VoicemailAdapter::backOffDelayMs(std::int32_t timeSlot, std::int32_t largestExponent,
                                              std::int32_t attempts, std::int32_t draw) {
    std::int64_t range = backOffRange(timeSlot, std::min(attempts, largestExponent));
    if (range == 0) {
        ZYN_LOG_DEBUG(logger, "Reconnection time slot " << timeSlot << " and exponent " << largestExponent
                                                        << " leave no range; using the defaults");
        range = backOffRange(kDefaultTimeSlotSeconds, std::min(attempts, kDefaultLargestExponent));
    }
    const std::int64_t delay =
        (static_cast<std::int64_t>(static_cast<std::uint32_t>(draw) % kDrawRange) % range) * 1000;
    return static_cast<std::int32_t>(std::min<std::int64_t>(delay, std::numeric_limits<std::int32_t>::max()));
}

std::shared_ptr<zyn::VMTimer> VoicemailAdapter::armTimer(std::int32_t milliseconds) {
    auto timer = zyn::VMTimer::create(shared_from_this(), milliseconds, false);
    timer->start(milliseconds);
    return timer;
}

void VoicemailAdapter::clearConnectionPhases() {
    m_phaseSourceStarted = false;
    m_phaseVoicemailsFetched = false;
    m_phaseNotificationStarted = false;
}

void VoicemailAdapter::setReconnectTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_successfulConnectionTimer);
    clearConnectionPhases();
    ZYN_LOG_DEBUG(logger, "Reconnection Attempt : " << m_reconnectionAttempts);
    const std::int32_t delay =
        backOffDelayMs(m_reconnectionTimeSlot, m_largestReconnectionExponential, m_reconnectionAttempts, std::rand());
    ZYN_LOG_DEBUG(logger, "Will reconnect in " << delay << " milliseconds");
    ++m_reconnectionAttempts;
    // The timer goes, and what it promised with it: a draw of 0 arms none.
    dropTimer(m_reconnectionTimer);
    m_reconnectionPending = false;
    if (delay == 0) {
        lock.unlock();
        reconnect(true, false);
        return;
    }
    m_reconnectionTimer = armTimer(delay);
    m_reconnectionPending = true;
}

// A timer already running keeps running: the interval counts from the first complete connection.
void VoicemailAdapter::setSuccessfulConnectionTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    if (m_successfulConnectionTimer) return;
    m_successfulConnectionTimer = armTimer(zyn::VMTimer::millisecondsFor(m_successfulReconnectionInterval));
}

void VoicemailAdapter::setTestConnectionTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_testConnectionTimer);
    m_testConnectionTimer = armTimer(kTestConnectionMs);
}

void VoicemailAdapter::setEdgeSSOTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_edgeSSOTimer);
    m_edgeSSOTimer = armTimer(kEdgeSSORetryMs);
}

void VoicemailAdapter::setDisconnectTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_disconnectTimer);
    m_disconnectTimer = armTimer(kDisconnectMs);
}

void VoicemailAdapter::setLockoutTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    if (m_lockoutActive) return;
    dropTimer(m_lockoutTimer);
    m_lockoutTimer = armTimer(kLockoutMs);
    m_lockoutActive = true;
    m_ssoTokenFailures = 0;
    ZYN_LOG_DEBUG(logger, "Max number of SSO token tried - lockout timer set to " << kLockoutMs << " miliseconds");
}

void VoicemailAdapter::resetTimers() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_successfulConnectionTimer);
    clearConnectionPhases();
    dropTimer(m_reconnectionTimer);
    m_reconnectionPending = false;
    m_reconnectionAttempts = 0;
    dropTimer(m_testConnectionTimer);
    dropTimer(m_edgeSSOTimer);
    dropTimer(m_disconnectTimer);
}

void VoicemailAdapter::resetDisconnectTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_disconnectTimer);
}

void VoicemailAdapter::resetLockoutTimer() {
    zyn::ScopedLock lock(&m_timersMutex);
    dropTimer(m_lockoutTimer);
    m_lockoutActive = false;
    m_ssoTokenFailures = 0;
}

// A connection counts as stable once it has started, fetched its messages and opened its notification channel.
void VoicemailAdapter::checkConnectionPhase() {
    if (!m_phaseSourceStarted || !m_phaseVoicemailsFetched || !m_phaseNotificationStarted) return;
    setSuccessfulConnectionTimer();
    std::string server;
    {
        zyn::RecursiveWriteLock queueLock(&m_serverQueueLock);
        m_lastConnectedServer = m_serverName;
        server = m_serverName;
    }
    ZYN_LOG_DEBUG(logger, "Successfully connected to " << server << " starting connection interval timer");
}

// ---- decisions ----

bool VoicemailAdapter::shouldReconnect(const zyn::ErrorPtr& error) {
    if (zyn::isFipsMode() || !m_useReconnection) return false;
    {
        zyn::ScopedLock lock(&m_timersMutex);
        if (m_maxReconnectionTries > 0 && m_reconnectionAttempts >= m_maxReconnectionTries) return false;
    }
    return isReconnectionAllowed(error) && !m_stoppingFeatureSet;
}

// A failure while the feature set stops does not fail over either: the next server would be signed in to after
// the stop.
bool VoicemailAdapter::shouldFailOver(const zyn::ErrorPtr& error) {
    if (m_isInBackground || m_isSuspended || m_stoppingFeatureSet || isReconnectionPending()) return false;
    if (!canReconnectForError(convertError(error))) return false;
    zyn::RecursiveReadLock lock(&m_serverQueueLock);
    return !m_serverQueue.empty() && m_serverQueue.front() != homeServer();
}

std::string VoicemailAdapter::homeServer() {
    if (zyn::isFipsMode() || !m_useReconnection || m_lastConnectedServer.empty()) return m_primaryServer;
    return m_lastConnectedServer;
}

void VoicemailAdapter::doFailOverOrReconnect(bool failOver, bool retry, bool failOverAllowed) {
    if (failOver && failOverAllowed) {
        ZYN_LOG_DEBUG(logger, "There are failover servers in the queue - trying to failover...");
        clearConnectionPhases();
        {
            zyn::RecursiveWriteLock lock(&m_serverQueueLock);
            if (!m_serverQueue.empty()) m_serverName = m_serverQueue.front();
            rotateServerQueue();
        }
        // The attempt counter stays: a cycle through the servers is one attempt.
        reconnect(true, false);
        return;
    }
    if (!retry) return;
    ZYN_LOG_DEBUG(logger, "Setting reconnection timer.");
    setReconnectTimer();
}

void VoicemailAdapter::decideAfterStartFailure(const zyn::ErrorPtr& error, bool failOverAllowed) {
    const bool failOver = shouldFailOver(error);
    const bool retry = shouldReconnect(error);
    const VoicemailErrorEnum::VoicemailError converted = convertError(error);
    if (!failOver && !retry) {
        updateServerHealthForError(error);
    } else {
        const std::int32_t event = getEventCodesFromError(converted);
        updateServerHealthAsDisconnected(event, VoicemailErrorEnum::NoError);
        if (retry) updateServerHealthAsDisconnectedWaitingToRetry(event, VoicemailErrorEnum::NoError);

        const auto provider = credentialsProvider();
        const bool oauth2 = provider && provider->getIsOAuth2();
        bool tokenForOtherServer = false;
        {
            zyn::RecursiveReadLock lock(&m_serverQueueLock);
            tokenForOtherServer = m_ssoTokenServer != m_serverName;
        }
        if (m_isEdgeSSO && !oauth2) {
            if (failOver) {
                doFailOverOrReconnect(failOver, retry, failOverAllowed);
            } else {
                ZYN_LOG_DEBUG(logger,
                              "Detected Edge with SSO, setting EdgeSSOTimer and Verified credentials set to false.");
                if (provider) provider->VerifyCredentials(false);
                setEdgeSSOTimer();
            }
        } else if (converted != VoicemailErrorEnum::ConnectionSetupFailed && provider && provider->getIsSSOEnabled() &&
                   tokenForOtherServer && !oauth2) {
            // The framework answers with a new token, which arrives as a credentials change.
            ZYN_LOG_DEBUG(logger, "Verified credentials set to false.");
            provider->VerifyCredentials(false);
            zyn::RecursiveWriteLock lock(&m_serverQueueLock);
            m_ssoTokenServer = m_serverName;
        } else {
            doFailOverOrReconnect(failOver, retry, failOverAllowed);
        }
    }

    if (m_registerResult != VoicemailErrorEnum::SSOAuthenticationFailed) return;
    ZYN_LOG_DEBUG(logger, "SSOAuthenticationFailed error; should update server health to SSO error");
    {
        zyn::ScopedLock lock(&m_registrationMutex);
        m_lastErrorWasSSOAuthentication = true;
    }
    if (m_lockoutActive) return;
    const std::int32_t failures = ++m_ssoTokenFailures;
    // Not while the feature set stops either: its stop has already reset the lock-out, and the lock-out's end would
    // sign the stopped feature set in again. The count stays, so the next failure after a start locks out.
    if (failures >= kLockoutFailures && !m_isInBackground && !m_isSuspended && !m_stoppingFeatureSet) {
        setLockoutTimer();
    }
}

// These failures never fail over at once: the sign-out runs first, and the back-off follows when a retry is allowed.
// The register result stays as it is.
void VoicemailAdapter::signOutAfterFailure(const zyn::ErrorPtr& error) {
    const VoicemailErrorEnum::VoicemailError converted = convertError(error);
    {
        zyn::ScopedLock lock(&m_registrationMutex);
        m_lastErrorWasSSOAuthentication = converted == VoicemailErrorEnum::SSOAuthenticationFailed;
    }
    if (converted == VoicemailErrorEnum::SSOAuthenticationFailed) {
        ZYN_LOG_DEBUG(logger, "SSOAuthenticationFailed error; should update server health to SSO error");
    } else if (converted == VoicemailErrorEnum::HttpDisabledByOvixPolicy) {
        ZYN_LOG_DEBUG(logger, "HTTP disabled; should update server health to DisabledByOvixPolicy");
    }
    unregisterClient();
    doFailOverOrReconnect(shouldFailOver(error), shouldReconnect(error), false);
}

// A sign-out stops the source while it may still be fetching or opening its channel, and those then fail; the
// failure of a source of an earlier sign-in may arrive after the next one. Neither may sign out again or arm a
// retry: the retry would sign the client in behind the sign-out's back, or out of the new sign-in.
bool VoicemailAdapter::isSignedInSource(const zyn::VoicemailSourcePtr& source) {
    zyn::ScopedLock lock(&m_sourceMutex);
    if (!source || source != m_pZynVoicemailSource) return false;
    return m_signedOutSource.lock() != source;
}

void VoicemailAdapter::voicemailSourceDidBecomeInvalid(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error) {
    if (!isSignedInSource(source)) return;
    ZYN_LOG_DEBUG(logger, "Voicemail source did become invalid");
    signOutAfterFailure(error);
}

void VoicemailAdapter::voicemailSourceFinishFetchingVoicemailsDidFail(zyn::VoicemailSourcePtr source,
                                                                      const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "Voicemail source failed to fetching voicemails");
    if (!isSignedInSource(source)) {
        ZYN_LOG_DEBUG(logger, "Not the signed-in source: no sign-out and no retry");
        return;
    }
    signOutAfterFailure(error);
}

void VoicemailAdapter::voicemailSourceStartNotificationDidFail(zyn::VoicemailSourcePtr source,
                                                               const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "Voicemial source failed to start notification mechanism");
    if (const auto telemetry = getTelemetry()) {
        telemetry->startReceivedCounting();
        telemetry->setReceivedCount(0);
    }
    if (!isSignedInSource(source)) {
        ZYN_LOG_DEBUG(logger, "Not the signed-in source: no sign-out and no retry");
        return;
    }
    signOutAfterFailure(error);
}

// ---- the server queue; its head is the next candidate, the server in use at its back ----

void VoicemailAdapter::setUniqueVMServerQueue(const std::vector<std::string>& servers) {
    zyn::RecursiveWriteLock lock(&m_serverQueueLock);
    m_serverQueue.assign(servers.begin(), servers.end());
    if (!m_serverQueue.empty()) m_primaryServer = m_serverQueue.front();
    rotateServerQueue();
    m_ssoTokenServer.clear();
    m_lastConnectedServer.clear();
    ZYN_LOG_DEBUG(logger, "Unique voicemail servers list is created in following order:");
    for (const auto& server : m_serverQueue) ZYN_LOG_DEBUG(logger, server);
}

void VoicemailAdapter::selectServer(const std::string& server) {
    zyn::RecursiveWriteLock lock(&m_serverQueueLock);
    m_serverName = server;
    for (std::size_t looked = 0; looked < m_serverQueue.size(); ++looked) {
        const bool found = m_serverQueue.front() == server;
        rotateServerQueue();
        if (found) break;
    }
}

void VoicemailAdapter::rotateServerQueue() {
    if (m_serverQueue.empty()) return;
    m_serverQueue.push_back(m_serverQueue.front());
    m_serverQueue.pop_front();
}

}  // namespace ZynUnified
