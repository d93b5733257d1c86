/*
 * Adds the bulk-update state to the business object: a flag, its property notifier and the
 * observers told of a change. Observers of a service go into the same list as those of the base
 * class. Storing the flag and announcing the change are separate steps, so a caller stores first
 * and then fires, for observers that read the flag back.
 */
#include "framework/UnifiedService.h"

namespace ZynUnified {

UnifiedServiceObserver::~UnifiedServiceObserver() = default;
std::string UnifiedServiceObserver::getInterfaceName() const {
    return "UnifiedServiceObserver";
}

UnifiedService::~UnifiedService() = default;
std::string UnifiedService::getInterfaceName() const {
    return "UnifiedService";
}

UnifiedServiceNotifiers::~UnifiedServiceNotifiers() = default;

UnifiedServiceNotifiersImpl::UnifiedServiceNotifiersImpl(const UnifiedServiceNotifiersImpl& other)
    : UnifiedBusinessObjectNotifiersImpl(other) {
    takeNotifiers(other, [&] { bulkUpdateInProgressNotifier_ = other.bulkUpdateInProgressNotifier_; });
}

// std::move only casts here: the base takes its own notifier from other and leaves
// bulkUpdateInProgressNotifier_ for the body to take.
UnifiedServiceNotifiersImpl::UnifiedServiceNotifiersImpl(UnifiedServiceNotifiersImpl&& other) noexcept
    : UnifiedBusinessObjectNotifiersImpl(std::move(other)) {
    takeNotifiers(other, [&] { bulkUpdateInProgressNotifier_ = std::move(other.bulkUpdateInProgressNotifier_); });
}

UnifiedServiceNotifiersImpl& UnifiedServiceNotifiersImpl::operator=(const UnifiedServiceNotifiersImpl& other) {
    // Each class takes over its own notifier; without this call the GUID notifier would stay the
    // old one.
    UnifiedBusinessObjectNotifiersImpl::operator=(other);
    takeNotifiers(other, [&] { bulkUpdateInProgressNotifier_ = other.bulkUpdateInProgressNotifier_; });
    return *this;
}

UnifiedServiceNotifiersImpl& UnifiedServiceNotifiersImpl::operator=(UnifiedServiceNotifiersImpl&& other) noexcept {
    UnifiedBusinessObjectNotifiersImpl::operator=(std::move(other));
    takeNotifiers(other, [&] { bulkUpdateInProgressNotifier_ = std::move(other.bulkUpdateInProgressNotifier_); });
    return *this;
}

std::shared_ptr<PropertyNotifier> UnifiedServiceNotifiersImpl::getBulkUpdateInProgressNotifier() {
    return notifier(bulkUpdateInProgressNotifier_);
}

void UnifiedServiceNotifiersImpl::OnBulkUpdateInProgressChanged() {
    if (const auto made = this->made(bulkUpdateInProgressNotifier_)) made->fire();
}

void UnifiedServiceNotifiersImpl::OnInfoChanged() {
    if (const auto made = this->made(bulkUpdateInProgressNotifier_)) made->fire();
}

void UnifiedServiceNotifiersImpl::OnGuidChanged() {
    UnifiedBusinessObjectNotifiersImpl::OnGuidChanged();
}

std::string UnifiedServiceNotifiersImpl::getInterfaceName() const {
    return "UnifiedServiceObserver";
}

// Hides the base's version to give the derived type, sharing ownership with the existing owners. A
// shared_ptr must own the object already, so this cannot be used in a constructor.
std::shared_ptr<UnifiedServiceNotifiersImpl> UnifiedServiceNotifiersImpl::shared_from_this() {
    return std::dynamic_pointer_cast<UnifiedServiceNotifiersImpl>(
        UnifiedBusinessObjectNotifiersImpl::shared_from_this());
}

UnifiedServiceImpl::UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& className)
    : UnifiedBusinessObjectImpl(std::move(factory), className) {}

UnifiedServiceImpl::UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned,
                                       const std::string& className)
    : UnifiedBusinessObjectImpl(std::move(factory), dispatcherOwned, className) {}

UnifiedServiceImpl::~UnifiedServiceImpl() = default;

// The converted pointer keeps its owner, by which the base class later finds the entry to remove.
void UnifiedServiceImpl::addObserver(std::weak_ptr<UnifiedServiceObserver> observer) {
    UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

void UnifiedServiceImpl::removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) {
    UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

// Null when initNotifiers has not supplied service notifiers, so a service's override has to make
// that kind.
std::shared_ptr<UnifiedServiceNotifiers> UnifiedServiceImpl::getUnifiedServiceNotifiers() {
    return std::dynamic_pointer_cast<UnifiedServiceNotifiers>(getUnifiedBusinessObjectNotifiers());
}

bool UnifiedServiceImpl::getBulkUpdateInProgress() {
    return bulkUpdateInProgress_;
}

// A fixed text, unlike the className given to the constructor, which toString uses.
std::string UnifiedServiceImpl::getClassName() const {
    return "UnifiedServiceImpl";
}

void UnifiedServiceImpl::setBulkUpdateInProgress(bool inProgress) {
    bulkUpdateInProgress_ = inProgress;
}

void UnifiedServiceImpl::fireOnBulkUpdateInProgressChanged() {
    // Goes through a snapshot, so an observer can add or remove observers while it is being told
    // without disturbing the loop.
    for (const auto& observer : observerSnapshot<UnifiedServiceObserver>()) observer->OnBulkUpdateInProgressChanged();
}

}  // namespace ZynUnified
