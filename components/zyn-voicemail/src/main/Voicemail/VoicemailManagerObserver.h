#pragma once

#include <memory>
#include <set>

#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/Voicemail.h"
#include "runtime/Error.h"

namespace zyn {

class VoicemailManager;
class VoicemailSource;

// Ordered by address, which carries no meaning.
using VoicemailSet = std::set<VoicemailPtr>;
using BroadcastMessageSet = std::set<BroadcastMessagePtr>;

// Hears what the voicemail manager learnt from its sources, on the thread that reported it to the manager: a pool
// worker, or the thread that added or removed a source. Additions and removals arrive with the manager's set lock
// held, so an observer may call the manager again but must not wait for another thread that needs it. Each
// observer receives its own copy of a set. Every callback does nothing unless overridden.
class VoicemailManagerObserver {
public:
    virtual ~VoicemailManagerObserver() = default;

    virtual void voicemailManagerDidAddVoicemails(std::shared_ptr<VoicemailManager> /*manager*/,
                                                  VoicemailSet /*voicemails*/) {}
    virtual void voicemailManagerDidRemoveVoicemails(std::shared_ptr<VoicemailManager> /*manager*/,
                                                     VoicemailSet /*voicemails*/) {}
    // Ask the manager for the count.
    virtual void voicemailManagerUnreadVoicemailCountDidChange(std::shared_ptr<VoicemailManager> /*manager*/) {}
    // A source failed to start, to stop, to refresh its messages or to empty its deleted folder.
    virtual void voicemailManagerVoicemailSourceFailureCase(std::shared_ptr<VoicemailManager> /*manager*/,
                                                            std::shared_ptr<VoicemailSource> /*source*/,
                                                            const ErrorPtr& /*error*/) {}
    virtual void voicemailManagerDidAddBroadcastMessages(std::shared_ptr<VoicemailManager> /*manager*/,
                                                         BroadcastMessageSet /*messages*/) {}
    virtual void voicemailManagerDidRemoveBroadcastMessages(std::shared_ptr<VoicemailManager> /*manager*/,
                                                            BroadcastMessageSet /*messages*/) {}
};

using VoicemailManagerObserverPtr = std::shared_ptr<VoicemailManagerObserver>;

}  // namespace zyn
