#include <functional>
#include <type_traits>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "VMREST/VMRESTErrors.h"
#include "VoicemailUtils/ComponentLog.h"

// The mailbox owner's recorded name, greetings and mailbox information, and the sending and forwarding of voice
// messages. Each worker makes one request and turns its outcome into one callback; none touches the store.
namespace zyn {

namespace {

using Failure = void (VoicemailSource::*)(const ErrorPtr&);

// One request of the session with `arguments`, then the success callback, with what the request returned, or the
// failure callback with its error.
template <typename Request, typename Success, typename... Arguments>
void ask(KuvoVMRESTVoicemailSource& source, Request request, Success success, Failure failure,
         const Arguments&... arguments) {
    VMRESTSession& session = *source.getSession();
    ErrorPtr error;
    if constexpr (std::is_void_v<std::invoke_result_t<Request, VMRESTSession&, const Arguments&..., ErrorPtr&>>) {
        std::invoke(request, session, arguments..., error);
        if (!error) return std::invoke(success, source);
    } else {
        const auto result = std::invoke(request, session, arguments..., error);
        if (!error) return std::invoke(success, source, result);
    }
    std::invoke(failure, source, error);
}

using S = VMRESTSession;
using V = VoicemailSource;

std::size_t recipientCount(const VoicemailCompose& composition) {
    return composition.getTo().size() + composition.getCc().size() + composition.getBcc().size();
}

ErrorPtr noRecipient() {
    return makeVMRESTError(VMRESTErrorCode::RecipientNotFound, "recipient address information not found");
}

}  // namespace

void KuvoVMRESTVoicemailSource::handleGetVoiceName() {
    ask(*this, &S::getRecordedName, &V::notifyVoicemailSourceDidFetchRecordedName,
        &V::notifyVoicemailSourceFetchRecordedNameDidFail);
}

void KuvoVMRESTVoicemailSource::handleSetVoiceName(const std::string& wavPath) {
    ask(*this, &S::setRecordedName, &V::notifyVoicemailSourceDidSetRecordedName,
        &V::notifyVoicemailSourceSetRecordedNameDidFail, wavPath);
}

void KuvoVMRESTVoicemailSource::handleGetStandardGreeting() {
    ask(*this, &S::getStandardGreeting, &V::notifyVoicemailSourceDidFetchStandardGreeting,
        &V::notifyVoicemailSourceFetchStandardGreetingDidFail);
}

void KuvoVMRESTVoicemailSource::handleSetStandardGreeting(const std::string& wavPath) {
    ask(*this, &S::setStandardGreeting, &V::notifyVoicemailSourceDidSetStandardGreeting,
        &V::notifyVoicemailSourceSetStandardGreetingDidFail, wavPath);
}

void KuvoVMRESTVoicemailSource::handleGetAlternateGreeting() {
    ask(*this, &S::getAlternateGreeting, &V::notifyVoicemailSourceDidFetchAlternateGreeting,
        &V::notifyVoicemailSourceFetchAlternateGreetingDidFail);
}

void KuvoVMRESTVoicemailSource::handleSetAlternateGreeting(const std::string& wavPath) {
    ask(*this, &S::setAlternateGreeting, &V::notifyVoicemailSourceDidSetAlternateGreeting,
        &V::notifyVoicemailSourceSetAlternateGreetingDidFail, wavPath);
}

void KuvoVMRESTVoicemailSource::handleEnableAlternateGreeting(VoicemailDatePtr expiry) {
    ask(*this, &S::enableAlternateGreeting, &V::notifyVoicemailSourceDidEnableAlternateGreeting,
        &V::notifyVoicemailSourceEnableAlternateGreetingDidFail, expiry);
}

void KuvoVMRESTVoicemailSource::handleDisableAlternateGreeting() {
    ask(*this, &S::disableAlternateGreeting, &V::notifyVoicemailSourceDidDisableAlternateGreeting,
        &V::notifyVoicemailSourceDisableAlternateGreetingDidFail);
}

void KuvoVMRESTVoicemailSource::handleGetIsAlternateGreetingEnabled() {
    ask(*this, &S::getIsAlternateGreetingEnabled, &V::notifyVoicemailSourceDidFetchIsAlternateGreetingEnabled,
        &V::notifyVoicemailSourceFetchIsAlternateGreetingEnabledDidFail);
}

void KuvoVMRESTVoicemailSource::handleGetMailboxInfo() {
    ask(*this, &S::getMailboxInfo, &V::notifyVoicemailSourceDidFetchMailboxInfo,
        &V::notifyVoicemailSourceFetchMailboxInfoDidFail);
}

// ---- send and forward ----

void KuvoVMRESTVoicemailSource::sendMessage(VoicemailComposePtr composition) {
    if (recipientCount(*composition) == 0) {
        notifyVoicemailSourceSendVoicemailDidFail(noRecipient(), composition);
        return;
    }
    const VoicemailComposeAttachmentPtr attachment = composition->getAttachment();
    if (!attachment) {
        notifyVoicemailSourceSendVoicemailDidFail(
            makeVMRESTError(VMRESTErrorCode::AudioMissing, "attachment not found"), composition);
        return;
    }
    VM_LOG_DEBUG(this << "::Sending voicemail... ");
    ErrorPtr error;
    session_.get()->sendVoicemail(composition->getSubject(), composition->getPriority(), composition->getExclusive(),
                                  composition->getSecure(), composition->getReadReceipt(), attachment->getFilePath(),
                                  attachment->getData(), attachment->getIsFile(), composition->getTo(),
                                  composition->getCc(), composition->getBcc(), error);
    if (error) {
        VM_LOG_ERROR(this << "::Sending voicemail Failed - notifying observers.");
        notifyVoicemailSourceSendVoicemailDidFail(error, composition);
        return;
    }
    VM_LOG_DEBUG(this << "::Sending voicemail Succeeded - notifying observers.");
    notifyVoicemailSourceDidSendVoicemail(composition);
    if (usingSentbox_) fetchSentMessagesOnDemand();
}

void KuvoVMRESTVoicemailSource::forwardMessage(VoicemailComposePtr composition, VoicemailPtr voicemail) {
    if (recipientCount(*composition) == 0) {
        notifyVoicemailSourceForwardVoicemailDidFail(noRecipient(), composition);
        return;
    }
    if (!voicemail) {
        notifyVoicemailSourceForwardVoicemailDidFail(
            makeVMRESTError(VMRESTErrorCode::General, "No voicemail to forward."), composition);
        return;
    }
    VM_LOG_DEBUG(this << "::forwarding voicemail... ");
    // Forwarding needs no audio of its own.
    const VoicemailComposeAttachmentPtr attachment = composition->getAttachment();
    const bool isFile = attachment && attachment->getIsFile();
    const DataPtr data = attachment ? attachment->getData() : nullptr;
    const std::string filePath = attachment ? attachment->getFilePath() : std::string();
    ErrorPtr error;
    session_.get()->forwardVoicemail(voicemail->getUniqueIdentifier(), composition->getSubject(),
                                     composition->getPriority(), composition->getExclusive(), composition->getSecure(),
                                     composition->getReadReceipt(), filePath, data, isFile, composition->getTo(),
                                     composition->getCc(), composition->getBcc(), error);
    if (error) {
        VM_LOG_ERROR(this << "::forward voicemail Failed - notifying observers.");
        notifyVoicemailSourceForwardVoicemailDidFail(error, composition);
        return;
    }
    VM_LOG_DEBUG(this << "::forward voicemail Succeeded - notifying observers.");
    notifyVoicemailSourceDidForwardVoicemail(composition);
    if (usingSentbox_) fetchSentMessagesOnDemand();
}

}  // namespace zyn
