#pragma once

#include <memory>
#include <string>

#include "framework/FeatureSet.h"
#include "framework/UnifiedService.h"

// The client's configuration: named values that the administrator's configuration supplies. A host sets them
// through framework/FrameworkControl.h.
namespace ZynUnified {

// Looks values up by key. Safe to call from any thread.
class ConfigFeatureSet : public FeatureSet {
public:
    ~ConfigFeatureSet() override;
    // Whether `key` is configured; `value` gets its value, or empty text. With `withDefault`, a key that is not
    // configured answers the default that the framework keeps for it, if any.
    virtual bool getConfigValue(const std::wstring& key, std::wstring& value, bool withDefault) = 0;
};

class ConfigValueNotifiers : public virtual UnifiedBusinessObjectNotifiers {
public:
    ~ConfigValueNotifiers() override;
    // Fired on the services dispatcher after the value was set, changed or not.
    virtual std::shared_ptr<PropertyNotifier> getValueNotifier() = 0;
};

class ConfigValueObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~ConfigValueObserver() override;
    virtual void OnValueChanged() = 0;
    std::string getInterfaceName() const override;
};

// One watched value. Safe to read from any thread.
class ConfigValue : public virtual UnifiedBusinessObject {
public:
    ~ConfigValue() override;
    virtual std::string getName() = 0;
    // Empty while the key is not configured.
    virtual std::string getValue() = 0;
    virtual std::shared_ptr<ConfigValueNotifiers> getConfigValueNotifiers() = 0;
    std::string getInterfaceName() const override;
};

class ConfigServiceObserver : public virtual UnifiedServiceObserver {
public:
    ~ConfigServiceObserver() override;
    std::string getInterfaceName() const override;
};

class ConfigService : public virtual UnifiedService {
public:
    ~ConfigService() override;
    // The one watched value of that name, made on the first request; never empty.
    virtual std::shared_ptr<ConfigValue> getConfigValue(const std::string& name) = 0;
    std::string getInterfaceName() const override;
};

}  // namespace ZynUnified
