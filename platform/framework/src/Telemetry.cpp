#include <utility>

#include "BuiltInServices.h"
#include "TelemetryImpl.h"
#include "framework/UnifiedFactory.h"

namespace ZynUnified {

TelemetryEventNode::~TelemetryEventNode() = default;
std::string TelemetryEventNode::getInterfaceName() const {
    return "TelemetryEventNode";
}
TelemetryEventNodeObserver::~TelemetryEventNodeObserver() = default;
std::string TelemetryEventNodeObserver::getInterfaceName() const {
    return "TelemetryEventNodeObserver";
}
TelemetryEventCreatedContext::~TelemetryEventCreatedContext() = default;
std::string TelemetryEventCreatedContext::getInterfaceName() const {
    return "TelemetryEventCreatedContext";
}
TelemetryEventCreatedContextObserver::~TelemetryEventCreatedContextObserver() = default;
std::string TelemetryEventCreatedContextObserver::getInterfaceName() const {
    return "TelemetryEventCreatedContextObserver";
}
TelemetryCallback::~TelemetryCallback() = default;
std::string TelemetryCallback::getInterfaceName() const {
    return "TelemetryCallback";
}
TelemetryServiceObserver::~TelemetryServiceObserver() = default;
std::string TelemetryServiceObserver::getInterfaceName() const {
    return "TelemetryServiceObserver";
}
TelemetryService::~TelemetryService() = default;
std::string TelemetryService::getInterfaceName() const {
    return "TelemetryService";
}

namespace builtin {
namespace {

class EventCreatedContext : public virtual TelemetryEventCreatedContext, public UnifiedBusinessObjectImpl {
public:
    EventCreatedContext(std::shared_ptr<UnifiedFactory> factory, std::string name,
                        std::shared_ptr<TelemetryEventNode> node)
        : UnifiedBusinessObjectImpl(std::move(factory), "TelemetryEventCreatedContextImpl"),
          name_(std::move(name)),
          node_(std::move(node)) {}

    std::string getEventName() override { return name_; }
    std::shared_ptr<TelemetryEventNode> getEventNode() override { return node_; }

protected:
    void initNotifiers() override {
        ensureNotifiers<UnifiedBusinessObjectNotifiersImpl, UnifiedBusinessObjectObserver>();
    }

private:
    const std::string name_;
    const std::shared_ptr<TelemetryEventNode> node_;
};

}  // namespace

TelemetryEventNodeImpl::TelemetryEventNodeImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& name)
    : UnifiedBusinessObjectImpl(std::move(factory), "TelemetryEventNodeImpl"),
      event_(FrameworkControl::TelemetryEvent{name, {}, {}}) {}

void TelemetryEventNodeImpl::setIntegerValue(const std::string& key, std::int32_t value) {
    event_.with([&](FrameworkControl::TelemetryEvent& event) { event.integers[key] = value; });
}

void TelemetryEventNodeImpl::setStringValue(const std::string& key, const std::string& value) {
    event_.with([&](FrameworkControl::TelemetryEvent& event) { event.strings[key] = value; });
}

void TelemetryEventNodeImpl::initNotifiers() {
    ensureNotifiers<UnifiedBusinessObjectNotifiersImpl, UnifiedBusinessObjectObserver>();
}

TelemetryServiceImpl::TelemetryServiceImpl(std::shared_ptr<UnifiedFactory> factory)
    : UnifiedServiceImpl(std::move(factory), "TelemetryServiceImpl") {}

void TelemetryServiceImpl::initNotifiers() {
    ensureNotifiers<UnifiedServiceNotifiersImpl, UnifiedServiceObserver>();
}

void TelemetryServiceImpl::registerCallback(std::shared_ptr<TelemetryCallback> callback, const std::string& eventName) {
    if (!callback) return;
    std::lock_guard lock(mutex_);
    std::erase_if(callbacks_, [](const auto& entry) { return entry.second.expired(); });
    callbacks_.emplace(eventName, callback);
}

// The callbacks run before the event becomes current, so a write from another thread never lands in an event whose
// defaults are still to come.
std::shared_ptr<TelemetryEventNodeImpl> TelemetryServiceImpl::fill(const std::string& eventName) {
    const auto node = std::make_shared<TelemetryEventNodeImpl>(factory_, eventName);
    std::vector<std::shared_ptr<TelemetryCallback>> callbacks;
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = callbacks_.equal_range(eventName);
        for (auto entry = first; entry != last; ++entry) {
            if (auto callback = entry->second.lock()) callbacks.push_back(std::move(callback));
        }
    }
    const auto context = std::make_shared<EventCreatedContext>(factory_, eventName, node);
    for (const auto& callback : callbacks) callback->OnTelemetryEventCreated(eventName, "", context);
    return node;
}

std::shared_ptr<TelemetryEventNodeImpl> TelemetryServiceImpl::createEvent(const std::string& eventName) {
    auto node = fill(eventName);
    std::shared_ptr<TelemetryEventNodeImpl> replaced;  // released after the unlock
    std::lock_guard lock(mutex_);
    replaced = std::exchange(current_[eventName], node);
    return node;
}

// Two threads that write at once into an event that is not there yet share the one that becomes current first.
std::shared_ptr<TelemetryEventNodeImpl> TelemetryServiceImpl::currentOrNew(const std::string& eventName) {
    {
        std::lock_guard lock(mutex_);
        const auto found = current_.find(eventName);
        if (found != current_.end()) return found->second;
    }
    auto node = fill(eventName);
    std::lock_guard lock(mutex_);
    return current_.try_emplace(eventName, std::move(node)).first->second;
}

void TelemetryServiceImpl::setIntegerData(const std::string& eventName, const std::string&, const std::string& key,
                                          std::int32_t value) {
    currentOrNew(eventName)->setIntegerValue(key, value);
}

void TelemetryServiceImpl::setStringData(const std::string& eventName, const std::string&, const std::string& key,
                                         const std::string& value) {
    currentOrNew(eventName)->setStringValue(key, value);
}

void TelemetryServiceImpl::markDataSubmittable(const std::string& eventName, const std::string&) {
    std::shared_ptr<TelemetryEventNodeImpl> submitted;  // released after the unlock
    std::lock_guard lock(mutex_);
    const auto found = current_.find(eventName);
    if (found == current_.end()) return;
    submitted = std::move(found->second);
    current_.erase(found);
    submitted_.push_back(submitted->get());
}

std::optional<FrameworkControl::TelemetryEvent> TelemetryServiceImpl::current(const std::string& eventName) {
    std::lock_guard lock(mutex_);
    const auto found = current_.find(eventName);
    if (found == current_.end()) return std::nullopt;
    return found->second->get();
}

std::vector<FrameworkControl::TelemetryEvent> TelemetryServiceImpl::submitted() {
    std::lock_guard lock(mutex_);
    return submitted_;
}

void TelemetryServiceImpl::forgetSubmitted() {
    std::lock_guard lock(mutex_);
    submitted_.clear();
    submitted_.shrink_to_fit();
}

void addTelemetryLoader(std::map<std::string, UnifiedFactory::Loader>& loaders) {
    loaders[TypeMap<UnifiedService>::typeName<TelemetryService>()] = [](UnifiedFactory& factory) {
        factory.getServiceMap()->addItem<TelemetryService>(
            kTelemetryServiceId, std::make_shared<TelemetryServiceImpl>(factory.shared_from_this()));
    };
}

}  // namespace builtin
}  // namespace ZynUnified
