/*
 * Carries a broadcast message's reports from the thread that raises them over to the adapter. Each
 * callback writes a debug line and calls postToAdapter, which locks the weak adapter reference and
 * queues a call of the adapter member with the same name. The callbacks neither look into the
 * message nor wait for the adapter. A report that comes after the adapter has gone or begun to
 * stop ends with its debug line.
 */
#include "featuresets/adapters/VoicemailAdapter/observers/BroadcastMessageObserverFromZyn.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"
#include "logging/Log.h"

// The audio reports of the model's component broadcast messages, and a failed mark as heard, become tasks on the
// services dispatcher; the successful mark keeps the interface's empty body.
namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

}  // namespace

// The reference is const after construction, so callbacks on different threads can lock it without
// a mutex here.
BroadcastMessageObserverFromZyn::BroadcastMessageObserverFromZyn(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

BroadcastMessageObserverFromZyn::~BroadcastMessageObserverFromZyn() = default;

void BroadcastMessageObserverFromZyn::broadcastMessageWillFetchAudioAttachments(
    std::shared_ptr<zyn::BroadcastMessage> message) {
    ZYN_LOG_DEBUG(logger, "broadcastMessageWillFetchAudioAttachments. Entering");
    postToAdapter(adapter_, "VoicemailAdapter::broadcastMessageWillFetchAudioAttachments",
                  &VoicemailAdapter::broadcastMessageWillFetchAudioAttachments, std::move(message));
}

void BroadcastMessageObserverFromZyn::broadcastMessageDidFetchAudioAttachments(
    std::shared_ptr<zyn::BroadcastMessage> message, std::vector<zyn::VoicemailAttachmentPtr> attachments) {
    ZYN_LOG_DEBUG(logger, "broadcastMessageDidFetchAudioAttachments. Entering.");
    // The vector arrives by value and is moved into the task, so a long list is not copied again.
    // An empty one is posted like any other.
    postToAdapter(adapter_, "VoicemailAdapter::broadcastMessageDidFetchAudioAttachments",
                  &VoicemailAdapter::broadcastMessageDidFetchAudioAttachments, std::move(message),
                  std::move(attachments));
}

void BroadcastMessageObserverFromZyn::broadcastMessageFetchAudioAttachmentsDidFail(
    std::shared_ptr<zyn::BroadcastMessage> message, const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "broadcastMessageFetchAudioAttachmentsDidFail. Entering.");
    // The error comes by const reference, so the task stores its own copy of the ErrorPtr: the
    // caller's may be gone when the task runs.
    postToAdapter(adapter_, "VoicemailAdapter::broadcastMessageFetchAudioAttachmentsDidFail",
                  &VoicemailAdapter::broadcastMessageFetchAudioAttachmentsDidFail, std::move(message), error);
}

void BroadcastMessageObserverFromZyn::broadcastMessageMarkedAsHeardDidFail(
    std::shared_ptr<zyn::BroadcastMessage> message, const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "broadcastMessageMarkedAsHeardDidFail. Entering.");
    postToAdapter(adapter_, "VoicemailAdapter::broadcastMessageMarkedAsHeardDidFail",
                  &VoicemailAdapter::broadcastMessageMarkedAsHeardDidFail, std::move(message), error);
}

}  // namespace ZynUnified
