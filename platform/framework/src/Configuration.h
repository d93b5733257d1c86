#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/Config.h"
#include "runtime/Guarded.h"

namespace ZynUnified::builtin {

class ConfigValueNotifiersImpl : public UnifiedBusinessObjectNotifiersImpl,
                                 public virtual ConfigValueNotifiers,
                                 public virtual ConfigValueObserver {
public:
    std::shared_ptr<PropertyNotifier> getValueNotifier() override { return notifier(value_); }
    void OnValueChanged() override;
    void OnInfoChanged() override;
    std::string getInterfaceName() const override { return ConfigValueObserver::getInterfaceName(); }

private:
    std::shared_ptr<PropertyNotifierImpl> value_;
};

class ConfigValueImpl : public virtual ConfigValue,
                        public UnifiedBusinessObjectImpl,
                        public std::enable_shared_from_this<ConfigValueImpl> {
public:
    ConfigValueImpl(std::shared_ptr<UnifiedFactory> factory, std::string name, std::string value);

    std::string getName() override { return name_; }
    std::string getValue() override { return value_.get(); }
    std::shared_ptr<ConfigValueNotifiers> getConfigValueNotifiers() override;

    // Stores the value and fires the change on the services dispatcher.
    void setValue(std::string value);

protected:
    void initNotifiers() override;

private:
    void fireValue();

    const std::string name_;
    zyn::Guarded<std::string> value_;
};

// The configuration of one factory, as service (watched values) and as feature set (lookups).
class ConfigurationImpl : public virtual ConfigService, public ConfigFeatureSet, public UnifiedServiceImpl {
public:
    explicit ConfigurationImpl(std::shared_ptr<UnifiedFactory> factory);

    std::shared_ptr<ConfigValue> getConfigValue(const std::string& name) override;
    bool getConfigValue(const std::wstring& key, std::wstring& value, bool withDefault) override;

    void setValue(const std::string& key, const std::string& value);
    void removeValue(const std::string& key);
    void setDefault(const std::string& key, const std::string& value);

protected:
    void initNotifiers() override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;                        // guarded by mutex_
    std::map<std::string, std::string> defaults_;                      // guarded by mutex_
    std::map<std::string, std::shared_ptr<ConfigValueImpl>> watched_;  // guarded by mutex_
};

}  // namespace ZynUnified::builtin
