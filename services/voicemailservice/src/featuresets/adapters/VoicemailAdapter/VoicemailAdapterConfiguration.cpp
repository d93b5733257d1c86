/*
 * Reads the voicemail settings from the configuration feature set into the adapter's members, with
 * a default for nearly every missing key. initVoicemailParams starts with the server list, whose
 * keys depend on whether single sign-on is enabled, then reads the other values one by one and
 * ends with a diagnostics record of the server in use. Since it can run while other threads read
 * the members, each group has its own guard: m_serverQueueLock for the servers,
 * m_configurationMutex for the texts, atomics for the rest. The getters at the end return copies
 * made under their mutex.
 */
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "coreutils/StringConversions.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "framework/Config.h"
#include "logging/Diagnostics.h"
#include "logging/Log.h"

namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

// The order matters in both arrays: the first key with a value supplies the server that is used
// first.
const std::array<const char*, 3> kServerKeys = {"VVM_Mailstore_Server_0", "VVM_Mailstore_Server_1",
                                                "VVM_Mailstore_Server_2"};
const std::array<const char*, 3> kSSOServerKeys = {"SSO_VVM_Mailstore_Server_0", "SSO_VVM_Mailstore_Server_1",
                                                   "SSO_VVM_Mailstore_Server_2"};

// The diagnostics record of the server in use.
constexpr int kDiagnosticsRecordType = 0;
constexpr int kDiagnosticsSection = 5;

// Only "TRUE" and "true" switch a flag on; "True", "1" and "yes" do not.
bool isExactlyTrue(const std::string& value) {
    return value == "TRUE" || value == "true";
}

// The configuration runs again at every sign-in while the dispatchers read these members: a value that has not
// changed is not written again. Text members are written under m_configurationMutex, the others are atomic.
template <typename T>
void assignIfChanged(T& member, const T& value) {
    if (member != value) member = value;
}

// Overload resolution prefers this form for atomics. T is deduced from both arguments, so the
// value must have exactly the atomic's type: an atomic bool given an int does not compile.
template <typename T>
void assignIfChanged(std::atomic<T>& member, T value) {
    if (member.load() != value) member.store(value);
}

}  // namespace

// True only for a key that is found with a non-empty text. The output is overwritten in either
// case, so a caller cannot keep an earlier value by passing it in; it has to apply its default
// after a false return.
bool VoicemailAdapter::readConfigValue(const std::string& key, std::string& value) {
    // Without the configuration feature set every key counts as missing.
    const auto config = m_unifiedFactory ? m_unifiedFactory->getFeatureSet<ConfigFeatureSet>() : nullptr;
    std::wstring wide;
    const bool found = config && config->getConfigValue(QorCoreUtils::toWideString(key), wide, false);
    value = QorCoreUtils::toString(wide);
    return found && !wide.empty();
}

void VoicemailAdapter::readVoicemailServerList() {
    const auto provider = credentialsProvider();
    const bool sso = provider && provider->getIsSSOEnabled();
    const auto& keys = sso ? kSSOServerKeys : kServerKeys;

    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    assignIfChanged(m_isEdgeSSO, systemService && systemService->isEdgeConnected() && sso);

    std::vector<std::string> servers;
    for (const char* key : keys) {
        std::string server;
        readConfigValue(key, server);
        // Empty entries are dropped before neighbours are compared, so a gap does not separate
        // equal servers: A, empty, A gives one A, while A, B, A keeps all three.
        if (server.empty()) continue;
        // Equal neighbours are one server; equal entries apart from each other stay.
        if (!servers.empty() && servers.back() == server) continue;
        servers.push_back(std::move(server));
    }

    // m_serverName and m_primaryServer are written under m_serverQueueLock, as fail-over writes them.
    if (servers.empty()) {
        // With no server configured, the queue is set from a single empty name, not from an empty
        // list. The server name is cleared first because the primary server is then copied from
        // it.
        zyn::RecursiveWriteLock lock(&m_serverQueueLock);
        setUniqueVMServerQueue({std::string()});
        assignIfChanged(m_serverName, std::string());
        assignIfChanged(m_primaryServer, m_serverName);
        return;
    }

    bool changed = false;
    {
        zyn::RecursiveReadLock lock(&m_serverQueueLock);
        // With equal lengths, one configured server missing from the queue is enough for a change.
        // Queue B, A against configured A, B is unchanged; queue A, B against configured A, C is
        // changed because C is not found.
        changed = m_serverQueue.empty() || m_serverQueue.size() != servers.size();
        for (const auto& server : servers) {
            if (changed) break;
            changed = std::find(m_serverQueue.begin(), m_serverQueue.end(), server) == m_serverQueue.end();
        }
    }
    // The same servers in another order are no change: a server chosen by fail-over stays in use.
    if (!changed) return;
    zyn::RecursiveWriteLock lock(&m_serverQueueLock);
    // A changed list starts again at its first server, whichever one fail-over had chosen from the
    // old list.
    assignIfChanged(m_serverName, servers.front());
    setUniqueVMServerQueue(servers);
}

// Defaults are applied on each run, so a key that has disappeared since the last sign-in puts its
// setting back to the default instead of leaving the old value.
void VoicemailAdapter::initVoicemailParams() {
    ZYN_LOG_DEBUG(logger, "Reading voicemail service parameters");
    readVoicemailServerList();

    std::string value;
    // All the readers share this one string, so it holds the text of the latest key only. The
    // conditional expressions below rely on read running before the value is used; a second read
    // in between would replace it.
    const auto read = [&](const char* key) { return readConfigValue(key, value) && !value.empty(); };
    const auto readInt = [&](const char* key, std::int32_t fallback) {
        return read(key) ? QorCoreUtils::toInt(value, fallback) : fallback;
    };
    const auto readText = [&](const char* key, const std::string& fallback) { return read(key) ? value : fallback; };

    assignIfChanged(m_pollingIntervalDeletedVM, readInt("SetPollingIntervalDeletedVM", 3540));
    assignIfChanged(m_pollingIntervalSentVM, readInt("SetPollingIntervalSentVM", 3660));
    // The key disables while the member enables, hence the negation; a missing key leaves the sent
    // box on. The text goes through toBool, not through the exact comparison used for the two
    // flags further down.
    assignIfChanged(m_sentBoxEnabled, read("DisableVoicemailSentBox") ? !QorCoreUtils::toBool(value) : true);
    {
        const std::string inbox = readText("VVM_Mailstore_InboxFolderName", "INBOX");
        const std::string trash = readText("VVM_Mailstore_TrashFolderName", "");
        const std::string cookies = readText("VVM_Mailstore_CookieCacheDir", "");
        const std::string policy = readText("VVM_Secure_Attachments_Policy", "IN_MEMORY");
        // Locked only after the four texts have been read, so the getters never wait for the
        // configuration lookups.
        zyn::ScopedLock lock(&m_configurationMutex);
        assignIfChanged(m_inboxFolderName, inbox);
        assignIfChanged(m_trashFolderName, trash);
        assignIfChanged(m_cookieCacheDir, cookies);
        assignIfChanged(m_secureAttachmentsPolicy, policy);
    }
    // A missing key and an unrecognised text differ here: without the key reconnection is on, but
    // with "True" it is off. For VVM_Use_Broadcast below, both mean off.
    assignIfChanged(m_useReconnection, read("VVM_Use_Reconnection") ? isExactlyTrue(value) : true);
    assignIfChanged(m_reconnectionTimeSlot, readInt("VVM_Reconnection_Time_Slot", 20));
    assignIfChanged(m_successfulReconnectionInterval, readInt("VVM_Successful_Reconnection_Interval", 300));
    assignIfChanged(m_maxReconnectionTries, readInt("VVM_Max_Reconnection_Tries", 0));
    assignIfChanged(m_largestReconnectionExponential, readInt("VVM_Largest_Reconnection_Exponential", 5));
    assignIfChanged(m_useBroadcast, read("VVM_Use_Broadcast") && isExactlyTrue(value));
    // Without the key the directory stays what it was.
    if (read("VVM_Mailstore_TestInboxFolderName")) {
        zyn::ScopedLock lock(&m_configurationMutex);
        assignIfChanged(m_voicemailDirectory, value);
    }
    assignIfChanged(m_sessionKeepAliveInterval, readInt("VVM_Session_KeepAlive_Interval", 1620));

    std::string server;
    {
        // Copied under the lock because fail-over can write the name; the logging and the
        // diagnostics call then run on the copy without holding the lock.
        zyn::RecursiveReadLock lock(&m_serverQueueLock);
        server = m_serverName;
    }
    if (ZynLog_isDebugEnabled(logger)) {
        ZYN_LOG_DEBUG(logger, "Voicemail Config:");
        ZYN_LOG_DEBUG(logger, "HostName: " << server);
        ZYN_LOG_DEBUG(logger, "Port: " << m_port);
        ZYN_LOG_DEBUG(logger, "Polling Interval: " << m_pollingIntervalDeletedVM);
        ZYN_LOG_DEBUG(logger, "Sent box Polling Interval: " << m_pollingIntervalSentVM);
        ZYN_LOG_DEBUG(logger, "Credential Source: ");
        ZYN_LOG_DEBUG(logger, "Use Reconnection: " << (m_useReconnection ? 1 : 0));
        if (m_useReconnection) {
            ZYN_LOG_DEBUG(logger, "Reconnection Time Slot: " << m_reconnectionTimeSlot);
            ZYN_LOG_DEBUG(logger, "Successfully Time Interval: " << m_successfulReconnectionInterval);
            ZYN_LOG_DEBUG(logger, "Max Reconnection Tries: " << m_maxReconnectionTries);
            ZYN_LOG_DEBUG(logger, "Largest Reconnection Exponent: " << m_largestReconnectionExponential);
        }
    }

    // Added on every run, whether debug logging is on or not, and with an empty server name when
    // none is configured.
    ZynDiagnostics::DiagnosticsWrapper::AddRecord(kDiagnosticsRecordType, kDiagnosticsSection, "Voicemail Server",
                                                  server, 0, "", "");
}

// The caller gets its own shared pointer, so the provider stays alive while in use even if the
// member is replaced meanwhile. It may be null and has to be tested, as readVoicemailServerList
// does.
std::shared_ptr<VoicemailAdapterCredentialsProviderImpl> VoicemailAdapter::credentialsProvider() const {
    zyn::ScopedLock lock(&m_credentialsProviderMutex);
    return m_credentialsProvider;
}

// Returned by value: a reference would be read after the mutex is released, while a new sign-in
// may be writing the text. The same holds for voicemailDirectory.
std::string VoicemailAdapter::secureAttachmentsPolicy() const {
    zyn::ScopedLock lock(&m_configurationMutex);
    return m_secureAttachmentsPolicy;
}

std::string VoicemailAdapter::voicemailDirectory() const {
    zyn::ScopedLock lock(&m_configurationMutex);
    return m_voicemailDirectory;
}

}  // namespace ZynUnified
