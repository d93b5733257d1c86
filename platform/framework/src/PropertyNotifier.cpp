#include "framework/PropertyNotifier.h"

namespace ZynUnified {

PropertyNotifierConnection::~PropertyNotifierConnection() = default;
PropertyNotifier::~PropertyNotifier() = default;

PropertyNotifierImpl::PropertyNotifierImpl() : connections_(std::make_shared<Connection::List>()) {}

PropertyNotifierImpl::PropertyNotifierImpl(const PropertyNotifierImpl& other)
    : PropertyNotifier(), std::enable_shared_from_this<PropertyNotifierImpl>(), connections_(other.connections_) {}

PropertyNotifierImpl::PropertyNotifierImpl(PropertyNotifierImpl&& other) noexcept
    : PropertyNotifier(),
      std::enable_shared_from_this<PropertyNotifierImpl>(),
      connections_(std::move(other.connections_)) {}

PropertyNotifierImpl& PropertyNotifierImpl::operator=(const PropertyNotifierImpl& other) {
    connections_ = other.connections_;
    return *this;
}

PropertyNotifierImpl& PropertyNotifierImpl::operator=(PropertyNotifierImpl&& other) noexcept {
    connections_ = std::move(other.connections_);
    return *this;
}

PropertyNotifierImpl::~PropertyNotifierImpl() = default;

std::weak_ptr<PropertyNotifierConnection> PropertyNotifierImpl::connect(std::function<void()> function) {
    if (!connections_) return {};
    return detail::connect(connections_, std::move(function));
}

void PropertyNotifierImpl::fire() {
    detail::fire(connections_);
}

bool PropertyNotifierImpl::isEmpty() const {
    return !connections_ || connections_->empty();
}

}  // namespace ZynUnified
