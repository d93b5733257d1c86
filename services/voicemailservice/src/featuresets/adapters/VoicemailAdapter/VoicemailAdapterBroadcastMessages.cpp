/*
 * Keeps a model of the broadcast messages in two containers, a set of the model objects and an
 * index by object id, which change together under m_broadcastMessagesLock. A report of added or
 * removed messages changes both under the write lock, brings the service's list and count level
 * through updateService before unlocking, and only then fires the change to the client. The
 * reports on audio fetching leave the containers alone: they look the message up under the read
 * lock, set its attachments state and fire it.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/observers/BroadcastMessageObserverFromZyn.h"
#include "logging/Log.h"
#include "services/VoicemailServiceBaseImpl.h"
#include "services/impl/BroadcastMessageImpl.h"

// The broadcast model: the server's broadcast messages as the client sees them, with the service's count and list
// kept in step with it. Every member runs on the services dispatcher.
namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

using BroadcastMessageList = std::shared_ptr<std::vector<std::shared_ptr<BroadcastMessage>>>;

// Also stands for the side of a change that has nothing in it: fireBroadcastMessages gets an empty
// list there, not a null pointer.
BroadcastMessageList newList() {
    return std::make_shared<std::vector<std::shared_ptr<BroadcastMessage>>>();
}

// Null gives an empty id, so the reports can log before the lookup has sorted out a null message.
std::string objectId(const zyn::BroadcastMessagePtr& message) {
    return message ? message->getObjectId() : std::string();
}

// Sets the service's count and list to the model's, under the model's write lock; the caller fires them after the
// unlock. Empty, with a warning, without a service of the storage class.
std::shared_ptr<VoicemailServiceBaseImpl> updateService(const std::shared_ptr<UnifiedFactory>& factory,
                                                        const std::set<std::shared_ptr<BroadcastMessageImpl>>& model,
                                                        bool modelChanged, const char* unchangedWarning,
                                                        bool& countChanged) {
    // Cleared before the first early return, so a caller that gets no service also reads false.
    countChanged = false;
    const auto service = factory ? factory->getService<VoicemailService>() : nullptr;
    if (!service) {
        ZYN_LOG_WARNING(logger, "Voicemail service object does not exist.");
        return nullptr;
    }
    // The setters and the fire calls used here are reached through the implementation class, while
    // the factory is asked for the interface, hence the cast and its own warning.
    const auto storage = std::dynamic_pointer_cast<VoicemailServiceBaseImpl>(service);
    if (!storage) {
        ZYN_LOG_WARNING(logger, "Voicemail service implementation object does not exist.");
        return nullptr;
    }
    // The client reads the list while it hears of the count, so the list is replaced first. It is a new list each
    // time, so that one the client holds never changes under it.
    const auto size = static_cast<unsigned int>(model.size());
    // The size is compared as well because the model may have changed while there was no service:
    // with three messages in the model and an empty service list, even a report that adds nothing
    // new replaces the list.
    if (modelChanged || storage->getBroadcastMessages()->size() != size) {
        auto list = newList();
        // The set orders its shared pointers by address, so the list does not follow the order in
        // which the messages arrived.
        list->assign(model.begin(), model.end());
        storage->setBroadcastMessages(list);
    }
    // An unchanged count is reported by a warning and not fired. If the model grows from 2 to 3
    // while the service still says 2, the count becomes 3 and countChanged is set; a report of
    // known messages only ends in the warning.
    if (storage->getBroadcastMessagesCount() == size) {
        ZYN_LOG_WARNING(logger, unchangedWarning);
    } else {
        storage->setBroadcastMessagesCount(size);
        countChanged = true;
    }
    return storage;
}

}  // namespace

// Takes no lock itself: the caller must hold m_broadcastMessagesLock, for reading or writing. A
// null message and an unknown id both give null.
std::shared_ptr<BroadcastMessageImpl> VoicemailAdapter::findBroadcastMessage(
    const zyn::BroadcastMessagePtr& message) const {
    if (!message) return nullptr;
    const auto found = m_broadcastMessageIndex.find(message->getObjectId());
    return found == m_broadcastMessageIndex.end() ? nullptr : found->second;
}

// For callers that do not hold the lock yet; the add and remove reports, which hold it for
// writing, call findBroadcastMessage directly. The returned shared pointer keeps the object alive
// after the unlock, even if a removal follows.
std::shared_ptr<BroadcastMessageImpl> VoicemailAdapter::lookUpBroadcastMessage(
    const zyn::BroadcastMessagePtr& message) {
    zyn::ReadLock lock(&m_broadcastMessagesLock);
    return findBroadcastMessage(message);
}

void VoicemailAdapter::voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> /*manager*/,
                                                               zyn::BroadcastMessageSet messages) {
    ZYN_LOG_DEBUG(logger, "Voicemail manager did add broadcast messages - size: " << messages.size());
    auto added = newList();
    std::shared_ptr<VoicemailServiceBaseImpl> service;
    bool countChanged = false;
    {
        zyn::WriteLock lock(&m_broadcastMessagesLock);
        for (const auto& component : messages) {
            // The index is filled inside this loop, so a second component with the same object id
            // in one report is skipped just like one known from an earlier report.
            if (!component || findBroadcastMessage(component)) continue;
            // Observed before the model object reads whether the store holds the audio, so that no audio report
            // after that is missed.
            component->addObserver(m_broadcastMessageObserver);
            const auto message = std::make_shared<BroadcastMessageImpl>(m_unifiedFactory, component);
            // The set feeds the service's list and count, the index feeds the lookups; a message
            // in only one of them would be shown but never found, or found but never shown.
            m_broadcastMessages.insert(message);
            m_broadcastMessageIndex.emplace(component->getObjectId(), message);
            added->push_back(message);
        }
        service = updateService(m_unifiedFactory, m_broadcastMessages, !added->empty(),
                                "Broadcast messages count not changed after adding "
                                "broadcast messages",
                                countChanged);
    }
    // The model keeps the new messages even when there is no service to tell.
    if (!service) return;
    // The two notifications are independent. If the service's count already equals the new size,
    // only the list change is fired; if the report held known messages only but the count was
    // behind, only the count is fired.
    if (countChanged) service->fireBroadcastMessagesCount();
    if (!added->empty()) service->fireBroadcastMessages(added, newList());
}

void VoicemailAdapter::voicemailManagerDidRemoveBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> /*manager*/,
                                                                  zyn::BroadcastMessageSet messages) {
    ZYN_LOG_DEBUG(logger, "Voicemail manager did remove broadcast messages - size: " << messages.size());
    auto removed = newList();
    std::shared_ptr<VoicemailServiceBaseImpl> service;
    bool countChanged = false;
    {
        zyn::WriteLock lock(&m_broadcastMessagesLock);
        for (const auto& component : messages) {
            const auto message = findBroadcastMessage(component);
            if (!message) continue;
            // The observer is taken off the component that the model object holds, not off the
            // reported one, which may be a different object with the same id.
            if (const auto held = message->getZynBroadcastMessage()) held->removeObserver(m_broadcastMessageObserver);
            // The local shared pointer keeps the model object alive through both erasures, so it
            // can still be handed to the client as removed.
            m_broadcastMessageIndex.erase(component->getObjectId());
            m_broadcastMessages.erase(message);
            removed->push_back(message);
        }
        ZYN_LOG_DEBUG(logger, "Ready to notify voicemail purged");
        service = updateService(m_unifiedFactory, m_broadcastMessages, !removed->empty(),
                                "Broadcast message count not changed after removing "
                                "broadcast messages!.",
                                countChanged);
    }
    if (!service) return;
    if (countChanged) service->fireBroadcastMessagesCount();
    if (!removed->empty()) service->fireBroadcastMessages(newList(), removed);
}

void VoicemailAdapter::broadcastMessageWillFetchAudioAttachments(zyn::BroadcastMessagePtr message) {
    ZYN_LOG_DEBUG(logger, "Will fetch audio attachments for broadcast messsage " << objectId(message));
    const auto held = lookUpBroadcastMessage(message);
    if (!held) {
        ZYN_LOG_WARNING(logger, "Message does not exist.");
        return;
    }
    // The state is set first because the fire call takes no argument.
    held->setAttachmentsState(AttachmentsStateEnum::Fetching);
    held->fireAttachmentsState();
}

// The attachments passed in are only counted for the log; unlike the on-demand audio of a secure
// voicemail, they are not handed to the client from here.
void VoicemailAdapter::broadcastMessageDidFetchAudioAttachments(
    zyn::BroadcastMessagePtr message, std::vector<std::shared_ptr<zyn::VoicemailAttachment>> attachments) {
    ZYN_LOG_DEBUG(logger, "Did fetch audio attachments for broadcast message "
                              << objectId(message) << ", number of attachments: " << attachments.size());
    const auto held = lookUpBroadcastMessage(message);
    if (!held) {
        ZYN_LOG_WARNING(logger,
                        "Qor broadcast message object with unique identifier " << objectId(message) << " not found!");
        return;
    }
    // The client reads the audio from the store through the message's attachments.
    held->setAttachmentsState(AttachmentsStateEnum::Fetched);
    held->fireAttachmentsState();
}

void VoicemailAdapter::broadcastMessageFetchAudioAttachmentsDidFail(zyn::BroadcastMessagePtr message,
                                                                    const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "Fetching audio attachments for broadcast message " << objectId(message) << " failed");
    const auto held = lookUpBroadcastMessage(message);
    if (!held) {
        ZYN_LOG_WARNING(logger,
                        "Qor broadcast message object with unique identifier " << objectId(message) << " not found!");
        return;
    }
    // Only a failed write to the store counts as FetchFailed. Any other error, and a null one,
    // puts the state back to Undefined.
    if (isStoreFailure(error)) {
        ZYN_LOG_WARNING(logger, "Failure in storing attachment to storage.");
        held->setAttachmentsState(AttachmentsStateEnum::FetchFailed);
    } else {
        held->setAttachmentsState(AttachmentsStateEnum::Undefined);
    }
    held->fireAttachmentsState();
}

void VoicemailAdapter::broadcastMessageMarkedAsHeardDidFail(zyn::BroadcastMessagePtr /*message*/,
                                                            const zyn::ErrorPtr& /*error*/) {}

}  // namespace ZynUnified
