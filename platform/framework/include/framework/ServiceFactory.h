#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/FrameworkInterfaces.h"
#include "framework/UnifiedService.h"

namespace ZynUnified {

class UnifiedFactory;

// The services of a factory and its services dispatcher, for a caller that pumps the dispatcher itself. The services
// dispatcher of this framework runs its own thread, so pumping it means waiting for it. Safe to call from any thread.
class ServiceFactory {
public:
    // The service registered under that run-time type name or id; empty when there is none. Nothing is loaded.
    virtual std::shared_ptr<UnifiedService> getService(const std::string& typeName) = 0;
    virtual std::shared_ptr<UnifiedService> getService(std::uint32_t id) = 0;
    // Returns once the dispatcher has run every queued task, those that they queue included.
    virtual void pumpAllDispatcherTasks() = 0;
    // Returns once the dispatcher has run every task queued before the call.
    virtual void pumpNextDispatcherTask() = 0;
    // The same, at most so long; false when the time ran out first.
    virtual bool waitForDispatcherTask(std::uint32_t timeoutMs) = 0;
    virtual void waitForDispatcherTask() = 0;
    // The dispatcher keeps its thread and calls no dispatcher callback: both do nothing.
    virtual void resetDispatcherThread() = 0;
    virtual void setDispatcherCallback(std::shared_ptr<ServicesDispatcherCallback> callback) = 0;
    // Destroys the feature sets and stops the dispatchers, as UnifiedFactory::shutDown does.
    virtual void reset() = 0;
    virtual ~ServiceFactory();
};

class ServiceFactoryImpl : public ServiceFactory {
public:
    explicit ServiceFactoryImpl(std::shared_ptr<UnifiedFactory> factory);
    ~ServiceFactoryImpl() override;

    std::shared_ptr<UnifiedService> getService(const std::string& typeName) override;
    std::shared_ptr<UnifiedService> getService(std::uint32_t id) override;
    void pumpAllDispatcherTasks() override;
    void pumpNextDispatcherTask() override;
    bool waitForDispatcherTask(std::uint32_t timeoutMs) override;
    void waitForDispatcherTask() override;
    void resetDispatcherThread() override;
    void setDispatcherCallback(std::shared_ptr<ServicesDispatcherCallback> callback) override;
    void reset() override;

private:
    std::shared_ptr<UnifiedFactory> factory_;
};

}  // namespace ZynUnified
