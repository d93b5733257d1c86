#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/UnifiedService.h"

// Usage events. The service keeps them in the process: nothing is sent anywhere. A host reads them through
// framework/FrameworkControl.h.
namespace ZynUnified {

// The data of one event: values by key.
class TelemetryEventNode : public virtual UnifiedBusinessObject {
public:
    ~TelemetryEventNode() override;
    virtual void setIntegerValue(const std::string& key, std::int32_t value) = 0;
    virtual void setStringValue(const std::string& key, const std::string& value) = 0;
    std::string getInterfaceName() const override;
};

class TelemetryEventNodeObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~TelemetryEventNodeObserver() override;
    std::string getInterfaceName() const override;
};

// Handed to the callbacks of an event's name when the service makes a new event of it.
class TelemetryEventCreatedContext : public virtual UnifiedBusinessObject {
public:
    ~TelemetryEventCreatedContext() override;
    virtual std::string getEventName() = 0;
    virtual std::shared_ptr<TelemetryEventNode> getEventNode() = 0;
    std::string getInterfaceName() const override;
};

class TelemetryEventCreatedContextObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~TelemetryEventCreatedContextObserver() override;
    std::string getInterfaceName() const override;
};

class TelemetryCallback : public UnifiedCallback {
public:
    ~TelemetryCallback() override;
    // A new event of a name that the callback registered for; it may give the event's keys their first values.
    // On the thread that caused the event.
    virtual void OnTelemetryEventCreated(const std::string& eventName, const std::string& instance,
                                         std::shared_ptr<TelemetryEventCreatedContext> context) = 0;
    virtual bool OnTelemetryEvent(const std::string& eventName, const std::string& instance) = 0;
    std::string getInterfaceName() const override;
};

class TelemetryServiceObserver : public virtual UnifiedServiceObserver {
public:
    ~TelemetryServiceObserver() override;
    std::string getInterfaceName() const override;
};

// Each event name has at most one current event, made on the first write after the last submission. `instance`
// names an instance of the event; empty text is the current one.
class TelemetryService : public virtual UnifiedService {
public:
    ~TelemetryService() override;
    // Held weakly: a callback that has gone is skipped.
    virtual void registerCallback(std::shared_ptr<TelemetryCallback> callback, const std::string& eventName) = 0;
    virtual void setIntegerData(const std::string& eventName, const std::string& instance, const std::string& key,
                                std::int32_t value) = 0;
    virtual void setStringData(const std::string& eventName, const std::string& instance, const std::string& key,
                               const std::string& value) = 0;
    // Hands the current event on for submission; the next write makes a new one.
    virtual void markDataSubmittable(const std::string& eventName, const std::string& instance) = 0;
    std::string getInterfaceName() const override;
};

}  // namespace ZynUnified
