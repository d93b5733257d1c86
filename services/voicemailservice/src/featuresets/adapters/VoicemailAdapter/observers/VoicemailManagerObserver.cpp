/*
 * Passes on what the voicemail manager reports: items added or removed, a changed unread count, a
 * failing source. The callbacks share one pattern and one field, the weak adapter reference: they
 * write a debug line and give postToAdapter a task name, the adapter member to run and the
 * report's arguments. They keep nothing between calls, so they need no order among themselves and
 * no lock.
 */
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailManagerObserver.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"
#include "logging/Log.h"

// Every report of the voicemail manager becomes a task on the services dispatcher. Both broadcast reports go
// under one task name, each to its own member.
namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

}  // namespace

VoicemailManagerObserver::VoicemailManagerObserver(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

VoicemailManagerObserver::~VoicemailManagerObserver() = default;

void VoicemailManagerObserver::voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                zyn::VoicemailSet voicemails) {
    ZYN_LOG_DEBUG(logger, "");
    // The queued task holds the manager and the adapter strongly, so both stay alive until the
    // task is destroyed, even if their other owners let go meanwhile.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailManagerDidAddVoicemails",
                  &VoicemailAdapter::voicemailManagerDidAddVoicemails, std::move(manager), std::move(voicemails));
}

void VoicemailManagerObserver::voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                   zyn::VoicemailSet voicemails) {
    ZYN_LOG_DEBUG(logger, "");
    // The set travels with the task, so the adapter learns what was removed without having to ask
    // the manager, which may have changed again by then.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailManagerDidRemoveVoicemails",
                  &VoicemailAdapter::voicemailManagerDidRemoveVoicemails, std::move(manager), std::move(voicemails));
}

void VoicemailManagerObserver::voicemailManagerUnreadVoicemailCountDidChange(
    std::shared_ptr<zyn::VoicemailManager> manager) {
    ZYN_LOG_DEBUG(logger, "");
    // The report carries the manager but no number. A count read from it in the task is the one at
    // that moment: if it goes from 3 to 4 to 5 before the first task runs, both tasks see 5.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailManagerUnreadVoicemailCountDidChange",
                  &VoicemailAdapter::voicemailManagerUnreadVoicemailCountDidChange, std::move(manager));
}

void VoicemailManagerObserver::voicemailManagerVoicemailSourceFailureCase(
    std::shared_ptr<zyn::VoicemailManager> manager, std::shared_ptr<zyn::VoicemailSource> source,
    const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "");
    // Manager and source are moved into the task, while the error, a const reference, is copied so
    // that it outlasts this call.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailManagerVoicemailSourceFailureCase",
                  &VoicemailAdapter::voicemailManagerVoicemailSourceFailureCase, std::move(manager), std::move(source),
                  error);
}

void VoicemailManagerObserver::voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                       zyn::BroadcastMessageSet messages) {
    ZYN_LOG_DEBUG(logger, "");
    // The member pointer, not the name, decides what runs. Since the removal below uses the same
    // name, the name alone does not tell the two tasks apart.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailManagerDidBroadcastMessages",
                  &VoicemailAdapter::voicemailManagerDidAddBroadcastMessages, std::move(manager), std::move(messages));
}

void VoicemailManagerObserver::voicemailManagerDidRemoveBroadcastMessages(
    std::shared_ptr<zyn::VoicemailManager> manager, zyn::BroadcastMessageSet messages) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::voicemailManagerDidBroadcastMessages",
                  &VoicemailAdapter::voicemailManagerDidRemoveBroadcastMessages, std::move(manager),
                  std::move(messages));
}

}  // namespace ZynUnified
