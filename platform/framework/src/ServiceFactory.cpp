#include "framework/ServiceFactory.h"

#include "coreutils/FunctionTask.h"
#include "framework/UnifiedFactory.h"
#include "runtime/Event.h"

namespace ZynUnified {

ServiceFactory::~ServiceFactory() = default;

ServiceFactoryImpl::ServiceFactoryImpl(std::shared_ptr<UnifiedFactory> factory) : factory_(std::move(factory)) {}

ServiceFactoryImpl::~ServiceFactoryImpl() = default;

std::shared_ptr<UnifiedService> ServiceFactoryImpl::getService(const std::string& typeName) {
    return factory_ ? factory_->getServiceMap()->getItem(typeName) : nullptr;
}

std::shared_ptr<UnifiedService> ServiceFactoryImpl::getService(std::uint32_t id) {
    return factory_ ? factory_->getServiceMap()->getItem(id) : nullptr;
}

void ServiceFactoryImpl::pumpAllDispatcherTasks() {
    if (factory_) factory_->getServicesDispatcher()->drain();
}

void ServiceFactoryImpl::pumpNextDispatcherTask() {
    if (!factory_) return;
    factory_->getServicesDispatcher()->enqueueBlock(
        std::make_shared<QorCoreUtils::FunctionTask>([] {}, "ServiceFactory::pumpNextDispatcherTask"), false, false);
}

bool ServiceFactoryImpl::waitForDispatcherTask(std::uint32_t timeoutMs) {
    if (!factory_) return true;
    const auto dispatcher = factory_->getServicesDispatcher();
    if (dispatcher->isDispatcherThread()) return true;
    // The marker sets the event when it goes, so a stopped dispatcher that drops
    // it frees the caller too.
    struct Marker : zyn::Task {
        explicit Marker(std::shared_ptr<zyn::Event> reached) : reached_(std::move(reached)) {}
        ~Marker() override { reached_->set(); }
        void execute() override {}
        std::string getName() const override { return "ServiceFactory::waitForDispatcherTask"; }
        const std::shared_ptr<zyn::Event> reached_;
    };
    const auto reached = std::make_shared<zyn::Event>(false);
    dispatcher->enqueue(std::make_shared<Marker>(reached), false, false);
    return reached->wait(timeoutMs);
}

void ServiceFactoryImpl::waitForDispatcherTask() {
    pumpNextDispatcherTask();
}

void ServiceFactoryImpl::resetDispatcherThread() {}

void ServiceFactoryImpl::setDispatcherCallback(std::shared_ptr<ServicesDispatcherCallback>) {}

void ServiceFactoryImpl::reset() {
    if (factory_) factory_->shutDown();
}

}  // namespace ZynUnified
