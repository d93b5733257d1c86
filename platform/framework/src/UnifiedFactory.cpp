/*
 * Loads services and feature sets by type name, loads modules from shared libraries, and starts,
 * stops and destroys feature sets in the order their dependencies ask for. A type's loader comes
 * from loaders_, and claimLoad and endLoad enclose a load so that one thread does it while others
 * wait. started_ lists the running feature sets in starting order, dependencies first, and
 * stopping works back through it. Loading, modules, authenticator names and the life cycle each
 * have their own mutex.
 */
#include "framework/UnifiedFactory.h"

#include <dlfcn.h>

#include <algorithm>

#include "BuiltInServices.h"
#include "logging/Log.h"

namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("Framework");

using ModuleEntry = void (*)(std::shared_ptr<UnifiedFactory>);

}  // namespace

FeatureSet::~FeatureSet() = default;
FeatureSetAdapter::~FeatureSetAdapter() = default;

UnifiedFactory::UnifiedFactory()
    : services_(std::make_shared<TypeMap<UnifiedService>>()),
      featureSets_(std::make_shared<TypeMap<FeatureSet>>()),
      servicesDispatcher_(std::make_shared<ServicesDispatcher>()),
      backgroundDispatcher_(std::make_shared<Processing::TaskDispatcher>("BackgroundDisp")) {
    builtin::addConfigurationLoaders(loaders_);
    builtin::addSystemServiceLoader(loaders_);
    builtin::addTelemetryLoader(loaders_);
}

UnifiedFactory::~UnifiedFactory() = default;

// True means that the caller has to load the type and then call endLoad, or other threads asking
// for that name wait for ever. False means that the load has ended, or is under way on this very
// thread, in which case its result may not be there yet. endLoad leaves the name in names, so
// later claims get false.
bool UnifiedFactory::claimLoad(LoadedNames& loaded, const std::string& name) {
    std::unique_lock lock(loadMutex_);
    if (loaded.names.insert(name).second) {
        loaded.loading[name] = std::this_thread::get_id();
        return true;
    }
    // A loader that looks its own type up again must not wait for itself.
    loadEnded_.wait(lock, [&] {
        const auto running = loaded.loading.find(name);
        return running == loaded.loading.end() || running->second == std::this_thread::get_id();
    });
    return false;
}

void UnifiedFactory::endLoad(LoadedNames& loaded, const std::string& name) {
    {
        std::lock_guard lock(loadMutex_);
        loaded.loading.erase(name);
    }
    // Waiters for different names share this condition, so all are woken and each checks its own
    // name.
    loadEnded_.notify_all();
}

void UnifiedFactory::loadService(const std::string& typeName) {
    runLoader(typeName);
}

void UnifiedFactory::loadFeatureSet(const std::string& typeName) {
    runLoader(typeName);
}

// Counts the request even when there is no loader. The loader is copied under the lock but called
// after it, because a loader may look up further types, which takes loadMutex_ again.
void UnifiedFactory::runLoader(const std::string& typeName) {
    Loader loader;
    {
        std::lock_guard lock(loadMutex_);
        ++loadRequests_[typeName];
        const auto found = loaders_.find(typeName);
        if (found != loaders_.end()) loader = found->second;
    }
    if (!loader) {
        ZYN_LOG_INFO(logger, "No loader for " << typeName);
        return;
    }
    loader(*this);
}

int UnifiedFactory::loadRequests(const std::string& typeName) const {
    std::lock_guard lock(loadMutex_);
    const auto found = loadRequests_.find(typeName);
    return found == loadRequests_.end() ? 0 : found->second;
}

void UnifiedFactory::setAuthenticatorName(std::uint32_t featureSetId, const std::string& name) {
    std::lock_guard lock(authenticatorMutex_);
    authenticatorNames_[featureSetId] = name;
}

void UnifiedFactory::setAuthenticatorDisplayName(std::uint32_t featureSetId, const std::string& name) {
    std::lock_guard lock(authenticatorMutex_);
    authenticatorDisplayNames_[featureSetId] = name;
}

std::string UnifiedFactory::getAuthenticatorName(std::uint32_t featureSetId) const {
    std::lock_guard lock(authenticatorMutex_);
    const auto found = authenticatorNames_.find(featureSetId);
    return found == authenticatorNames_.end() ? std::string() : found->second;
}

std::string UnifiedFactory::getAuthenticatorDisplayName(std::uint32_t featureSetId) const {
    std::lock_guard lock(authenticatorMutex_);
    const auto found = authenticatorDisplayNames_.find(featureSetId);
    return found == authenticatorDisplayNames_.end() ? std::string() : found->second;
}

bool UnifiedFactory::loadModule(const std::string& path, const std::string& entryName) {
    // RTLD_NOW makes a module with unresolved functions fail here rather than at a later call, and
    // RTLD_LOCAL keeps its symbols from libraries loaded after it.
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ZYN_LOG_ERROR(logger, "Cannot load " << path << ": " << dlerror());
        return false;
    }
    const auto entry = reinterpret_cast<ModuleEntry>(dlsym(module, entryName.c_str()));
    if (!entry) {
        ZYN_LOG_ERROR(logger, path << " has no entry " << entryName);
        dlclose(module);
        return false;
    }
    ZYN_LOG_INFO(logger, "Loaded " << path);
    {
        std::lock_guard lock(moduleMutex_);
        modules_.push_back({path, module});
    }
    // Called without moduleMutex_, so an entry can itself load another module. shared_from_this
    // needs the factory to be owned by a shared_ptr.
    entry(shared_from_this());
    return true;
}

std::shared_ptr<FeatureSetAdapter> UnifiedFactory::adapterFor(std::uint32_t featureSetId) const {
    return std::dynamic_pointer_cast<FeatureSetAdapter>(featureSets_->getItem(featureSetId));
}

bool UnifiedFactory::startFeatureSet(std::uint32_t featureSetId) {
    std::lock_guard lock(lifeCycleMutex_);
    std::set<std::uint32_t> visiting;
    return start(featureSetId, visiting);
}

// Works depth first; the caller holds lifeCycleMutex_. If 3 needs 1 and 2, and 2 needs 1, started_
// becomes 1, 2, 3, and the second visit to 1 ends at the first check. If 1 and 2 need each other,
// the second visit to 1 finds it in visiting but not in started_, and the whole start fails.
// Dependencies started before a failure stay started.
bool UnifiedFactory::start(std::uint32_t featureSetId, std::set<std::uint32_t>& visiting) {
    if (std::find(started_.begin(), started_.end(), featureSetId) != started_.end()) return true;
    const auto adapter = adapterFor(featureSetId);
    if (!adapter) {
        ZYN_LOG_WARNING(logger, "No feature set " << featureSetId << " to start");
        return false;
    }
    if (!visiting.insert(featureSetId).second) {
        ZYN_LOG_ERROR(logger, "Feature set " << featureSetId << " depends on itself");
        return false;
    }
    for (const std::uint32_t dependency : adapter->GetFeatureSetDependencies(featureSetId)) {
        // A dependency without an adapter is skipped, whereas the feature set asked for must have
        // one.
        if (!adapterFor(dependency)) {
            ZYN_LOG_DEBUG(logger, "Feature set " << dependency << " is the framework's own");
            continue;
        }
        if (!start(dependency, visiting)) return false;
    }
    ZYN_LOG_INFO(logger, "Starting feature set " << featureSetId);
    adapter->StartFeatureSet(featureSetId, std::make_shared<std::vector<std::shared_ptr<ServiceEvent>>>());
    started_.push_back(featureSetId);
    return true;
}

// Stops the dependents first by calling itself, so lifeCycleMutex_ has to be recursive. If 2 needs
// 1 and 3 needs 2, stopping 1 stops 3, then 2, then 1. False when the feature set was not running.
bool UnifiedFactory::stopFeatureSet(std::uint32_t featureSetId) {
    std::lock_guard lock(lifeCycleMutex_);
    if (std::find(started_.begin(), started_.end(), featureSetId) == started_.end()) return false;
    // A copy, because the nested calls erase from started_. An entry they have already stopped
    // does no harm: stopping it again just returns false.
    const std::vector<std::uint32_t> started(started_.rbegin(), started_.rend());
    for (const std::uint32_t other : started) {
        const auto adapter = adapterFor(other);
        if (other == featureSetId || !adapter) continue;
        const auto dependencies = adapter->GetFeatureSetDependencies(other);
        if (std::find(dependencies.begin(), dependencies.end(), featureSetId) != dependencies.end()) {
            stopFeatureSet(other);
        }
    }
    ZYN_LOG_INFO(logger, "Stopping feature set " << featureSetId);
    if (const auto adapter = adapterFor(featureSetId)) {
        adapter->StopFeatureSet(featureSetId, std::make_shared<std::vector<std::shared_ptr<ServiceEvent>>>());
    }
    // Searched for again, because the nested calls may have moved the entry.
    started_.erase(std::find(started_.begin(), started_.end(), featureSetId));
    return true;
}

bool UnifiedFactory::isFeatureSetStarted(std::uint32_t featureSetId) const {
    std::lock_guard lock(lifeCycleMutex_);
    return std::find(started_.begin(), started_.end(), featureSetId) != started_.end();
}

void UnifiedFactory::destroyFeatureSets() {
    std::lock_guard lock(lifeCycleMutex_);
    while (!started_.empty()) stopFeatureSet(started_.back());
    // One adapter may be registered under several ids but is destroyed once.
    std::vector<std::shared_ptr<FeatureSetAdapter>> destroyed;
    for (const std::uint32_t id : featureSets_->ids()) {
        const auto adapter = adapterFor(id);
        if (!adapter || std::find(destroyed.begin(), destroyed.end(), adapter) != destroyed.end()) continue;
        ZYN_LOG_INFO(logger, "Destroying feature set " << id);
        adapter->Destroy();
        destroyed.push_back(adapter);
    }
}

// The order matters: feature sets stop while both dispatchers still run, the dispatchers are
// drained before they are stopped, and the type maps are cleared last, so that the remaining tasks
// can still find their services.
void UnifiedFactory::shutDown() {
    destroyFeatureSets();
    servicesDispatcher_->drain();
    backgroundDispatcher_->drain();
    servicesDispatcher_->stop();
    backgroundDispatcher_->stop();
    services_->clear();
    featureSets_->clear();
}

}  // namespace ZynUnified
