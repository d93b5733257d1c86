#pragma once

#include <memory>
#include <string>

#include "framework/Credentials.h"
#include "framework/PropertyNotifier.h"
#include "runtime/Mutex.h"
#include "runtime/SecureString.h"

namespace ZynUnified {

class VoicemailAdapterWrapper;

// Watches the user's credentials and asks the adapter for a new sign-in when the user name, the password or the
// single-sign-on mode changed, or when only the token changed while not signed in. Its callbacks run on the
// thread that fires the credentials' notifiers (the services dispatcher); register and release run on the threads
// of the adapter's init and stop, so the fields are guarded by mutex_, which is never held while the adapter is
// asked for a switch. The listeners call the object that registered them: release them before it goes (its
// destructor releases those still connected). A copy shares the wrapper, the credentials, the snapshot and the
// connections, but only the object that made the connections releases them when it goes.
class VoicemailCredentialsObserver {
public:
    explicit VoicemailCredentialsObserver(std::shared_ptr<VoicemailAdapterWrapper> adapterWrapper);
    VoicemailCredentialsObserver(const VoicemailCredentialsObserver& other);
    VoicemailCredentialsObserver& operator=(const VoicemailCredentialsObserver& other);
    ~VoicemailCredentialsObserver();

    void registerPropertyListeners(std::shared_ptr<Credentials> credentials) EXCLUDES(mutex_);
    void releaseAllPropertyListeners() EXCLUDES(mutex_);
    void setDetails(const std::shared_ptr<Credentials>& credentials) EXCLUDES(mutex_);
    void onCredentialsPropertyChanged() EXCLUDES(mutex_);
    // Whether the three listeners are connected: the adapter's init registers them only while this is false.
    bool getIsRegistered() const EXCLUDES(mutex_);
    void setIsRegistered(bool registered) EXCLUDES(mutex_);

private:
    void releaseProperty(const std::weak_ptr<PropertyNotifierConnection>& connection);
    void setDetailsLocked(const std::shared_ptr<Credentials>& credentials) REQUIRES(mutex_);
    bool hasCredentialsChanged() REQUIRES(mutex_);
    bool hasOAuthTokenChanged() REQUIRES(mutex_);

    mutable zyn::Mutex mutex_;
    std::shared_ptr<VoicemailAdapterWrapper> adapterWrapper_ GUARDED_BY(mutex_);
    std::string username_ GUARDED_BY(mutex_);
    zyn::SecureString password_ GUARDED_BY(mutex_);
    bool ssoEnabled_ GUARDED_BY(mutex_) = false;
    zyn::SecureString oauthToken_ GUARDED_BY(mutex_);
    bool registered_ GUARDED_BY(mutex_) = false;
    std::shared_ptr<Credentials> credentials_ GUARDED_BY(mutex_);
    std::weak_ptr<PropertyNotifierConnection> usernameConnection_ GUARDED_BY(mutex_);
    std::weak_ptr<PropertyNotifierConnection> passwordConnection_ GUARDED_BY(mutex_);
    std::weak_ptr<PropertyNotifierConnection> oauthTokenConnection_ GUARDED_BY(mutex_);
    bool ownsConnections_ GUARDED_BY(mutex_) = false;  // the connections call this object, not a copy of it
};

}  // namespace ZynUnified
