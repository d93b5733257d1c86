/*
 * Keeps a snapshot of the sign-in details and compares it with the live credentials whenever a
 * notifier fires. registerPropertyListeners takes the first snapshot and connects one handler,
 * onCredentialsPropertyChanged, to the notifiers. The handler works out what differs, refreshes
 * the snapshot and asks for the switch through the adapter wrapper. releaseAllPropertyListeners
 * disconnects and clears the credentials, which the handler takes as the sign to do nothing.
 */
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailCredentialsObserver.h"

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapterWrapper.h"
#include "logging/Log.h"

namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

// Whatever changed, the adapter signs out first, ignores the last result and, when the application is in the
// background, runs the switch on its return.
void askForSwitch(const std::shared_ptr<VoicemailAdapter>& adapter) {
    if (adapter) adapter->switchUser(true, false, true);
}

}  // namespace

// The wrapper is asked for the adapter at each notification, so no adapter has to exist yet when
// the observer is built.
VoicemailCredentialsObserver::VoicemailCredentialsObserver(std::shared_ptr<VoicemailAdapterWrapper> adapterWrapper)
    : adapterWrapper_(std::move(adapterWrapper)) {}

// The members start from their defaults and the assignment fills them, so the copy gets a mutex_
// of its own and does not own the connections it shares.
VoicemailCredentialsObserver::VoicemailCredentialsObserver(const VoicemailCredentialsObserver& other) {
    *this = other;
}

VoicemailCredentialsObserver& VoicemailCredentialsObserver::operator=(const VoicemailCredentialsObserver& other) {
    // Without this return, assigning an object to itself would clear ownsConnections_, and its
    // destructor would then leave the listeners connected.
    if (this == &other) return *this;
    // Copied under the other's lock, stored under ours: never both at once.
    zyn::ScopedLock from(&other.mutex_);
    auto adapterWrapper = other.adapterWrapper_;
    auto username = other.username_;
    auto password = other.password_;
    const bool ssoEnabled = other.ssoEnabled_;
    auto oauthToken = other.oauthToken_;
    const bool registered = other.registered_;
    auto credentials = other.credentials_;
    auto usernameConnection = other.usernameConnection_;
    auto passwordConnection = other.passwordConnection_;
    auto oauthTokenConnection = other.oauthTokenConnection_;
    from.unlock();

    zyn::ScopedLock to(&mutex_);
    adapterWrapper_ = std::move(adapterWrapper);
    username_ = std::move(username);
    password_ = std::move(password);
    ssoEnabled_ = ssoEnabled;
    oauthToken_ = std::move(oauthToken);
    registered_ = registered;
    credentials_ = std::move(credentials);
    usernameConnection_ = std::move(usernameConnection);
    passwordConnection_ = std::move(passwordConnection);
    oauthTokenConnection_ = std::move(oauthTokenConnection);
    // The copied connections still call the object that made them. If this one kept the right to
    // release them, the end of a short-lived copy would cut off the original's notifications.
    ownsConnections_ = false;
    return *this;
}

// A listener left connected would call a destroyed object.
VoicemailCredentialsObserver::~VoicemailCredentialsObserver() {
    if (!ownsConnections_) return;
    for (const auto* connection : {&usernameConnection_, &passwordConnection_, &oauthTokenConnection_}) {
        // A connection that was released earlier, or whose object no longer exists, is skipped
        // here.
        if (const auto live = connection->lock(); live && live->connected()) live->disconnect();
    }
}

void VoicemailCredentialsObserver::registerPropertyListeners(std::shared_ptr<Credentials> credentials) {
    // Releasing first keeps a repeated registration from leaving two handlers on one notifier. It
    // has to come before the lock, since releaseAllPropertyListeners takes mutex_ itself.
    releaseAllPropertyListeners();
    ZYN_LOG_DEBUG(logger, "");
    zyn::ScopedLock lock(&mutex_);
    credentials_ = std::move(credentials);
    // Null credentials turn the call into a plain release, with registered_ left false.
    if (!credentials_) return;
    // The snapshot is filled before the handlers are connected and under the same lock, so a
    // notification on another thread waits and then compares with complete values.
    setDetailsLocked(credentials_);
    const auto notifiers = credentials_->getCredentialsNotifiers();
    // Without notifiers the snapshot is kept but registered_ stays false, so a later init can
    // register again.
    if (!notifiers) return;
    // Bound to this object: releaseAllPropertyListeners must run before it goes.
    const auto connect = [this](const std::shared_ptr<PropertyNotifier>& notifier) {
        // A missing notifier gives an empty connection, which the release and the destructor pass
        // over.
        if (!notifier) return std::weak_ptr<PropertyNotifierConnection>();
        return notifier->connect([this] { onCredentialsPropertyChanged(); });
    };
    usernameConnection_ = connect(notifiers->getUsernameNotifier());
    passwordConnection_ = connect(notifiers->getPasswordNotifier());
    oauthTokenConnection_ = connect(notifiers->getOAuthTokenNotifier());
    ownsConnections_ = true;
    registered_ = true;
}

void VoicemailCredentialsObserver::releaseAllPropertyListeners() {
    ZYN_LOG_DEBUG(logger, "");
    zyn::ScopedLock lock(&mutex_);
    releaseProperty(usernameConnection_);
    releaseProperty(passwordConnection_);
    releaseProperty(oauthTokenConnection_);
    // A callback that was already waiting for mutex_ finds null here and returns without asking
    // for a switch.
    credentials_.reset();
    registered_ = false;
}

void VoicemailCredentialsObserver::releaseProperty(const std::weak_ptr<PropertyNotifierConnection>& connection) {
    const auto live = connection.lock();
    if (!live || !live->connected()) return;
    ZYN_LOG_DEBUG(logger, "Discarding previous property notifier connection.");
    live->disconnect();
}

void VoicemailCredentialsObserver::setDetails(const std::shared_ptr<Credentials>& credentials) {
    zyn::ScopedLock lock(&mutex_);
    setDetailsLocked(credentials);
}

// Null credentials leave the previous snapshot as it was.
void VoicemailCredentialsObserver::setDetailsLocked(const std::shared_ptr<Credentials>& credentials) {
    if (!credentials) return;
    username_ = credentials->getUsername();
    password_ = credentials->getPassword();
    ssoEnabled_ = credentials->getSSOEnabled();
    oauthToken_ = credentials->getOAuthToken();
}

// Reads the live values without updating the snapshot; the caller has checked credentials_ for
// null. The token is left out because a change of it alone is handled under other conditions,
// through hasOAuthTokenChanged.
bool VoicemailCredentialsObserver::hasCredentialsChanged() {
    ZYN_LOG_DEBUG(logger, "");
    if (ssoEnabled_ != credentials_->getSSOEnabled()) return true;
    if (username_ != credentials_->getUsername()) return true;
    if (password_ != credentials_->getPassword()) return true;
    ZYN_LOG_DEBUG(logger, "Username, Pasword and isSSOEnabled are still the same.");
    return false;
}

bool VoicemailCredentialsObserver::hasOAuthTokenChanged() {
    return oauthToken_ != credentials_->getOAuthToken();
}

// The adapter is asked for a switch with mutex_ released: switchUser stops timers and posts.
void VoicemailCredentialsObserver::onCredentialsPropertyChanged() {
    ZYN_LOG_DEBUG(logger, "");
    zyn::ScopedLock lock(&mutex_);
    if (!credentials_ || !adapterWrapper_) {
        ZYN_LOG_DEBUG(logger, "Either credentials or adapterWrapper are NULL");
        return;
    }
    // Copied under the lock because it is used after the unlock, when an assignment could replace
    // the member.
    const auto wrapper = adapterWrapper_;
    if (hasCredentialsChanged()) {
        // Refreshed before the lock is released, so one edit leads to one switch. If user name and
        // password are both new when the first notifier fires, that callback stores both, and the
        // second finds them equal.
        setDetailsLocked(credentials_);
        lock.unlock();
        askForSwitch(wrapper->lock());
        return;
    }
    lock.unlock();

    // A new token alone does not disturb a working sign-in.
    const auto adapter = wrapper->lock();
    // The snapshot keeps the old token on this path. If it holds T1 and the live token is T2, a
    // later notification still sees a difference and asks for a switch if the adapter is no longer
    // registered.
    if (adapter && adapter->getRegisterStatus() == VoicemailAdapter::Registered) return;

    zyn::ScopedLock again(&mutex_);
    // Released meanwhile: nothing is watched any more.
    if (!credentials_ || !hasOAuthTokenChanged()) return;
    ZYN_LOG_DEBUG(logger, "Token has changed and voicemail is not registered");
    setDetailsLocked(credentials_);
    again.unlock();
    askForSwitch(adapter);
}

bool VoicemailCredentialsObserver::getIsRegistered() const {
    zyn::ScopedLock lock(&mutex_);
    return registered_;
}

// Changes the flag alone; no listener is connected or released by it.
void VoicemailCredentialsObserver::setIsRegistered(bool registered) {
    zyn::ScopedLock lock(&mutex_);
    registered_ = registered;
}

}  // namespace ZynUnified
