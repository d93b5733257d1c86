/*
 * Keeps one process-wide edge state and hands it out by shared pointer. EdgeControl installs and
 * clears it in a single Controller, where GlobalEdgeStateController reads it, so initialize has to
 * come before getGlobalEdgeState. GlobalEdgeState guards its own fields with a mutex of its own,
 * and whoever already holds a pointer keeps the same object after a reset.
 */
#include "netutils/Edge.h"

#include <stdexcept>

#include "netutils/EdgeControl.h"
#include "runtime/NeverDestroyed.h"

namespace zyn::edge {

GlobalEdgeState::GlobalEdgeState() : notifier_(std::make_shared<NetworkSensingNotifier>()) {}

bool GlobalEdgeState::isEdgeInUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

bool GlobalEdgeState::isEdgeSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

std::shared_ptr<EdgeCredentials> GlobalEdgeState::getEdgeCredentials() const {
    std::lock_guard lock(mutex_);
    return credentials_;
}

bool GlobalEdgeState::hasEdgeConfig(EdgeConfigKind kind) const {
    return getEdgeConfig(kind) != nullptr;
}

std::shared_ptr<EdgeConfig> GlobalEdgeState::getEdgeConfig(EdgeConfigKind kind) const {
    std::lock_guard lock(mutex_);
    return kind == EdgeConfigKind::Http ? httpConfig_ : nullptr;
}

void GlobalEdgeState::setEdgeInUse(bool inUse) {
    std::lock_guard lock(mutex_);
    inUse_ = inUse;
}

void GlobalEdgeState::setEdgeSuspended(bool suspended) {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
}

void GlobalEdgeState::setEdgeCredentials(std::shared_ptr<EdgeCredentials> credentials) {
    std::lock_guard lock(mutex_);
    credentials_.swap(credentials);
    // The old value goes when `credentials` does, after the lock.
}

void GlobalEdgeState::setEdgeConfig(EdgeConfigKind kind, std::shared_ptr<EdgeConfig> config) {
    // Any kind but Http is dropped without a word, which matches getEdgeConfig giving null for it.
    if (kind != EdgeConfigKind::Http) return;
    std::lock_guard lock(mutex_);
    httpConfig_.swap(config);
}

}  // namespace zyn::edge

namespace zyn::netutils {
namespace {

struct Controller {
    std::mutex mutex;  // guards the two below
    bool initialized = false;
    std::shared_ptr<edge::GlobalEdgeState> state;
};

Controller& controller() {
    static NeverDestroyed<Controller> instance;
    return *instance;
}

}  // namespace

bool GlobalEdgeStateController::isInitialized() {
    std::lock_guard lock(controller().mutex);
    return controller().initialized;
}

std::shared_ptr<edge::GlobalEdgeState> GlobalEdgeStateController::getGlobalEdgeState() {
    std::lock_guard lock(controller().mutex);
    // A reset between isInitialized and this call still ends here, so a true answer from there is
    // no guarantee.
    if (!controller().initialized) throw std::logic_error("the edge state is not initialised");
    return controller().state;
}

void EdgeControl::initialize(std::shared_ptr<edge::GlobalEdgeState> state) {
    std::unique_lock lock(controller().mutex);
    controller().initialized = true;
    // The swap leaves the previous state in the parameter, which dies after the unlock, so its
    // destructor does not run under the controller's mutex.
    controller().state.swap(state);
    lock.unlock();
}

void EdgeControl::reset() {
    // Declared before the lock, so the old state is released after the lock is.
    std::shared_ptr<edge::GlobalEdgeState> old;
    std::lock_guard lock(controller().mutex);
    controller().initialized = false;
    controller().state.swap(old);
}

}  // namespace zyn::netutils
