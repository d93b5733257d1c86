#include "Voicemail/Voicemail.h"

#include "runtime/StringUtils.h"

namespace zyn {

std::string Voicemail::getFromSmtpUserPart() const {
    const std::string address = getFromSmtpAddress();
    const auto at = address.find('@');
    return at == std::string::npos ? std::string() : address.substr(0, at);
}

bool Voicemail::isFromAddressBrevanSystemID() const {
    return toLower(getFromSmtpUserPart()).find("brevan") != std::string::npos;
}

void Voicemail::notifyVoicemailDidChange() {
    notifyObservers(&VoicemailObserver::voicemailDidChange);
}

void Voicemail::notifyVoicemailChangeDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailObserver::voicemailChangeDidFail, error);
}

void Voicemail::notifyVoicemailReservedNotification3() {
    notifyObservers(&VoicemailObserver::voicemailReservedNotification3);
}

void Voicemail::notifyVoicemailWillFetchAudioAttachments() {
    notifyObservers(&VoicemailObserver::voicemailWillFetchAudioAttachments);
}

void Voicemail::notifyVoicemailDidFetchAudioAttachments(std::vector<VoicemailAttachmentPtr> attachments) {
    notifyObservers(&VoicemailObserver::voicemailDidFetchAudioAttachments, attachments);
}

void Voicemail::notifyVoicemailFetchAudioAttachmentsDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailObserver::voicemailFetchAudioAttachmentsDidFail, error);
}

void Voicemail::notifyVoicemailDidFetchAttachmentURI(std::vector<VoicemailAttachmentURIPtr> uris) {
    notifyObservers(&VoicemailObserver::voicemailDidFetchAttachmentURI, uris);
}

void Voicemail::notifyVoicemailFetchAttachmentURIDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailObserver::voicemailFetchAttachmentURIDidFail, error);
}

void Voicemail::addObserver(std::shared_ptr<VoicemailObserver> observer) {
    observers_.add(observer);
}

void Voicemail::removeObserver(std::shared_ptr<VoicemailObserver> observer) {
    observers_.remove(observer);
}

void Voicemail::setSource(std::shared_ptr<VoicemailSource> source) {
    sourceLink_.set(source);
}

std::weak_ptr<VoicemailSource> Voicemail::getSource() const {
    return sourceLink_.get();
}

}  // namespace zyn
