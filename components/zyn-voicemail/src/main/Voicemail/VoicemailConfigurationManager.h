#pragma once

#include <functional>
#include <memory>

#include "Voicemail/Listenable.h"
#include "Voicemail/VoicemailConfiguration.h"
#include "runtime/Error.h"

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
class VoicemailConfigurationManager : public Listenable<VoicemailConfigurationManagerListener> {
public:
    virtual ~VoicemailConfigurationManager() = default;

    virtual void retrieveConfiguration(ConfigType type) = 0;
    // `configuration` is never empty.
    virtual void updateConfiguration(const VoicemailConfigurationPtr& configuration) = 0;

protected:
    // Each live listener in turn, on the calling thread, with no lock held; every expired one is logged.
    void notifyRetrieveConfigurationComplete(ConfigType type, const VoicemailConfigurationPtr& configuration,
                                             const ErrorPtr& error);
    void notifyUpdateConfigurationComplete(const VoicemailConfigurationPtr& configuration, const ErrorPtr& error);

private:
    // Calls each live listener of a copy of the set, outside its lock, logging each call and each expired entry.
    void forEachListener(ConfigType type, const ErrorPtr& error,
                         const std::function<void(VoicemailConfigurationManagerListener&)>& call) const;
};

}  // namespace zyn
