#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Voicemail/VoicemailManager.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/FrameworkControl.h"

namespace ZynUnified {

// The sign-in, sign-out and reconnection members of the adapter, as their unit tests drive and read them.
struct VoicemailSignInTestAccess {
    using Adapter = VoicemailAdapter;

    static std::int32_t backOffDelayMs(std::int32_t timeSlot, std::int32_t largestExponent, std::int32_t attempts,
                                       std::int32_t draw) {
        return Adapter::backOffDelayMs(timeSlot, largestExponent, attempts, draw);
    }

    struct Reconnection {
        bool useReconnection = true;
        std::int32_t timeSlot = 20;
        std::int32_t largestExponent = 5;
        std::int32_t maxTries = 0;
        std::int32_t successfulInterval = 300;
    };
    static void configure(Adapter& a, const Reconnection& r) {
        a.m_useReconnection = r.useReconnection;
        a.m_reconnectionTimeSlot = r.timeSlot;
        a.m_largestReconnectionExponential = r.largestExponent;
        a.m_maxReconnectionTries = r.maxTries;
        a.m_successfulReconnectionInterval = r.successfulInterval;
    }
    static std::int32_t attempts(Adapter& a) {
        zyn::ScopedLock lock(&a.m_timersMutex);
        return a.m_reconnectionAttempts;
    }
    static std::shared_ptr<zyn::VMTimer> reconnectionTimer(Adapter& a) {
        zyn::ScopedLock lock(&a.m_timersMutex);
        return a.m_reconnectionTimer;
    }
    static bool successfulConnectionTimerArmed(Adapter& a) {
        zyn::ScopedLock lock(&a.m_timersMutex);
        return a.m_successfulConnectionTimer != nullptr;
    }
    static void reachAllPhases(Adapter& a) {
        a.m_phaseSourceStarted = true;
        a.m_phaseVoicemailsFetched = true;
        a.m_phaseNotificationStarted = true;
    }
    static std::int32_t ssoTokenFailures(Adapter& a) { return a.m_ssoTokenFailures; }

    // The servers.
    static void setServerName(Adapter& a, const std::string& server) {
        zyn::RecursiveWriteLock lock(&a.m_serverQueueLock);
        a.m_serverName = server;
    }
    static void setLastConnectedServer(Adapter& a, const std::string& server) {
        zyn::RecursiveWriteLock lock(&a.m_serverQueueLock);
        a.m_lastConnectedServer = server;
    }
    struct Servers {
        std::string inUse;
        std::string primary;
        std::string lastConnected;
        std::deque<std::string> queue;
    };
    static Servers servers(Adapter& a) {
        zyn::RecursiveReadLock lock(&a.m_serverQueueLock);
        return {a.m_serverName, a.m_primaryServer, a.m_lastConnectedServer, a.m_serverQueue};
    }

    // The state that the failure decisions read.
    static void setInBackground(Adapter& a, bool background) { a.m_isInBackground = background; }
    static void setSuspended(Adapter& a, bool suspended) { a.m_isSuspended = suspended; }
    static bool switchUserPending(Adapter& a) { return a.m_switchUserPending; }
    static void setRegisterStatus(Adapter& a, std::int32_t status) { a.m_registerStatus = status; }
    static void setRegisterResult(Adapter& a, VoicemailErrorEnum::VoicemailError result) {
        a.m_registerResult = result;
    }
    static void decideAfterStartFailure(Adapter& a, const zyn::ErrorPtr& error, bool failOverAllowed) {
        a.decideAfterStartFailure(error, failOverAllowed);
    }
    static void setStopping(Adapter& a) { a.m_stopping = true; }
    static void setStoppingFeatureSet(Adapter& a, bool stopping) { a.m_stoppingFeatureSet = stopping; }
    static void setInitialized(Adapter& a) {
        zyn::ScopedLock lock(&a.m_initializedMutex);
        a.m_initialized = true;
    }

    // The hold of the switch lock.
    static void takeSignInHold(Adapter& a) { a.takeSwitchLock(Adapter::SwitchHolder::SignIn); }
    static void takeSignOutHold(Adapter& a) { a.takeSwitchLock(Adapter::SwitchHolder::SignOut); }
    static void releaseHold(Adapter& a) { a.releaseSwitchLock(); }
    static bool releaseSignInHold(Adapter& a, const zyn::VoicemailSourcePtr& source) {
        return a.releaseSignInHold(source);
    }
    static void startAwaitedSource(Adapter& a, const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) {
        a.startAwaitedSource(source);
    }
    // A started source as the adapter's signed-in one, watched as a sign-in watches it.
    static void adoptSignedInSource(Adapter& a, const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) {
        {
            zyn::ScopedLock lock(&a.m_sourceMutex);
            a.m_pZynVoicemailSource = source;
        }
        a.watchReports(source);
        a.m_registerStatus = Adapter::Registered;
    }

    // A new adapter on `server`, as a sign-in to that source leaves it: server health set up, the source in the
    // voicemail manager and adopted as signed in.
    static std::shared_ptr<Adapter> adapterSignedInTo(const std::shared_ptr<UnifiedFactory>& factory,
                                                      const std::string& server,
                                                      const std::shared_ptr<zyn::KuvoVMRESTVoicemailSource>& source) {
        FrameworkControl::setConfigValue(*factory, "VVM_Mailstore_Server_0", server);
        auto adapter = std::make_shared<Adapter>(factory);
        adapter->initializeVoicemailServerHealth();
        zyn::VoicemailManager::getInstance()->addVoicemailSources({source});
        adoptSignedInSource(*adapter, source);
        return adapter;
    }
};

}  // namespace ZynUnified
