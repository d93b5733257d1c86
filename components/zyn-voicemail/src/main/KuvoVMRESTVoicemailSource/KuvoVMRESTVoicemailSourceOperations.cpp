#include <sstream>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceTasks.h"
#include "VoicemailUtils/ComponentLog.h"

// The source's public operations that only queue their task: each logs its entry, and on a source that is not
// started its refusal, and nothing else.
namespace zyn {

void KuvoVMRESTVoicemailSource::logAs(ZynLogLevel level, const char* function, const char* file, int line,
                                      std::string_view text) {
    const ZynLoggerHandle logger = componentLogger();
    if (!ZynLog_isEnabled(logger, level)) return;
    const std::string qualified = std::string("zyn::KuvoVMRESTVoicemailSource::") + function;
    ZynLog(logger, level, file, line, qualified.c_str(), text);
}

void KuvoVMRESTVoicemailSource::logRefusal(const Refusal& refusal) {
    if (!ZynLog_isEnabled(componentLogger(), ZynLogLevel::Warning)) return;
    std::ostringstream text;
    text << this << refusal.text;
    logAs(ZynLogLevel::Warning, refusal.function, refusal.file, refusal.line, text.view());
}

void KuvoVMRESTVoicemailSource::reloadVoicemails() {
    VM_LOG_DEBUG(this << "::reloadVoicemails");
    queueWhenStarted<KuvoVMRESTFetchAllMessagesHandler>({"::reloadVoicemails failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::fetchDeletedMessagesOnDemand() {
    VM_LOG_DEBUG(this << ":fetchDeletedMessagesOnDemand");
    queueWhenStarted<KuvoVMRESTFetchDeletedMessagesOnDemandHandler>({":fetchDeletedMessagesOnDemand"});
}

void KuvoVMRESTVoicemailSource::fetchSentMessagesOnDemand() {
    VM_LOG_DEBUG(this << ":fetchSentMessagesOnDemand");
    // Signed in, but the connect has not yet made the store: its first load, which lists the sent folder, reads
    // the server after this point and so holds what was just sent. A listing now would find no store and end the
    // source.
    if (isStarted() && !getStorage()) {
        VM_LOG_DEBUG(this << ":fetchSentMessagesOnDemand left to the first load, which has not made the store yet");
        return;
    }
    queueWhenStarted<KuvoVMRESTFetchSentMessagesOnDemandHandler>({":fetchSentMessagesOnDemand"});
}

void KuvoVMRESTVoicemailSource::expungeDeletedVoicemails() {
    VM_LOG_DEBUG(this << "::expungeDeletedVoicemails");
    queueWhenStarted<KuvoVMRESTExpungeHandler>({"::expungeDeletedVoicemails failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::updateVoicemailInStorage(VoicemailPtr voicemail) {
    // A voicemail that is not stored, such as a new one being filled before it is added, has no row to change:
    // adding it writes its whole row.
    const VoicemailStoragePtr storage = getStorage();
    if (!voicemail || !storage || !storage->isVoicemailInStorage(voicemail) ||
        storage->getStoredVoicemail(voicemail) != voicemail)
        return;
    queue<KuvoVMRESTUpdateVoicemailInStorage>(std::move(voicemail));
}

// ---- greetings, recorded name, mailbox ----

void KuvoVMRESTVoicemailSource::fetchRecordedName() {
    VM_LOG_DEBUG(this << "::fetchRecordedName ");
    queueWhenStarted<KuvoVMRESTGetVoiceNameHandler>({"::fetchRecordedName failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::setRecordedName(const std::string& wavPath) {
    VM_LOG_DEBUG(this << "::setRecordedName ");
    queueWhenStarted<KuvoVMRESTSetVoiceNameHandler>({"::setRecordedName failed as source is not started yet"}, wavPath);
}

void KuvoVMRESTVoicemailSource::fetchStandardGreeting() {
    VM_LOG_DEBUG(this << "::fetchStandardGreeting ");
    queueWhenStarted<KuvoVMRESTGetStandardGreetingHandler>(
        {"::fetchStandardGreeting failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::setStandardGreeting(const std::string& wavPath) {
    VM_LOG_DEBUG(this << "::setStandardGreeting ");
    queueWhenStarted<KuvoVMRESTSetStandardGreetingHandler>(
        {"::setStandardGreeting failed as source is not started yet"}, wavPath);
}

void KuvoVMRESTVoicemailSource::fetchAlternateGreeting() {
    VM_LOG_DEBUG(this << "::fetchAlternateGreeting ");
    queueWhenStarted<KuvoVMRESTGetAlternateGreetingHandler>(
        {"::fetchAlternateGreeting failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::setAlternateGreeting(const std::string& wavPath) {
    VM_LOG_DEBUG(this << "%p::setAlternateGreeting ");
    queueWhenStarted<KuvoVMRESTSetAlternateGreetingHandler>(
        {"::setAlternateGreeting failed as source is not started yet"}, wavPath);
}

void KuvoVMRESTVoicemailSource::enableAlternateGreeting(VoicemailDatePtr expiry) {
    VM_LOG_DEBUG(this << "::enableAlternateGreeting ");
    queueWhenStarted<KuvoVMRESTEnableAlternateGreetingHandler>(
        {"::enableAlternateGreeting failed as source is not started yet"}, std::move(expiry));
}

void KuvoVMRESTVoicemailSource::disableAlternateGreeting() {
    VM_LOG_DEBUG(this << "::disableAlternateGreeting ");
    queueWhenStarted<KuvoVMRESTDisableAlternateGreetingHandler>(
        {"::disableAlternateGreeting failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::fetchIsAlternateGreetingEnabled() {
    VM_LOG_DEBUG(this << "::fetchIsAlternateGreetingEnabled ");
    queueWhenStarted<KuvoVMRESTGetIsAlternateGreetingEnabledHandler>(
        {"::fetchIsAlternateGreetingEnabled failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::fetchMailboxInfo() {
    VM_LOG_DEBUG(this << "::fetchMailboxInfo ");
    queueWhenStarted<KuvoVMRESTGetMailboxInfolHandler>({"::fetchMailboxInfo failed as source is not started yet"});
}

// ---- send and forward ----

void KuvoVMRESTVoicemailSource::sendVoicemail(VoicemailComposePtr composition) {
    VM_LOG_DEBUG(this << "::sendVoicemail ");
    queueWhenStarted<KuvoVMRESTSendVoicemailHandler>({"::sendVoicemail failed as source is not started yet"},
                                                     std::move(composition));
}

void KuvoVMRESTVoicemailSource::forwardVoicemail(VoicemailPtr voicemail, VoicemailComposePtr composition) {
    VM_LOG_DEBUG(this << "::forwardVoicemail for voicemail:" << (voicemail ? voicemail->getUniqueIdentifier() : ""));
    queueWhenStarted<KuvoVMRESTForwardVoicemailHandler>({"::forwardVoicemail failed as source is not started yet"},
                                                        std::move(voicemail), std::move(composition));
}

// ---- the messages' state ----

void KuvoVMRESTVoicemailSource::markVoicemailRead(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::markVoicemailRead for voicemail:" << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTSetReadHandler>({"::MarkVoicemailRead failed as source is not started yet"},
                                               std::move(voicemail), true);
}

void KuvoVMRESTVoicemailSource::markVoicemailUnread(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::markVoicemailUnread for voicemail:" << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTSetReadHandler>({"::markVoicemailUnread failed as source is not started yet"},
                                               std::move(voicemail), false);
}

void KuvoVMRESTVoicemailSource::deleteVoicemail(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::deleteVoicemail for voicemail:" << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTSetDeletedHandler>({"::deleteVoicemail failed as source is not started yet"},
                                                  std::move(voicemail), true);
}

void KuvoVMRESTVoicemailSource::undeleteVoicemail(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::undeleteVoicemail for voicemail:" << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTSetDeletedHandler>({"::undeleteVoicemail failed as source is not started yet"},
                                                  std::move(voicemail), false);
}

void KuvoVMRESTVoicemailSource::markUrgent(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::markUrgent for voicemail:" << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTSetUrgentHandler>({"::markUrgent failed as source is not started yet"},
                                                 std::move(voicemail), true);
}

void KuvoVMRESTVoicemailSource::markNormal(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::markNormal for voicemail:" << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTSetUrgentHandler>({"::markNormal failed as source is not started yet"},
                                                 std::move(voicemail), false);
}

void KuvoVMRESTVoicemailSource::markBroadcastMessageAsHeard(BroadcastMessagePtr message) {
    VM_LOG_DEBUG(this << "::markBroadcastMessageAsHeard for BroadcastMessage, " << message->getObjectId());
    queueWhenStarted<KuvoVMRESTSetHeardHandler>({"::MarkBroadcastMessageAsHeard failed as source is not started yet"},
                                                std::move(message));
}

void KuvoVMRESTVoicemailSource::fetchAttachmentURIForVoicemail(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::fetchAttachmentURIForVoicemail for voicemail: " << voicemail->getUniqueIdentifier());
    queueWhenStarted<KuvoVMRESTFetchVoicemailURIHandler>(
        {"::fetchAttachmentURIForVoicemail failed as source is not started yet"}, std::move(voicemail));
}

}  // namespace zyn
