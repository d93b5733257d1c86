#include "framework/UnifiedBusinessObject.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>

#include "framework/UnifiedFactory.h"

namespace ZynUnified {
namespace {

// A random identifier in the usual 8-4-4-4-12 form.
std::string makeGuid() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        static std::atomic<unsigned long long> counter = 0;
        const unsigned long long next = ++counter;
        for (std::size_t index = 0; index < 8; ++index)
            bytes[15 - index] = static_cast<unsigned char>(next >> (8 * index));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace

UnifiedBusinessObjectObserver::~UnifiedBusinessObjectObserver() = default;
std::string UnifiedBusinessObjectObserver::getInterfaceName() const {
    return "UnifiedBusinessObjectObserver";
}

UnifiedBusinessObject::~UnifiedBusinessObject() = default;
std::string UnifiedBusinessObject::getInterfaceName() const {
    return "UnifiedBusinessObject";
}

UnifiedBusinessObjectNotifiers::~UnifiedBusinessObjectNotifiers() = default;

UnifiedCallback::~UnifiedCallback() = default;
std::string UnifiedCallback::getInterfaceName() const {
    return "UnifiedCallback";
}

std::shared_ptr<PropertyNotifier> UnifiedBusinessObjectNotifiersImpl::getGuidNotifier() {
    return notifier(guidNotifier_);
}

void UnifiedBusinessObjectNotifiersImpl::OnInfoChanged() {
    if (const auto made = this->made(guidNotifier_)) made->fire();
}

void UnifiedBusinessObjectNotifiersImpl::OnGuidChanged() {
    if (const auto made = this->made(guidNotifier_)) made->fire();
}

std::string UnifiedBusinessObjectNotifiersImpl::getInterfaceName() const {
    return "UnifiedBusinessObjectObserver";
}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory,
                                                     const std::string& className)
    : UnifiedBusinessObjectImpl(std::move(factory), false, className) {}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned,
                                                     const std::string& className)
    : factory_(std::move(factory)), className_(className), dispatcherOwned_(dispatcherOwned), guid_(makeGuid()) {}

UnifiedBusinessObjectImpl::~UnifiedBusinessObjectImpl() = default;

void UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    zyn::ScopedLock lock(&observerMutex_);
    observers_.push_back(std::move(observer));
}

void UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    std::weak_ptr<UnifiedBusinessObjectObserver> removed;  // released after the unlock
    zyn::ScopedLock lock(&observerMutex_);
    for (auto entry = observers_.begin(); entry != observers_.end(); ++entry) {
        if (!entry->owner_before(observer) && !observer.owner_before(*entry)) {
            removed = std::move(*entry);
            observers_.erase(entry);
            return;
        }
    }
}

std::shared_ptr<UnifiedBusinessObjectNotifiers> UnifiedBusinessObjectImpl::getUnifiedBusinessObjectNotifiers() {
    initNotifiers();
    zyn::ScopedLock lock(&observerMutex_);
    return notifiers_;
}

std::string UnifiedBusinessObjectImpl::getGuid() {
    return guid_;
}

std::string UnifiedBusinessObjectImpl::toString() {
    return className_ + " " + guid_;
}

void UnifiedBusinessObjectImpl::EnsureUpdateAccess(bool) const {}

void UnifiedBusinessObjectImpl::commitToServicesDispatcher() {}

}  // namespace ZynUnified
