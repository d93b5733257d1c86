/*
 * Declares the receiving end of a source's events, with an empty default for each so that an
 * observer overrides just what it needs. Most requests end in one of two callbacks, one for
 * success and one carrying an error, and an observer waiting for an outcome overrides both. Mark
 * overrides with `override`: a signature that differs slightly would otherwise compile and leave
 * the empty default in place. Exceptions are not caught between observers, so one thrown here
 * keeps the rest of the round from being called.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VMREST/VoicemailMailboxInfo.h"
#include "Voicemail/StorageObject.h"
#include "Voicemail/records/VoicemailCompose.h"
#include "Voicemail/records/VoicemailContact.h"
#include "runtime/Data.h"
#include "runtime/Error.h"

namespace zyn {

// Declared, not included, because the source's header includes this one. A shared pointer to an
// incomplete type is enough for these signatures; an observer that calls the source includes its
// header itself.
class VoicemailSource;

// Hears what one voicemail source did, on the thread that did it: a pool worker or the notification thread. Every
// callback but the last names the sending source first, and does nothing unless overridden. A set holds the stored
// objects themselves, and each observer receives its own copy of it.
class VoicemailSourceObserver {
public:
    // A notification round holds strong references, so it can end up with the last one. The
    // destructor of an observer may therefore run on the notifying thread.
    virtual ~VoicemailSourceObserver() = default;

    virtual void voicemailSourceDidStart(std::shared_ptr<VoicemailSource> /*source*/,
                                         const VoicemailContactPtr& /*user*/) {}
    // The error comes by reference, as do the other `const` reference arguments below. Copy the
    // pointer to keep it after the callback returns.
    virtual void voicemailSourceStartDidFail(std::shared_ptr<VoicemailSource> /*source*/, const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidStop(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceStopDidFail(std::shared_ptr<VoicemailSource> /*source*/, const ErrorPtr& /*error*/) {}
    // Names no messages. What came or went is told by the callbacks that carry a set.
    virtual void voicemailSourceDidUpdateVoicemails(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceUpdateVoicemailsDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                        const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidExpungeDeletedVoicemails(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceExpungeDeletedVoicemailsDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                                const ErrorPtr& /*error*/) {}
    // The elements are typed as plain stored objects, so cast them with
    // `std::dynamic_pointer_cast<Voicemail>` and test the result. When a store exchange sends
    // this, the source already returns the new store.
    virtual void voicemailSourceDidAddVoicemails(std::shared_ptr<VoicemailSource> /*source*/,
                                                 StorageObjectSet /*objects*/) {}
    // The number in a reserved name is its place among the callbacks, counted from 1 after the
    // destructor: this is the tenth. Inserting a callback further up would put the reserved names
    // out of step.
    virtual void voicemailSourceReservedNotification10(std::shared_ptr<VoicemailSource> /*source*/,
                                                       StorageObjectSet /*objects*/) {}
    virtual void voicemailSourceReservedNotification11(std::shared_ptr<VoicemailSource> /*source*/,
                                                       StorageObjectSet /*objects*/) {}
    virtual void voicemailSourceReservedNotification12(std::shared_ptr<VoicemailSource> /*source*/,
                                                       StorageObjectSet /*objects*/) {}
    // `std::shared_ptr<void>` carries no type information, so a dynamic cast is not possible; only
    // a receiver that knows the real type can use a static one.
    virtual void voicemailSourceReservedNotification13(std::shared_ptr<VoicemailSource> /*source*/,
                                                       std::shared_ptr<void> /*value*/,
                                                       std::vector<std::shared_ptr<void>> /*values*/) {}
    virtual void voicemailSourceReservedNotification14(std::shared_ptr<VoicemailSource> /*source*/,
                                                       std::shared_ptr<void> /*value*/, std::int32_t /*number*/) {}
    // During a store exchange this comes before the additions and with the old store still in
    // place. The objects remain valid for as long as the observer's set holds them.
    virtual void voicemailSourceDidRemoveVoicemails(std::shared_ptr<VoicemailSource> /*source*/,
                                                    StorageObjectSet /*objects*/) {}
    // Uses the same set type as the voicemail callbacks, but a store exchange fills it from the
    // store's broadcasts, so cast to `BroadcastMessage`.
    virtual void voicemailSourceDidAddBroadcastMessages(std::shared_ptr<VoicemailSource> /*source*/,
                                                        StorageObjectSet /*objects*/) {}
    virtual void voicemailSourceDidRemoveBroadcastMessages(std::shared_ptr<VoicemailSource> /*source*/,
                                                           StorageObjectSet /*objects*/) {}
    // Holds audio data in memory, whereas the request to set a name takes the path of a file.
    virtual void voicemailSourceDidFetchRecordedName(std::shared_ptr<VoicemailSource> /*source*/,
                                                     const DataPtr& /*audio*/) {}
    virtual void voicemailSourceFetchRecordedNameDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                         const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidSetRecordedName(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceSetRecordedNameDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                       const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidFetchStandardGreeting(std::shared_ptr<VoicemailSource> /*source*/,
                                                         const DataPtr& /*audio*/) {}
    virtual void voicemailSourceFetchStandardGreetingDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                             const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidSetStandardGreeting(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceSetStandardGreetingDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                           const ErrorPtr& /*error*/) {}
    // Tells of the recording only. Whether the alternate greeting is switched on is reported
    // separately by `voicemailSourceDidFetchIsAlternateGreetingEnabled`.
    virtual void voicemailSourceDidFetchAlternateGreeting(std::shared_ptr<VoicemailSource> /*source*/,
                                                          const DataPtr& /*audio*/) {}
    virtual void voicemailSourceFetchAlternateGreetingDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                              const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidSetAlternateGreeting(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceSetAlternateGreetingDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                            const ErrorPtr& /*error*/) {}
    // Enabling and storing a recording are separate requests, so neither success implies the
    // other.
    virtual void voicemailSourceDidEnableAlternateGreeting(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceEnableAlternateGreetingDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                               const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidDisableAlternateGreeting(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceDisableAlternateGreetingDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                                const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidFetchIsAlternateGreetingEnabled(std::shared_ptr<VoicemailSource> /*source*/,
                                                                   bool /*enabled*/) {}
    // Brings no flag, so an observer should not take this failure to mean that the greeting is
    // off.
    virtual void voicemailSourceFetchIsAlternateGreetingEnabledDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                                       const ErrorPtr& /*error*/) {}
    // Carries the composition, so an observer with several messages on their way can match the
    // outcome to its own.
    virtual void voicemailSourceDidSendVoicemail(std::shared_ptr<VoicemailSource> /*source*/,
                                                 const VoicemailComposePtr& /*composition*/) {}
    virtual void voicemailSourceSendVoicemailDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                     const ErrorPtr& /*error*/,
                                                     const VoicemailComposePtr& /*composition*/) {}
    // Passes the composition but not the voicemail that was forwarded. An observer that needs the
    // original has to remember it from the request.
    virtual void voicemailSourceDidForwardVoicemail(std::shared_ptr<VoicemailSource> /*source*/,
                                                    const VoicemailComposePtr& /*composition*/) {}
    virtual void voicemailSourceForwardVoicemailDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                        const ErrorPtr& /*error*/,
                                                        const VoicemailComposePtr& /*composition*/) {}
    // Has no success counterpart, unlike the other callbacks that carry an error.
    virtual void voicemailSourceDidBecomeInvalid(std::shared_ptr<VoicemailSource> /*source*/,
                                                 const ErrorPtr& /*error*/) {}
    virtual void voicemailSourceDidFetchMailboxInfo(std::shared_ptr<VoicemailSource> /*source*/,
                                                    const VoicemailMailboxInfoPtr& /*info*/) {}
    virtual void voicemailSourceFetchMailboxInfoDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                        const ErrorPtr& /*error*/) {}
    // Not the same event as `voicemailSourceDidUpdateVoicemails`; an observer that needs both
    // overrides both.
    virtual void voicemailSourceDidFinishFetchingVoicemails(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceFinishFetchingVoicemailsDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                                const ErrorPtr& /*error*/) {}
    // Concerns notifications and is reported apart from `voicemailSourceDidStart`, so hearing one
    // says nothing about the other.
    virtual void voicemailSourceDidStartNotification(std::shared_ptr<VoicemailSource> /*source*/) {}
    virtual void voicemailSourceStartNotificationDidFail(std::shared_ptr<VoicemailSource> /*source*/,
                                                         const ErrorPtr& /*error*/) {}
    // The forty-seventh callback. It takes no source, so `notifyObservers`, which always passes
    // one first, cannot deliver it.
    virtual void voicemailSourceReservedNotification47() {}
};

using VoicemailSourceObserverPtr = std::shared_ptr<VoicemailSourceObserver>;

}  // namespace zyn
