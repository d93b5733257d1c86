#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/Dispatchers.h"
#include "framework/FeatureSet.h"
#include "framework/UnifiedService.h"
#include "runtime/Mutex.h"

namespace ZynUnified {

// Items of one kind (services or feature sets) by the run-time type name of the interface they were registered
// as, and by number. Each map has its own lock, held for one lookup or insertion. Safe to call from any thread.
template <typename T>
class TypeMap {
public:
    // The run-time name of a type: the same for registration, lookup and the framework's loaders. "NULL" for
    // type information without a name.
    static std::string getItemTypeName(const std::type_info* type) {
        const char* name = type ? type->name() : nullptr;
        return name && *name ? name : "NULL";
    }
    template <typename I>
    static std::string typeName() {
        return getItemTypeName(&typeid(I));
    }

    // Registers `item` as an I under I's name and under `id`, replacing what either held. An empty item is
    // registered as such.
    template <typename I>
    void addItem(std::uint32_t id, std::shared_ptr<I> item) {
        addItem(typeName<I>(), id, std::shared_ptr<T>(std::move(item)));
    }
    void addItem(const std::string& name, std::uint32_t id, std::shared_ptr<T> item) {
        std::shared_ptr<T> replacedByName;  // both released after the unlocks
        std::shared_ptr<T> replacedById;
        {
            zyn::ScopedLock lock(&nameMutex_);
            replacedByName = std::exchange(byName_[name], item);
        }
        zyn::ScopedLock lock(&idMutex_);
        replacedById = std::exchange(byId_[id], std::move(item));
    }

    // The item registered under I's name, as an I; empty when there is none or it is no I.
    template <typename I>
    std::shared_ptr<I> getItem() const {
        return std::dynamic_pointer_cast<I>(getItem(typeName<I>()));
    }
    std::shared_ptr<T> getItem(const std::string& name) const {
        zyn::ScopedLock lock(&nameMutex_);
        const auto found = byName_.find(name);
        return found == byName_.end() ? nullptr : found->second;
    }
    std::shared_ptr<T> getItem(std::uint32_t id) const {
        zyn::ScopedLock lock(&idMutex_);
        const auto found = byId_.find(id);
        return found == byId_.end() ? nullptr : found->second;
    }
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> ids;
        zyn::ScopedLock lock(&idMutex_);
        for (const auto& [id, item] : byId_) ids.push_back(id);
        return ids;
    }

    // Forgets every item; they are released after the locks.
    void clear() {
        std::map<std::string, std::shared_ptr<T>> names;
        std::map<std::uint32_t, std::shared_ptr<T>> numbers;
        {
            zyn::ScopedLock lock(&nameMutex_);
            names.swap(byName_);
        }
        zyn::ScopedLock lock(&idMutex_);
        numbers.swap(byId_);
    }

private:
    mutable zyn::Mutex nameMutex_;
    std::map<std::string, std::shared_ptr<T>> byName_;
    mutable zyn::Mutex idMutex_;
    std::map<std::uint32_t, std::shared_ptr<T>> byId_;
};

// The services framework of one client: services and feature sets, their loaders and life cycle, the modules that
// provide them, and the two dispatchers. Safe to call from any thread. A host makes one and keeps it for as long
// as any module runs; what a host may set is in framework/FrameworkControl.h.
class UnifiedFactory : public std::enable_shared_from_this<UnifiedFactory> {
public:
    using Loader = std::function<void(UnifiedFactory&)>;

    // Knows how to load the framework's own services (configuration, system and telemetry) and the configuration
    // feature set.
    UnifiedFactory();
    ~UnifiedFactory();
    UnifiedFactory(const UnifiedFactory&) = delete;
    UnifiedFactory& operator=(const UnifiedFactory&) = delete;

    std::shared_ptr<TypeMap<UnifiedService>> getServiceMap() const { return services_; }
    std::shared_ptr<TypeMap<FeatureSet>> getFeatureSetMap() const { return featureSets_; }

    // The service registered as a T. On the first miss for T the framework is asked to load it, once per factory:
    // later misses answer empty at once, but a miss while another thread loads T waits for that load and answers
    // what it registered.
    template <typename T>
    std::shared_ptr<T> getService() {
        return lookUp<T>(*services_, loadedServiceNames_, &UnifiedFactory::loadService);
    }
    template <typename T>
    std::shared_ptr<T> getFeatureSet() {
        return lookUp<T>(*featureSets_, loadedFeatureSetNames_, &UnifiedFactory::loadFeatureSet);
    }

    // Runs the loader for that type name, if the framework has one; afterwards the map holds what it registered.
    void loadService(const std::string& typeName);
    void loadFeatureSet(const std::string& typeName);
    // How often a load of that type name was asked for.
    int loadRequests(const std::string& typeName) const;

    std::shared_ptr<ServicesDispatcher> getServicesDispatcher() const { return servicesDispatcher_; }
    std::shared_ptr<Processing::TaskDispatcher> getBackgroundDispatcher() const { return backgroundDispatcher_; }

    void setAuthenticatorName(std::uint32_t featureSetId, const std::string& name);
    void setAuthenticatorDisplayName(std::uint32_t featureSetId, const std::string& name);
    // Empty when none was set.
    std::string getAuthenticatorName(std::uint32_t featureSetId) const;
    std::string getAuthenticatorDisplayName(std::uint32_t featureSetId) const;

    // A shared library that loadModule loaded, and its handle.
    struct Module {
        std::string path;
        void* handle = nullptr;
    };
    // Loads the shared library at `path` and calls its entry `entryName`, a C function taking the factory. False,
    // with the reason logged, when either cannot be found. A module stays loaded for the life of the process, as its
    // objects and threads may outlive the factory, unless the host takes it (FrameworkControl::takeModules) and
    // unloads it once they have gone.
    bool loadModule(const std::string& path, const std::string& entryName);

    // Starts the feature set registered under `featureSetId` after each feature set that it depends on and that the
    // factory holds; a dependency that the factory does not hold is the framework's own and always runs. False when
    // the factory holds no feature set of that id that it can drive, or the dependencies form a loop.
    bool startFeatureSet(std::uint32_t featureSetId);
    // Stops it after every started feature set that depends on it. False when it was not started.
    bool stopFeatureSet(std::uint32_t featureSetId);
    bool isFeatureSetStarted(std::uint32_t featureSetId) const;
    // Stops every started feature set, last started first, then destroys each that the factory holds.
    void destroyFeatureSets();

    // Destroys the feature sets, drains and stops both dispatchers and forgets every service and feature set.
    void shutDown();

private:
    // The type names of one kind whose load was asked for, and the thread of each load that still runs.
    struct LoadedNames {
        std::set<std::string> names;
        std::map<std::string, std::thread::id> loading;
    };
    // Ends the load of one type name, also when its loader throws.
    class LoadClaim {
    public:
        LoadClaim(UnifiedFactory& factory, LoadedNames& loaded, std::string name)
            : factory_(factory), loaded_(loaded), name_(std::move(name)) {}
        ~LoadClaim() { factory_.endLoad(loaded_, name_); }
        LoadClaim(const LoadClaim&) = delete;
        LoadClaim& operator=(const LoadClaim&) = delete;

    private:
        UnifiedFactory& factory_;
        LoadedNames& loaded_;
        const std::string name_;
    };

    template <typename T, typename Item>
    std::shared_ptr<T> lookUp(const TypeMap<Item>& map, LoadedNames& loaded,
                              void (UnifiedFactory::*load)(const std::string&)) {
        const std::string name = TypeMap<Item>::template typeName<T>();
        if (auto item = map.template getItem<T>()) return item;
        if (!claimLoad(loaded, name)) return map.template getItem<T>();
        {
            const LoadClaim claim(*this, loaded, name);
            (this->*load)(name);
        }
        return map.template getItem<T>();
    }
    // True for the first claim of `name`, which the caller then loads. A later claim answers false at once, or,
    // while the first claim's load runs on another thread, once that load has ended.
    bool claimLoad(LoadedNames& loaded, const std::string& name);
    void endLoad(LoadedNames& loaded, const std::string& name);
    void runLoader(const std::string& typeName);
    std::shared_ptr<FeatureSetAdapter> adapterFor(std::uint32_t featureSetId) const;
    bool start(std::uint32_t featureSetId, std::set<std::uint32_t>& visiting);

    friend struct FrameworkControl;

    const std::shared_ptr<TypeMap<UnifiedService>> services_;
    const std::shared_ptr<TypeMap<FeatureSet>> featureSets_;
    const std::shared_ptr<ServicesDispatcher> servicesDispatcher_;
    const std::shared_ptr<Processing::TaskDispatcher> backgroundDispatcher_;

    // Held for the bookkeeping only, never while a loader runs: a loader may look other types up.
    mutable std::mutex loadMutex_;
    std::condition_variable loadEnded_;        // with loadMutex_
    LoadedNames loadedServiceNames_;           // guarded by loadMutex_
    LoadedNames loadedFeatureSetNames_;        // guarded by loadMutex_
    std::map<std::string, Loader> loaders_;    // guarded by loadMutex_
    std::map<std::string, int> loadRequests_;  // guarded by loadMutex_

    mutable std::mutex authenticatorMutex_;
    std::map<std::uint32_t, std::string> authenticatorNames_;         // guarded by authenticatorMutex_
    std::map<std::uint32_t, std::string> authenticatorDisplayNames_;  // guarded by authenticatorMutex_

    // Serialises the life cycle of feature sets, which the framework drives from one thread at a time.
    mutable std::recursive_mutex lifeCycleMutex_;
    std::vector<std::uint32_t> started_;  // in order of starting; guarded by lifeCycleMutex_

    mutable std::mutex moduleMutex_;
    std::vector<Module> modules_;  // in order of loading; guarded by moduleMutex_
};

}  // namespace ZynUnified
