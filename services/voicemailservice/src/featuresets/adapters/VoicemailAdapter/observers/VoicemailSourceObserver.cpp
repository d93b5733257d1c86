/*
 * Relays callbacks of the voicemail source to the VoicemailAdapter method of the same name, with
 * the same arguments in the same order. Each callback writes a debug line and then gives
 * postToAdapter the weak adapter reference, a text label and a pointer to the adapter's method. No
 * callback calls the adapter directly or decides anything from its arguments, so the handling of a
 * report belongs in the adapter. The callbacks share only the fixed adapter_ and the logger, and
 * none relies on another having run before it.
 */
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSourceObserver.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"
#include "logging/Log.h"

// Every report of the adapter's voicemail source that the adapter acts on becomes a task on the services
// dispatcher; the others keep the interface's empty bodies.
namespace ZynUnified {
namespace {

// The unnamed namespace keeps this handle private to the file, so other observers can define their
// own logger under the same name without a clash at link time.
const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

}  // namespace

// Being weak, the reference does not prolong the adapter's life, and an adapter that owns this
// observer forms no ownership cycle with it.
VoicemailSourceObserver::VoicemailSourceObserver(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

// Releases the weak reference and nothing more: it neither detaches the observer from a source nor
// withdraws tasks already posted.
VoicemailSourceObserver::~VoicemailSourceObserver() = default;

// The source parameter is this call's own shared pointer and can be moved on; user is borrowed by
// const reference, so it is passed on without emptying the caller's pointer. The other callbacks
// treat source, error and compose in the same way.
void VoicemailSourceObserver::voicemailSourceDidStart(std::shared_ptr<zyn::VoicemailSource> source,
                                                      const zyn::VoicemailContactPtr& user) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidStart", &VoicemailAdapter::voicemailSourceDidStart,
                  std::move(source), user);
}

// The label and the method pointer are separate arguments that nothing checks against each other;
// when adding or renaming a callback, change both, or the label will name a different method from
// the one that runs.
void VoicemailSourceObserver::voicemailSourceStartDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                          const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceStartDidFail",
                  &VoicemailAdapter::voicemailSourceStartDidFail, std::move(source), error);
}

void VoicemailSourceObserver::voicemailSourceDidStop(std::shared_ptr<zyn::VoicemailSource> source) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidStop", &VoicemailAdapter::voicemailSourceDidStop,
                  std::move(source));
}

void VoicemailSourceObserver::voicemailSourceStopDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                         const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceStopDidFail",
                  &VoicemailAdapter::voicemailSourceStopDidFail, std::move(source), error);
}

// The report carries only the source, not which voicemails were removed, so the adapter has to
// find that out by other means.
void VoicemailSourceObserver::voicemailSourceDidExpungeDeletedVoicemails(std::shared_ptr<zyn::VoicemailSource> source) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidExpungeDeletedVoicemails",
                  &VoicemailAdapter::voicemailSourceDidExpungeDeletedVoicemails, std::move(source));
}

void VoicemailSourceObserver::voicemailSourceDidSendVoicemail(std::shared_ptr<zyn::VoicemailSource> source,
                                                              const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidSendVoicemail",
                  &VoicemailAdapter::voicemailSourceDidSendVoicemail, std::move(source), compose);
}

// The error comes before the compose, as in the interface. The compose is passed along so that the
// adapter can tell which outgoing message failed.
void VoicemailSourceObserver::voicemailSourceSendVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                  const zyn::ErrorPtr& error,
                                                                  const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceSendVoicemailDidFail",
                  &VoicemailAdapter::voicemailSourceSendVoicemailDidFail, std::move(source), error, compose);
}

void VoicemailSourceObserver::voicemailSourceDidForwardVoicemail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                 const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidForwardVoicemail",
                  &VoicemailAdapter::voicemailSourceDidForwardVoicemail, std::move(source), compose);
}

// Forwarding has its own adapter methods, apart from those for sending; with the same argument
// types in both, only the method chosen here tells the two outcomes apart.
void VoicemailSourceObserver::voicemailSourceForwardVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                     const zyn::ErrorPtr& error,
                                                                     const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceForwardVoicemailDidFail",
                  &VoicemailAdapter::voicemailSourceForwardVoicemailDidFail, std::move(source), error, compose);
}

// Goes to a method of its own rather than to the failed start or failed stop, though all three
// carry a source and an error.
void VoicemailSourceObserver::voicemailSourceDidBecomeInvalid(std::shared_ptr<zyn::VoicemailSource> source,
                                                              const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidBecomeInvalid",
                  &VoicemailAdapter::voicemailSourceDidBecomeInvalid, std::move(source), error);
}

void VoicemailSourceObserver::voicemailSourceDidFinishFetchingVoicemails(std::shared_ptr<zyn::VoicemailSource> source) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidFinishFetchingVoicemails",
                  &VoicemailAdapter::voicemailSourceDidFinishFetchingVoicemails, std::move(source));
}

// Has the same argument types as the other source-and-error reports, so the compiler would accept
// one of their method pointers here by mistake.
void VoicemailSourceObserver::voicemailSourceFinishFetchingVoicemailsDidFail(
    std::shared_ptr<zyn::VoicemailSource> source, const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceFinishFetchingVoicemailsDidFail",
                  &VoicemailAdapter::voicemailSourceFinishFetchingVoicemailsDidFail, std::move(source), error);
}

void VoicemailSourceObserver::voicemailSourceDidStartNotification(std::shared_ptr<zyn::VoicemailSource> source) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceDidStartNotification",
                  &VoicemailAdapter::voicemailSourceDidStartNotification, std::move(source));
}

void VoicemailSourceObserver::voicemailSourceStartNotificationDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                      const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailSourceStartNotificationDidFail",
                  &VoicemailAdapter::voicemailSourceStartNotificationDidFail, std::move(source), error);
}

}  // namespace ZynUnified
