#include "Configuration.h"

#include "BuiltInServices.h"
#include "coreutils/StringConversions.h"
#include "framework/UnifiedFactory.h"

namespace ZynUnified {

ConfigFeatureSet::~ConfigFeatureSet() = default;
ConfigValueNotifiers::~ConfigValueNotifiers() = default;
ConfigValueObserver::~ConfigValueObserver() = default;
std::string ConfigValueObserver::getInterfaceName() const {
    return "ConfigValueObserver";
}
ConfigValue::~ConfigValue() = default;
std::string ConfigValue::getInterfaceName() const {
    return "ConfigValue";
}
ConfigServiceObserver::~ConfigServiceObserver() = default;
std::string ConfigServiceObserver::getInterfaceName() const {
    return "ConfigServiceObserver";
}
ConfigService::~ConfigService() = default;
std::string ConfigService::getInterfaceName() const {
    return "ConfigService";
}

namespace builtin {

void ConfigValueNotifiersImpl::OnValueChanged() {
    if (const auto made = this->made(value_)) made->fire();
}

void ConfigValueNotifiersImpl::OnInfoChanged() {
    OnValueChanged();
}

ConfigValueImpl::ConfigValueImpl(std::shared_ptr<UnifiedFactory> factory, std::string name, std::string value)
    : UnifiedBusinessObjectImpl(std::move(factory), "ConfigValueImpl"),
      name_(std::move(name)),
      value_(std::move(value)) {}

std::shared_ptr<ConfigValueNotifiers> ConfigValueImpl::getConfigValueNotifiers() {
    initNotifiers();
    return std::dynamic_pointer_cast<ConfigValueNotifiers>(getUnifiedBusinessObjectNotifiers());
}

void ConfigValueImpl::initNotifiers() {
    ensureNotifiers<ConfigValueNotifiersImpl, ConfigValueObserver>();
}

void ConfigValueImpl::setValue(std::string value) {
    value_.set(std::move(value));
    factory_->getServicesDispatcher()->enqueue([self = shared_from_this()] { self->fireValue(); },
                                               "ConfigValue::fireValue", false, true);
}

void ConfigValueImpl::fireValue() {
    for (const auto& observer : observerSnapshot<ConfigValueObserver>()) observer->OnValueChanged();
}

ConfigurationImpl::ConfigurationImpl(std::shared_ptr<UnifiedFactory> factory)
    : UnifiedServiceImpl(std::move(factory), "ConfigurationImpl") {}

void ConfigurationImpl::initNotifiers() {
    ensureNotifiers<UnifiedServiceNotifiersImpl, UnifiedServiceObserver>();
}

std::shared_ptr<ConfigValue> ConfigurationImpl::getConfigValue(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& value = watched_[name];
    if (!value) {
        const auto found = values_.find(name);
        value = std::make_shared<ConfigValueImpl>(factory_, name, found == values_.end() ? "" : found->second);
    }
    return value;
}

bool ConfigurationImpl::getConfigValue(const std::wstring& key, std::wstring& value, bool withDefault) {
    const std::string name = QorCoreUtils::toString(key);
    std::lock_guard lock(mutex_);
    const std::string* found = nullptr;
    if (const auto entry = values_.find(name); entry != values_.end()) {
        found = &entry->second;
    } else if (const auto fallback = defaults_.find(name); withDefault && fallback != defaults_.end()) {
        found = &fallback->second;
    }
    if (!found) {
        value.clear();
        return false;
    }
    value = QorCoreUtils::toWideString(*found);
    return true;
}

// Both under the one lock, so that a watched value ends with the value that the configuration keeps also when two
// threads set the key at once. Setting a watched value only queues its notification.
void ConfigurationImpl::setValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    if (const auto found = watched_.find(key); found != watched_.end()) found->second->setValue(value);
}

void ConfigurationImpl::removeValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    if (const auto found = watched_.find(key); found != watched_.end()) found->second->setValue("");
}

void ConfigurationImpl::setDefault(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    defaults_[key] = value;
}

void addConfigurationLoaders(std::map<std::string, UnifiedFactory::Loader>& loaders) {
    loaders[TypeMap<UnifiedService>::typeName<ConfigService>()] = [](UnifiedFactory& factory) {
        factory.getServiceMap()->addItem<ConfigService>(
            kConfigServiceId, std::make_shared<ConfigurationImpl>(factory.shared_from_this()));
    };
    loaders[TypeMap<FeatureSet>::typeName<ConfigFeatureSet>()] = [](UnifiedFactory& factory) {
        factory.getFeatureSetMap()->addItem<ConfigFeatureSet>(
            kConfigServiceId, std::dynamic_pointer_cast<ConfigFeatureSet>(factory.getService<ConfigService>()));
    };
}

}  // namespace builtin
}  // namespace ZynUnified
