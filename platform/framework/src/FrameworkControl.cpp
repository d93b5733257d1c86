#include "framework/FrameworkControl.h"

#include <dlfcn.h>

#include <utility>

#include "Configuration.h"
#include "SystemServiceImpl.h"
#include "TelemetryImpl.h"

namespace ZynUnified {
namespace {

using namespace builtin;

std::shared_ptr<ConfigurationImpl> configuration(UnifiedFactory& factory) {
    return std::dynamic_pointer_cast<ConfigurationImpl>(factory.getService<ConfigService>());
}

std::shared_ptr<SystemServiceImpl> systemService(UnifiedFactory& factory) {
    return std::dynamic_pointer_cast<SystemServiceImpl>(factory.getService<SystemService>());
}

std::shared_ptr<TelemetryServiceImpl> telemetry(UnifiedFactory& factory) {
    return std::dynamic_pointer_cast<TelemetryServiceImpl>(factory.getService<TelemetryService>());
}

template <typename Change>
void changeCredentials(UnifiedFactory& factory, std::uint32_t featureSetId, Change change,
                       void (CredentialsObserver::*fire)()) {
    const auto system = systemService(factory);
    const auto credentials = system ? system->credentials(featureSetId) : nullptr;
    if (credentials) credentials->change(change, fire);
}

}  // namespace

void FrameworkControl::setLoader(UnifiedFactory& factory, const std::string& typeName, UnifiedFactory::Loader loader) {
    std::lock_guard lock(factory.loadMutex_);
    if (loader) {
        factory.loaders_[typeName] = std::move(loader);
    } else {
        factory.loaders_.erase(typeName);
    }
}

void FrameworkControl::setConfigValue(UnifiedFactory& factory, const std::string& key, const std::string& value) {
    if (const auto config = configuration(factory)) config->setValue(key, value);
}

void FrameworkControl::removeConfigValue(UnifiedFactory& factory, const std::string& key) {
    if (const auto config = configuration(factory)) config->removeValue(key);
}

void FrameworkControl::setConfigDefault(UnifiedFactory& factory, const std::string& key, const std::string& value) {
    if (const auto config = configuration(factory)) config->setDefault(key, value);
}

void FrameworkControl::setCredentials(UnifiedFactory& factory, std::uint32_t featureSetId,
                                      const CredentialsValues& values) {
    if (const auto system = systemService(factory)) system->setCredentials(featureSetId, values);
}

void FrameworkControl::setUsername(UnifiedFactory& factory, std::uint32_t featureSetId, const std::string& username) {
    changeCredentials(
        factory, featureSetId, [&](CredentialsValues& values) { values.username = username; },
        &CredentialsObserver::OnUsernameChanged);
}

void FrameworkControl::setPassword(UnifiedFactory& factory, std::uint32_t featureSetId,
                                   const zyn::SecureString& password) {
    changeCredentials(
        factory, featureSetId, [&](CredentialsValues& values) { values.password = password; },
        &CredentialsObserver::OnPasswordChanged);
}

void FrameworkControl::setOAuthToken(UnifiedFactory& factory, std::uint32_t featureSetId,
                                     const zyn::SecureString& token) {
    changeCredentials(
        factory, featureSetId, [&](CredentialsValues& values) { values.oauthToken = token; },
        &CredentialsObserver::OnOAuthTokenChanged);
}

void FrameworkControl::setSSOEnabled(UnifiedFactory& factory, std::uint32_t featureSetId, bool enabled) {
    changeCredentials(
        factory, featureSetId, [&](CredentialsValues& values) { values.ssoEnabled = enabled; }, nullptr);
}

void FrameworkControl::removeCredentials(UnifiedFactory& factory, std::uint32_t featureSetId) {
    if (const auto system = systemService(factory)) system->removeCredentials(featureSetId);
}

void FrameworkControl::setServiceAllowed(UnifiedFactory& factory, OvixServiceKindEnum::OvixServiceKind kind,
                                         bool allowed) {
    if (const auto system = systemService(factory)) system->policy()->setAllowed(kind, allowed);
}

void FrameworkControl::resetData(UnifiedFactory& factory, std::int32_t reason) {
    if (const auto system = systemService(factory)) system->reset()->resetData(reason);
}

void FrameworkControl::createTelemetryEvent(UnifiedFactory& factory, const std::string& name) {
    if (const auto service = telemetry(factory)) service->createEvent(name);
}

std::optional<FrameworkControl::TelemetryEvent> FrameworkControl::currentTelemetryEvent(UnifiedFactory& factory,
                                                                                        const std::string& name) {
    const auto service = telemetry(factory);
    return service ? service->current(name) : std::nullopt;
}

std::vector<FrameworkControl::TelemetryEvent> FrameworkControl::submittedTelemetryEvents(UnifiedFactory& factory) {
    const auto service = telemetry(factory);
    return service ? service->submitted() : std::vector<TelemetryEvent>();
}

void FrameworkControl::forgetRecords(UnifiedFactory& factory) {
    if (const auto system = systemService(factory))
        for (const auto& record : system->getServerHealthRecords())
            if (record) record->forgetHistory();
    if (const auto service = telemetry(factory)) service->forgetSubmitted();
}

std::vector<UnifiedFactory::Module> FrameworkControl::takeModules(UnifiedFactory& factory) {
    std::lock_guard lock(factory.moduleMutex_);
    return std::exchange(factory.modules_, {});
}

bool FrameworkControl::unloadModule(const UnifiedFactory::Module& module) {
    if (!module.handle || dlclose(module.handle) != 0) return false;
    // A module that still has a thread-local destructor to run, or that another caller loaded too, stays.
    void* const stillLoaded = dlopen(module.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!stillLoaded) return true;
    dlclose(stillLoaded);
    return false;
}

}  // namespace ZynUnified
