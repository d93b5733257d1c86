/*
 * Relays the events of single voicemails to the adapter. A change is one report; an audio fetch is
 * announced by one report and its result, attachments or an error, comes in another, each as a
 * task of its own. Nothing is filtered or merged here, so two changes in a row give two tasks.
 */
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailObserverFromZyn.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"
#include "logging/Log.h"

// The changes and audio reports of the model's component voicemails become tasks on the services dispatcher; a
// failed change and the attachment-address reports keep the interface's empty bodies.
namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

}  // namespace

VoicemailObserverFromZyn::VoicemailObserverFromZyn(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

VoicemailObserverFromZyn::~VoicemailObserverFromZyn() = default;

void VoicemailObserverFromZyn::voicemailDidChange(std::shared_ptr<zyn::Voicemail> voicemail) {
    ZYN_LOG_DEBUG(logger, "");
    // The report does not say what changed. The task gets the voicemail itself and sees its state
    // at the time it runs, which may already include a later change.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailDidChange", &VoicemailAdapter::voicemailDidChange,
                  std::move(voicemail));
}

void VoicemailObserverFromZyn::voicemailWillFetchAudioAttachments(std::shared_ptr<zyn::Voicemail> voicemail) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailWillFetchAudioAttachments",
                  &VoicemailAdapter::voicemailWillFetchAudioAttachments, std::move(voicemail));
}

void VoicemailObserverFromZyn::voicemailDidFetchAudioAttachments(std::shared_ptr<zyn::Voicemail> voicemail,
                                                                 std::vector<zyn::VoicemailAttachmentPtr> attachments) {
    ZYN_LOG_DEBUG(logger, "");
    // Both parameters are this call's own values, so they are moved into the task and the caller's
    // objects stay untouched.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailDidFetchAudioAttachments",
                  &VoicemailAdapter::voicemailDidFetchAudioAttachments, std::move(voicemail), std::move(attachments));
}

void VoicemailObserverFromZyn::voicemailFetchAudioAttachmentsDidFail(std::shared_ptr<zyn::Voicemail> voicemail,
                                                                     const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    // The error reference is good only for this call, so the task takes a copy of the ErrorPtr.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailFetchAudioAttachmentsDidFail",
                  &VoicemailAdapter::voicemailFetchAudioAttachmentsDidFail, std::move(voicemail), error);
}

}  // namespace ZynUnified
