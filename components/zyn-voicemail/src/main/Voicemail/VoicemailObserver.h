#pragma once

#include <memory>
#include <vector>

#include "Voicemail/records/VoicemailAttachment.h"
#include "Voicemail/records/VoicemailAttachmentURI.h"
#include "runtime/Error.h"

namespace zyn {

class Voicemail;

// Hears of one voicemail's changes and of the outcome of its requests, on the thread that reports them: a pool
// worker, or the thread that asked for audio the store already holds. Every callback does nothing unless overridden.
class VoicemailObserver {
public:
    virtual ~VoicemailObserver() = default;

    // Its read or deleted state or its IMAP uid changed.
    virtual void voicemailDidChange(std::shared_ptr<Voicemail> /*voicemail*/) {}
    // The server refused a read, deleted or priority change; nothing changed locally.
    virtual void voicemailChangeDidFail(std::shared_ptr<Voicemail> /*voicemail*/, const ErrorPtr& /*error*/) {}
    virtual void voicemailReservedNotification3(std::shared_ptr<Voicemail> /*voicemail*/) {}
    virtual void voicemailWillFetchAudioAttachments(std::shared_ptr<Voicemail> /*voicemail*/) {}
    virtual void voicemailDidFetchAudioAttachments(std::shared_ptr<Voicemail> /*voicemail*/,
                                                   std::vector<VoicemailAttachmentPtr> /*attachments*/) {}
    virtual void voicemailFetchAudioAttachmentsDidFail(std::shared_ptr<Voicemail> /*voicemail*/,
                                                       const ErrorPtr& /*error*/) {}
    virtual void voicemailDidFetchAttachmentURI(std::shared_ptr<Voicemail> /*voicemail*/,
                                                std::vector<VoicemailAttachmentURIPtr> /*uris*/) {}
    virtual void voicemailFetchAttachmentURIDidFail(std::shared_ptr<Voicemail> /*voicemail*/,
                                                    const ErrorPtr& /*error*/) {}
    virtual void voicemailReservedNotification9() {}
};

using VoicemailObserverPtr = std::shared_ptr<VoicemailObserver>;

}  // namespace zyn
