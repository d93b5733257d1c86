/*
 * Opens the adapter's internal members to unit tests through static functions, with no state of
 * its own. Where a member is paired with a lock here, the function takes that lock for the length
 * of the access; the others go straight to the member or call the adapter's own method. A test can
 * thus set up credentials, telemetry, source and policy without a sign-in, then read back what the
 * adapter made of them.
 */
#pragma once

#include <memory>
#include <string>

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"
#include "featuresets/adapters/VoicemailAdapter/observers/BroadcastMessageObserverFromZyn.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailObserverFromZyn.h"

namespace ZynUnified {

// The adapter's members as unit tests of its logic read and set them. The one definition for every test of the
// adapter: add what a test needs here.
struct VoicemailAdapterTestAccess {
    using Adapter = VoicemailAdapter;

    static std::string voicemailDirectory(Adapter& a) { return a.voicemailDirectory(); }
    // Gives a reference to the member itself, so a test can both read and assign it. No lock is
    // taken: use it while no other thread works with the name, and not after the adapter is gone.
    // The same holds for primaryServer.
    static std::string& serverName(Adapter& a) { return a.m_serverName; }
    static std::string& primaryServer(Adapter& a) { return a.m_primaryServer; }
    // Returns a copy made while the read lock is still held, so the test can walk it freely while
    // the adapter changes its queue.
    static std::deque<std::string> serverQueue(Adapter& a) {
        zyn::RecursiveReadLock lock(&a.m_serverQueueLock);
        return a.m_serverQueue;
    }
    static bool isEdgeSSO(Adapter& a) { return a.m_isEdgeSSO; }
    static void setCredentialsProvider(Adapter& a, std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> p) {
        zyn::ScopedLock lock(&a.m_credentialsProviderMutex);
        a.m_credentialsProvider = std::move(p);
    }
    // Reads through the adapter's own getter, whereas setTelemetry replaces the member directly.
    static std::shared_ptr<VoicemailServiceTelemetry> telemetry(Adapter& a) { return a.getTelemetry(); }
    static void setTelemetry(Adapter& a, std::shared_ptr<VoicemailServiceTelemetry> telemetry) {
        zyn::ScopedLock lock(&a.m_telemetryMutex);
        a.m_telemetry = std::move(telemetry);
    }
    static std::string perUserFile(Adapter& a, const std::string& user, const std::string& suffix) {
        return a.getPerUserFile(user, suffix);
    }
    static bool isInBackground(Adapter& a) { return a.m_isInBackground; }
    static bool isStopping(Adapter& a) { return a.m_stopping; }
    // Sets the flag and nothing else; no shutdown work is started from here.
    static void setStopping(Adapter& a) { a.m_stopping = true; }

    // The voicemail and broadcast models: the observers that they register with the component's messages (as
    // getInstance makes them), the source whose expunge counts, and the secure-attachments policy.
    static void makeModelObservers(const std::shared_ptr<Adapter>& a) {
        // The observers are built from a shared pointer to the adapter, which is why this function
        // takes one instead of a reference. A second call replaces both observers.
        a->m_voicemailObserver = std::make_shared<VoicemailObserverFromZyn>(a);
        a->m_broadcastMessageObserver = std::make_shared<BroadcastMessageObserverFromZyn>(a);
    }
    static void setSource(Adapter& a, std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> source) {
        // The same mutex must guard any write of the source; passing null clears it.
        zyn::ScopedLock lock(&a.m_sourceMutex);
        a.m_pZynVoicemailSource = std::move(source);
    }
    static std::shared_ptr<zyn::KuvoVMRESTVoicemailSource> source(Adapter& a) { return a.currentSource(); }
    static zyn::VoicemailStoragePtr storeFor(Adapter& a, const std::string& user, const zyn::SecureString& password) {
        return a.provideStorageFor(user, password);
    }
    static void setSecureAttachmentsPolicy(Adapter& a, const std::string& policy) {
        zyn::ScopedLock lock(&a.m_configurationMutex);
        a.m_secureAttachmentsPolicy = policy;
    }

    // The configuration, as the sign-in reads it.
    struct Configuration {
        // The fields are filled by position in configuration(), so their order must match the list
        // there. Swapping two neighbours of the same type, such as the two polling intervals,
        // would still compile and give wrong values.
        std::int32_t pollingIntervalDeletedVM;
        std::int32_t pollingIntervalSentVM;
        bool sentBoxEnabled;
        std::string inboxFolderName;
        std::string trashFolderName;
        std::string cookieCacheDir;
        std::string secureAttachmentsPolicy;
        bool useReconnection;
        std::int32_t reconnectionTimeSlot;
        std::int32_t successfulReconnectionInterval;
        std::int32_t maxReconnectionTries;
        std::int32_t largestReconnectionExponential;
        bool useBroadcast;
        std::string voicemailDirectory;
        std::int32_t sessionKeepAliveInterval;
    };
    static Configuration configuration(Adapter& a) {
        // One lock spans all the reads, so the values belong to the same moment with respect to
        // writers that hold this mutex, such as setSecureAttachmentsPolicy. The strings are copied
        // and stay valid after the unlock.
        zyn::ScopedLock lock(&a.m_configurationMutex);
        return {a.m_pollingIntervalDeletedVM,
                a.m_pollingIntervalSentVM,
                a.m_sentBoxEnabled,
                a.m_inboxFolderName,
                a.m_trashFolderName,
                a.m_cookieCacheDir,
                a.m_secureAttachmentsPolicy,
                a.m_useReconnection,
                a.m_reconnectionTimeSlot,
                a.m_successfulReconnectionInterval,
                a.m_maxReconnectionTries,
                a.m_largestReconnectionExponential,
                a.m_useBroadcast,
                a.m_voicemailDirectory,
                a.m_sessionKeepAliveInterval};
    }
};

}  // namespace ZynUnified
