#pragma once

#include <memory>

namespace zyn {

class BroadcastMessage;
class KuvoVMRESTVoicemail;
class VoicemailSource;

// What a voicemail or a broadcast message of the server-backed source asks of that source: the mailbox operations
// that only it offers. The server-backed source implements this beside zyn::VoicemailSource; the messages reach it
// through serverBackedSource() alone. Every operation returns at once, from any thread; the outcome reaches the
// message's observers later.
class KuvoVMRESTMessageOperations {
public:
    virtual void markVoicemailRead(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void markVoicemailUnread(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void deleteVoicemail(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void undeleteVoicemail(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void markUrgent(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void markNormal(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void fetchAudioAttachmentsForVoicemail(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void fetchAttachmentURIForVoicemail(std::shared_ptr<KuvoVMRESTVoicemail> voicemail) = 0;
    virtual void markBroadcastMessageAsHeard(std::shared_ptr<BroadcastMessage> message) = 0;
    virtual void fetchAudioAttachmentsForBroadcastMessage(std::shared_ptr<BroadcastMessage> message) = 0;

protected:
    ~KuvoVMRESTMessageOperations() = default;
};

// The server-backed source that `source` names, or empty when it is gone or is another kind of source.
std::shared_ptr<KuvoVMRESTMessageOperations> serverBackedSource(const std::weak_ptr<VoicemailSource>& source);

}  // namespace zyn
