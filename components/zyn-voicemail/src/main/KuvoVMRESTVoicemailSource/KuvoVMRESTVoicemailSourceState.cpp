#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "VoicemailUtils/ComponentLog.h"

// A message's state on the server: read, deleted, urgent, heard, and the emptying of the deleted folder. Nothing
// changes locally before the server has accepted; a refusal changes nothing and reaches the failure callback.
namespace zyn {

namespace {

// One change of a voicemail on the server; false after the failure is logged and reported.
template <typename Request>
bool acceptedByServer(KuvoVMRESTVoicemailSource& source, KuvoVMRESTVoicemail& voicemail, Request request, bool value) {
    ErrorPtr error;
    std::invoke(request, *source.getSession(), voicemail.getUniqueIdentifier(), value, error);
    if (!error) return true;
    VM_LOG_ERROR(&source << "::Failed  with error:  " << error->getCode() << " : " << error->getDescription());
    voicemail.notifyVoicemailChangeDidFail(error);
    return false;
}

}  // namespace

void KuvoVMRESTVoicemailSource::setRead(bool read, KuvoVMRESTVoicemailPtr voicemail) {
    if (!acceptedByServer(*this, *voicemail, &VMRESTSession::readVoicemail, read)) return;
    VM_LOG_DEBUG(this << "::Success setting voicemail as read.");
    if (const VMRESTMessagePtr message = voicemail->getMessage()) {
        auto changed = std::make_shared<VMRESTMessage>(*message);
        changed->setRead(read);
        voicemail->setMessage(std::move(changed));
        writeVoicemailToStorage(voicemail);
    }
    // A voicemail that already showed the state is not told again.
    voicemail->setRead(read);
}

void KuvoVMRESTVoicemailSource::setDeleted(bool deleted, KuvoVMRESTVoicemailPtr voicemail) {
    if (!acceptedByServer(*this, *voicemail, &VMRESTSession::deleteVoicemail, deleted)) return;
    VM_LOG_DEBUG(this << "::Success setting voicemail as deleted.");
    voicemail->setDeleted(deleted);
}

void KuvoVMRESTVoicemailSource::setUrgent(bool urgent, KuvoVMRESTVoicemailPtr voicemail) {
    if (!acceptedByServer(*this, *voicemail, &VMRESTSession::urgentVoicemail, urgent)) return;
    VM_LOG_DEBUG(this << "::Success setting voicemail as urgent.");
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
    // A newer server reports the removals through its events and the next full refresh.
    if (newerServer_) return;
    VM_LOG_DEBUG(this << "::Expunge succeeded :: Calling fetchDeletedMessages to expunged remove voicemails");
    fetchDeletedMessages();
    VM_LOG_DEBUG(this << "::Expunge succeeded :: notifyVoicemailSourceDidExpungeDeletedVoicemails");
    notifyVoicemailSourceDidExpungeDeletedVoicemails();
}

}  // namespace zyn
