#pragma once

#include <memory>

#include "Voicemail/VoicemailConfiguration.h"
#include "runtime/Error.h"
#include "runtime/ObserverSet.h"

namespace zyn {

// Hears how a retrieval or an update of the user's settings ended, on the thread that did the work.
class VoicemailConfigurationManagerListener {
public:
    virtual ~VoicemailConfigurationManagerListener() = default;
    // `configuration` is empty after a failure.
    virtual void retrieveConfigurationComplete(ConfigType type, const VoicemailConfigurationPtr& configuration,
                                               const ErrorPtr& error) = 0;
    virtual void updateConfigurationComplete(const VoicemailConfigurationPtr& configuration, const ErrorPtr& error) = 0;
};

// Reads and changes the user's settings on a server, without blocking its caller: every request ends in exactly one
// call of each live listener. Safe to call from any thread.
class VoicemailConfigurationManager {
public:
    virtual ~VoicemailConfigurationManager() = default;

    virtual void retrieveConfiguration(ConfigType type) = 0;
    // `configuration` is never empty.
    virtual void updateConfiguration(const VoicemailConfigurationPtr& configuration) = 0;

    // Held weakly; the same listener once.
    void addListener(const std::weak_ptr<VoicemailConfigurationManagerListener>& listener) { listeners_.add(listener); }
    void removeListener(const std::weak_ptr<VoicemailConfigurationManagerListener>& listener) {
        listeners_.remove(listener);
    }

protected:
    // Each live listener in turn, on the calling thread, with no lock held.
    void notifyRetrieveConfigurationComplete(ConfigType type, const VoicemailConfigurationPtr& configuration,
                                             const ErrorPtr& error);
    void notifyUpdateConfigurationComplete(const VoicemailConfigurationPtr& configuration, const ErrorPtr& error);

private:
    std::vector<std::shared_ptr<VoicemailConfigurationManagerListener>> liveListeners();

    ObserverSet<VoicemailConfigurationManagerListener> listeners_;
};

}  // namespace zyn
