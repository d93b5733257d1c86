#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

#include <string_view>

#include "Voicemail/VoicemailManager.h"
#include "Voicemail/storage/DatabaseVoicemailStorage.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "coreutils/FileUtils.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterCredentialsProviderImpl.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceResetDataCallback.h"
#include "logging/Log.h"

namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

constexpr char kSeparator = QorCoreUtils::FileUtils::kFileSeparator;
// The store names its file after the user with this suffix (and a version after it).
const std::string kDatabaseSuffix = ".db";

// True when `relative`, read from a directory, names something strictly below it and never steps above it on the
// way: not rooted, and no parent step that climbs past the starting directory. Names that only add levels pass.
bool staysBelow(std::string_view relative) {
    if (relative.empty() || relative.front() == kSeparator) return false;
    int depth = 0;
    while (!relative.empty()) {
        const auto end = relative.find(kSeparator);
        const std::string_view step = relative.substr(0, end);
        relative = end == std::string_view::npos ? std::string_view() : relative.substr(end + 1);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (--depth < 0) return false;
            continue;
        }
        ++depth;
    }
    return depth > 0;
}

}  // namespace

std::string VoicemailAdapter::getPerUserDirectory(const std::string& userName) {
    const std::string relative = userName + "@" + serverInUse();
    if (!staysBelow(relative)) return {};
    return voicemailDirectory() + kSeparator + relative;
}

std::string VoicemailAdapter::getPerUserFile(const std::string& userName, const std::string& suffix) {
    const std::string directory = getPerUserDirectory(userName);
    if (directory.empty() || !staysBelow(userName + suffix)) return {};
    return directory + kSeparator + userName + suffix;
}

class VoicemailAdapter::SignInStorage : public zyn::VoicemailStorageProvider {
public:
    SignInStorage(std::weak_ptr<VoicemailAdapter> adapter, std::string userName, zyn::SecureString password)
        : adapter_(std::move(adapter)), userName_(std::move(userName)), password_(std::move(password)) {}

    // A pool worker, once per connect of the sign-in's source.
    zyn::VoicemailStoragePtr provideStorage() override {
        const auto adapter = adapter_.lock();
        return adapter ? adapter->provideStorageFor(userName_, password_) : nullptr;
    }

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
    const std::string userName_;
    const zyn::SecureString password_;
};

std::shared_ptr<zyn::VoicemailStorageProvider> VoicemailAdapter::makeSignInStorage(std::string userName,
                                                                                   zyn::SecureString password) {
    return std::make_shared<SignInStorage>(weak_from_this(), std::move(userName), std::move(password));
}

zyn::VoicemailStoragePtr VoicemailAdapter::provideStorage() {
    const auto provider = credentialsProvider();
    if (!provider) return nullptr;
    const auto user = provider->readUser();
    return provideStorageFor(user.name, user.password);
}

zyn::VoicemailStoragePtr VoicemailAdapter::provideStorageFor(const std::string& userName,
                                                             const zyn::SecureString& password) {
    const std::string directory = getPerUserDirectory(userName);
    const std::string databaseFile = getPerUserFile(userName, kDatabaseSuffix);
    if (directory.empty() || databaseFile.empty()) {
        ZYN_LOG_WARNING(logger, "User or server name leads out of the voicemail directory, no storage");
        return nullptr;
    }
    if (!QorCoreUtils::FileUtils::isDirectory(directory)) {
        ZYN_LOG_DEBUG(logger, "Directory for voicemail user doesn't exist, creating it");
    }
    // A user name with levels puts the store's file further below the per-user directory; making the file's
    // directory makes the per-user directory too. One that cannot be made is left to the store, which then fails
    // to open its file.
    const std::string fileDirectory = QorCoreUtils::FileUtils::getParentDirectory(databaseFile);
    if (!QorCoreUtils::FileUtils::isDirectory(fileDirectory)) QorCoreUtils::FileUtils::createDirectory(fileDirectory);
    return std::make_shared<zyn::DatabaseVoicemailStorage>(directory, userName, password, true);
}

void VoicemailAdapter::resetData() {
    ZYN_LOG_DEBUG(logger, "Resetting voicemail data");
    const auto pool = zyn::VoicemailUtils::getInstance();
    // From here on every voicemail task handed to the pool is dropped, also by threads that never see the adapter.
    pool->setStopping(true);
    // A source that a sign-out took out of the manager may still have a task waiting for the server, and the
    // manager's stop waits for that task too. Copied before m_dispatchMutex, as Destroy does.
    auto live = liveSources();
    {
        zyn::ScopedLock lock(&m_dispatchMutex);
        if (!m_stopping) {
            const auto manager = zyn::VoicemailManager::getInstance();
            const zyn::VoicemailSourceSet sources = manager->getVoicemailSources();
            for (const auto& source : sources) source->cancelAllHtppRequests();
            cancelRequestsOfOthers(live, sources);
            // Held no longer: a sign-out's wait takes a source that nothing holds for one whose tasks have ended.
            live.clear();
            manager->syncStop();
            // The stopped sources leave the manager with their messages: the next sign-in starts from an empty
            // manager, whoever signs in.
            manager->removeVoicemailSources(sources);
            // Signed out now, not only once the stop reports have crossed the services dispatcher: a sign-in that
            // comes before them would take the adapter for signed in and do nothing.
            if (!sources.empty()) m_registerStatus = Unregistered;
        }
    }
    // removeDirectory removes symbolic links below and in place of the directory; it never follows them.
    const std::string directory = voicemailDirectory();
    if (QorCoreUtils::FileUtils::isDirectory(directory)) {
        QorCoreUtils::FileUtils::removeDirectory(directory);
        ZYN_LOG_DEBUG(logger, "User directory is removed");
    } else {
        ZYN_LOG_WARNING(logger, "User directory doesn't exists");
    }
    pool->setStopping(false);
}

void VoicemailAdapter::registerResetDataCallback() {
    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    const auto handler = systemService ? systemService->getProviderResetDataHandler() : nullptr;
    if (!handler) return;
    handler->addCallback(m_resetDataCallback);
    ZYN_LOG_DEBUG(logger, "Callback registered");
}

void VoicemailAdapter::unregisterResetDataCallback() {
    const auto systemService = m_unifiedFactory ? m_unifiedFactory->getService<SystemService>() : nullptr;
    const auto handler = systemService ? systemService->getProviderResetDataHandler() : nullptr;
    if (!handler) return;
    handler->removeCallback(m_resetDataCallback);
    ZYN_LOG_DEBUG(logger, "Callback unregistered");
}

}  // namespace ZynUnified
