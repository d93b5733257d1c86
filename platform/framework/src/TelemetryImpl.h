/*
 * Keeps telemetry events by name, together with the callbacks that fill them. The service holds at
 * most one current event for each name, as a node that is written key by key, and a separate list
 * of submitted events. The service's collections share one mutex, while each node guards its own
 * event, so writing to a node does not need the service's lock.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/FrameworkControl.h"
#include "framework/Telemetry.h"
#include "runtime/Guarded.h"

namespace ZynUnified::builtin {

class TelemetryEventNodeImpl : public virtual TelemetryEventNode, public UnifiedBusinessObjectImpl {
public:
    TelemetryEventNodeImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& name);

    void setIntegerValue(const std::string& key, std::int32_t value) override;
    void setStringValue(const std::string& key, const std::string& value) override;
    FrameworkControl::TelemetryEvent get() const { return event_.get(); }

protected:
    void initNotifiers() override;

private:
    // Has a lock of its own, and get() hands the event out by value, so a reader keeps a
    // consistent event while the setters go on.
    zyn::Guarded<FrameworkControl::TelemetryEvent> event_;
};

class TelemetryServiceImpl : public virtual TelemetryService, public UnifiedServiceImpl {
public:
    explicit TelemetryServiceImpl(std::shared_ptr<UnifiedFactory> factory);

    void registerCallback(std::shared_ptr<TelemetryCallback> callback, const std::string& eventName) override;
    void setIntegerData(const std::string& eventName, const std::string& instance, const std::string& key,
                        std::int32_t value) override;
    void setStringData(const std::string& eventName, const std::string& instance, const std::string& key,
                       const std::string& value) override;
    void markDataSubmittable(const std::string& eventName, const std::string& instance) override;

    // Makes a new current event of that name and lets its callbacks fill it.
    std::shared_ptr<TelemetryEventNodeImpl> createEvent(const std::string& eventName);
    std::optional<FrameworkControl::TelemetryEvent> current(const std::string& eventName);
    std::vector<FrameworkControl::TelemetryEvent> submitted();
    void forgetSubmitted();

protected:
    void initNotifiers() override;

private:
    // A new event of that name, filled by its callbacks but not yet current.
    std::shared_ptr<TelemetryEventNodeImpl> fill(const std::string& eventName);
    std::shared_ptr<TelemetryEventNodeImpl> currentOrNew(const std::string& eventName);

    std::mutex mutex_;
    // Weak, so a registration does not keep its callback alive, and an entry may have expired by
    // the time it is used. A multimap, so one event name can have several callbacks.
    std::multimap<std::string, std::weak_ptr<TelemetryCallback>> callbacks_;  // guarded by mutex_
    std::map<std::string, std::shared_ptr<TelemetryEventNodeImpl>> current_;  // guarded by mutex_
    std::vector<FrameworkControl::TelemetryEvent> submitted_;                 // guarded by mutex_
};

}  // namespace ZynUnified::builtin
