/*
 * Passes the client's calls on to the voicemail feature set and looks after two lists of its own:
 * the contact search callbacks and the Outgoing messages. featureSet is the common entry to the
 * feature set, and its callers handle a null result. Sending and forwarding first pack their
 * arguments into a compose object. The two lists have separate mutexes: callbacks are copied under
 * theirs and called after it is released, while Outgoing is replaced as a whole under the other.
 */
#include "services/impl/VoicemailServiceImpl.h"

#include <algorithm>

#include "framework/UnifiedFactory.h"
#include "services/impl/VoicemailComposeImpl.h"

namespace ZynUnified {
namespace {

// Each backslash becomes two.
std::string doubleBackslashes(const std::string& subject) {
    std::string doubled;
    doubled.reserve(subject.size());
    for (const char character : subject) {
        doubled += character;
        // The copy is appended right after the original, so a\b (3 characters) becomes a\\b (4).
        // The reserved size covers a subject without backslashes; otherwise the string grows as
        // needed.
        if (character == '\\') doubled += '\\';
    }
    return doubled;
}

}  // namespace

VoicemailServiceImpl::VoicemailServiceImpl(std::shared_ptr<UnifiedFactory> factory)
    : VoicemailServiceBaseImpl(std::move(factory)) {}

VoicemailServiceImpl::~VoicemailServiceImpl() = default;

// Null when there is no factory or the factory has no such feature set. Callers keep the returned
// pointer in a local, which holds the feature set alive for the length of their call.
std::shared_ptr<VoicemailFeatureSet> VoicemailServiceImpl::featureSet() {
    return factory_ ? factory_->getFeatureSet<VoicemailFeatureSet>() : nullptr;
}

VoicemailCapabilityEnum::VoicemailCapability VoicemailServiceImpl::getCapability() {
    const auto features = featureSet();
    return features ? features->getCapability() : VoicemailCapabilityEnum::Undefined;
}

std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>> VoicemailServiceImpl::getVoicemails() {
    const auto features = featureSet();
    // Without a feature set the result is a null pointer, not an empty list, so a caller has to
    // test it before iterating.
    return features ? features->getVoicemails() : nullptr;
}

VoicemailErrorEnum::VoicemailError VoicemailServiceImpl::getRegisterResult() {
    const auto features = featureSet();
    return features ? features->getRegisterResult() : VoicemailErrorEnum::NotRegistered;
}

void VoicemailServiceImpl::purgeDeletedVoicemails() {
    if (const auto features = featureSet()) features->purgeDeletedVoicemails();
}

void VoicemailServiceImpl::fetchDeletedVoicemailsOnDemand() {
    if (const auto features = featureSet()) features->fetchDeletedVoicemailsOnDemand();
}

bool VoicemailServiceImpl::init(std::string reserved, bool autoFetchAudioAttachments) {
    const auto features = featureSet();
    // False can mean either that there is no feature set or that its own init returned false; the
    // caller cannot tell the two apart.
    return features && features->init(std::move(reserved), autoFetchAudioAttachments);
}

void VoicemailServiceImpl::sendVoicemail(bool exclusive, bool secure, bool priority, bool readReceipt,
                                         std::string subject, std::shared_ptr<VoicemailComposeAttachment> attachment,
                                         std::shared_ptr<std::vector<std::string>> to,
                                         std::shared_ptr<std::vector<std::string>> cc,
                                         std::shared_ptr<std::vector<std::string>> bcc, int invokerType) {
    const auto features = featureSet();
    // Tested before the compose object is built. The message is then dropped without any report to
    // the caller, as the method returns nothing.
    if (!features) return;
    // The last argument is the voicemail being forwarded. It is null here because this is a new
    // message; forwardVoicemail fills it in.
    const auto compose = std::make_shared<VoicemailComposeImpl>(factory_, exclusive, secure, priority, readReceipt,
                                                                doubleBackslashes(subject), std::move(attachment),
                                                                std::move(to), std::move(cc), std::move(bcc), nullptr);
    features->sendVoicemail(compose, invokerType);
}

void VoicemailServiceImpl::forwardVoicemail(std::shared_ptr<Voicemail> voicemail, bool exclusive, bool secure,
                                            bool priority, bool readReceipt, std::string subject,
                                            std::shared_ptr<VoicemailComposeAttachment> attachment,
                                            std::shared_ptr<std::vector<std::string>> to,
                                            std::shared_ptr<std::vector<std::string>> cc,
                                            std::shared_ptr<std::vector<std::string>> bcc) {
    const auto features = featureSet();
    if (!features) return;
    // Same packing as in sendVoicemail, with the original voicemail as the last argument. The
    // subject is doubled here as well, so callers must pass it undoubled to both methods.
    const auto compose = std::make_shared<VoicemailComposeImpl>(
        factory_, exclusive, secure, priority, readReceipt, doubleBackslashes(subject), std::move(attachment),
        std::move(to), std::move(cc), std::move(bcc), std::move(voicemail));
    features->forwardVoicemail(compose);
}

std::shared_ptr<VoicemailComposeAttachment> VoicemailServiceImpl::createVoicemailComposeAttachment() {
    return std::make_shared<VoicemailComposeAttachmentImpl>(factory_);
}

void VoicemailServiceImpl::search(std::string term, int maxResults) {
    // Without a feature set the term is dropped, and the registered callbacks are not told.
    if (const auto features = featureSet()) features->search(std::move(term), maxResults);
}

void VoicemailServiceImpl::AddContactSearchCompletionCallback(
    std::shared_ptr<VoicemailContactSearchCompletionCallback> callback) {
    EnsureUpdateAccess(true);
    // Keeping null out of the list lets notifyContactSearchCompleted call each entry without a
    // test.
    if (!callback) return;
    std::lock_guard lock(callbacksMutex_);
    callbacks_.push_back(std::move(callback));
}

void VoicemailServiceImpl::RemoveContactSearchCompletionCallback(
    std::shared_ptr<VoicemailContactSearchCompletionCallback> callback) {
    EnsureUpdateAccess(true);
    std::shared_ptr<VoicemailContactSearchCompletionCallback> removed;  // released after the unlock
    std::lock_guard lock(callbacksMutex_);
    // Matches by pointer identity, not by content. With A, B, A registered, removing A leaves B,
    // A; a callback that was never registered changes nothing.
    const auto found = std::find(callbacks_.begin(), callbacks_.end(), callback);
    if (found == callbacks_.end()) return;
    // Moved out before the erase, so that erase destroys only an empty pointer and the list's
    // reference is not released under the mutex.
    removed = std::move(*found);
    callbacks_.erase(found);
}

void VoicemailServiceImpl::reconnectOnDemand(int signOutFirst) {
    if (const auto features = featureSet()) features->reconnectOnDemand(signOutFirst);
}

bool VoicemailServiceImpl::isReconnectionPending() {
    const auto features = featureSet();
    // A missing feature set reads as "no reconnection pending"; isLockoutActive answers in the
    // same way.
    return features && features->isReconnectionPending();
}

bool VoicemailServiceImpl::isLockoutActive() {
    const auto features = featureSet();
    return features && features->isLockoutActive();
}

void VoicemailServiceImpl::allowVoicemailMessageType(VoicemailMessageTypeEnum::VoicemailMessageType type,
                                                     bool allowed) {
    if (const auto features = featureSet()) features->allowVoicemailMessageType(type, allowed);
}

unsigned int VoicemailServiceImpl::getAudioAttachmentsCount(std::shared_ptr<Voicemail> voicemail) {
    const auto features = featureSet();
    return features ? features->getAudioAttachmentsCount(std::move(voicemail)) : 0;
}

void VoicemailServiceImpl::notifyContactSearchCompleted(ContactList contacts) {
    std::vector<std::shared_ptr<VoicemailContactSearchCompletionCallback>> callbacks;
    {
        std::lock_guard lock(callbacksMutex_);
        // The copy also holds the callbacks alive. One that is removed while the loop below runs
        // is therefore still called this once. Calling under the lock would deadlock as soon as a
        // callback added or removed another, since std::mutex is not recursive.
        callbacks = callbacks_;
    }
    for (const auto& callback : callbacks) callback->onContactSearchCompleted(contacts);
}

void VoicemailServiceImpl::addOutgoing(std::shared_ptr<VoicemailCompose> compose) {
    // Held from reading the list to setting the new one. Otherwise two threads could copy the same
    // list, and the later setOutgoing would lose the other's entry.
    std::lock_guard lock(outgoingMutex_);
    const auto current = getOutgoing();
    // A list that was never set counts as empty, so the first message gives a list of one.
    auto next = current ? std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>(*current)
                        : std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>();
    next->push_back(std::move(compose));
    setOutgoing(std::move(next));
}

bool VoicemailServiceImpl::removeOutgoing(const std::shared_ptr<VoicemailCompose>& compose) {
    std::lock_guard lock(outgoingMutex_);
    const auto current = getOutgoing();
    if (!current) return false;
    const auto found = std::find(current->begin(), current->end(), compose);
    if (found == current->end()) return false;
    // Builds the new list from the parts around the match: removing B from A, B, C copies A, then
    // appends C. The order of the remaining messages is kept, and the old list is not modified.
    auto next = std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>(current->begin(), found);
    next->insert(next->end(), found + 1, current->end());
    setOutgoing(std::move(next));
    return true;
}

}  // namespace ZynUnified
