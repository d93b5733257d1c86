#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceMerge.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/VoicemailManager.h"
#include "VoicemailUtils/ComponentLog.h"

// A message's state on the server: read, deleted, urgent, heard, and the emptying of the deleted folder. Nothing
// changes locally before the server has accepted; a refusal changes nothing and reaches the failure callback.
namespace zyn {

namespace {

// A change of the voicemail from before its request is sent until it is applied or refused: no listing merged
// meanwhile takes it back, nor removes the voicemail (undeleted while the deleted folder is listed, say).
class ChangeOnItsWay {
public:
    ChangeOnItsWay(KuvoVMRESTVoicemail& voicemail, VoicemailAspect aspect) : voicemail_(voicemail), aspect_(aspect) {
        voicemail_.beginChangeOnItsWay(aspect_);
    }
    ~ChangeOnItsWay() { voicemail_.endChangeOnItsWay(aspect_); }
    ChangeOnItsWay(const ChangeOnItsWay&) = delete;
    ChangeOnItsWay& operator=(const ChangeOnItsWay&) = delete;

private:
    KuvoVMRESTVoicemail& voicemail_;
    const VoicemailAspect aspect_;
};

// One change of a voicemail on the server; false after the failure is logged and reported.
template <typename Request>
bool acceptedByServer(KuvoVMRESTVoicemailSource& source, KuvoVMRESTVoicemail& voicemail, Request request, bool value,
                      const char* worker = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
    ErrorPtr error;
    std::invoke(request, *source.getSession(), voicemail.getUniqueIdentifier(), value, error);
    if (!error) return true;
    source.logFailure(error, worker, file, line);
    voicemail.notifyVoicemailChangeDidFail(error);
    return false;
}

// The server answered a change after this source had signed out: the message is no longer this source's to show, and
// a sign-in made since may have read the mailbox before the server took the change in, and missed its announcement.
// Each source of the manager other than this one reads the mailbox again. One without its store yet is still
// signing in, and reads the mailbox in its own first refresh, after the change; asked now it would find no store and
// give itself up. Runs on the pool worker of the change.
void refreshOtherSourcesAfterLateChange(KuvoVMRESTVoicemailSource& late) {
    if (late.isStarted()) return;
    for (const auto& source : VoicemailManager::getInstance()->getVoicemailSources())
        if (source.get() != &late && source->getStorage()) source->reloadVoicemails();
}

}  // namespace

// Once the server has accepted a change, it is applied under the merge lock and stamped, so that it and the merges
// and events of the same voicemail come one after the other, and no listing that began before it takes it back.

void KuvoVMRESTVoicemailSource::setRead(bool read, KuvoVMRESTVoicemailPtr voicemail) {
    const ChangeOnItsWay onItsWay(*voicemail, VoicemailAspect::Read);
    if (!acceptedByServer(*this, *voicemail, &VMRESTSession::readVoicemail, read)) return;
    VM_LOG_DEBUG(this << "::Success setting voicemail as read.");
    refreshOtherSourcesAfterLateChange(*this);
    ScopedLock lock(&voicemailMergeLock());
    stampChange(*voicemail, {VoicemailAspect::Read});
    if (voicemail->getMessage()) {
        voicemail->changeMessage([&](VMRESTMessage& message) { message.setRead(read); });
        writeVoicemailToStorage(voicemail);
    }
    // A voicemail that already showed the state is not told again.
    voicemail->setRead(read);
}

void KuvoVMRESTVoicemailSource::setDeleted(bool deleted, KuvoVMRESTVoicemailPtr voicemail) {
    const ChangeOnItsWay onItsWay(*voicemail, VoicemailAspect::Place);
    if (!acceptedByServer(*this, *voicemail, &VMRESTSession::deleteVoicemail, deleted)) return;
    VM_LOG_DEBUG(this << "::Success setting voicemail as deleted.");
    refreshOtherSourcesAfterLateChange(*this);
    ScopedLock lock(&voicemailMergeLock());
    stampChange(*voicemail, {VoicemailAspect::Place});
    voicemail->setDeleted(deleted);
}

void KuvoVMRESTVoicemailSource::setUrgent(bool urgent, KuvoVMRESTVoicemailPtr voicemail) {
    const ChangeOnItsWay onItsWay(*voicemail, VoicemailAspect::Priority);
    if (!acceptedByServer(*this, *voicemail, &VMRESTSession::urgentVoicemail, urgent)) return;
    VM_LOG_DEBUG(this << "::Success setting voicemail as urgent.");
    refreshOtherSourcesAfterLateChange(*this);
    ScopedLock lock(&voicemailMergeLock());
    stampChange(*voicemail, {VoicemailAspect::Priority});
    voicemail->setUrgent(urgent);
}

void KuvoVMRESTVoicemailSource::setHeard(BroadcastMessagePtr message) {
    const auto impl = std::dynamic_pointer_cast<BroadcastMessageImpl>(message);
    ErrorPtr error;
    session_.get()->markBroadcastMessageAsHeard(message->getObjectId(), error);
    if (error) {
        logFailure(error);
        if (impl) impl->notifyMarkedAsHeardDidFail(error);
        return;
    }
    VM_LOG_DEBUG(this << "::Success setting broadcast message as heard.");
    if (impl) impl->notifyDidMarkAsHeard();
    // The server lists the messages that are still to be heard.
    fetchBroadcastMessages();
}

void KuvoVMRESTVoicemailSource::expunge() {
    VM_LOG_DEBUG(this << "::Expunge All deleted messages");
    ErrorPtr error;
    session_.get()->expungeMessages(error);
    if (error) {
        logFailure(error);
        notifyVoicemailSourceExpungeDeletedVoicemailsDidFail(error);
        return;
    }
    refreshOtherSourcesAfterLateChange(*this);
    // A newer server reports the removals through its events and the next full refresh.
    if (newerServer_) return;
    VM_LOG_DEBUG(this << "::Expunge succeeded :: Calling fetchDeletedMessages to expunged remove voicemails");
    fetchDeletedMessages();
    VM_LOG_DEBUG(this << "::Expunge succeeded :: notifyVoicemailSourceDidExpungeDeletedVoicemails");
    notifyVoicemailSourceDidExpungeDeletedVoicemails();
}

}  // namespace zyn
