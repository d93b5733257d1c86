#pragma once

#include <memory>
#include <vector>

#include "Voicemail/records/VoicemailAttachment.h"
#include "runtime/Error.h"

namespace zyn {

class BroadcastMessage;

// Hears the outcome of one broadcast message's requests, on the thread that reports it: a pool worker, or the
// thread that asked for audio the store already holds. Every callback does nothing unless overridden.
class BroadcastMessageObserver {
public:
    virtual ~BroadcastMessageObserver() = default;

    virtual void broadcastMessageWillFetchAudioAttachments(std::shared_ptr<BroadcastMessage> /*message*/) {}
    virtual void broadcastMessageDidFetchAudioAttachments(std::shared_ptr<BroadcastMessage> /*message*/,
                                                          std::vector<VoicemailAttachmentPtr> /*attachments*/) {}
    virtual void broadcastMessageFetchAudioAttachmentsDidFail(std::shared_ptr<BroadcastMessage> /*message*/,
                                                              const ErrorPtr& /*error*/) {}
    virtual void broadcastMessageDidMarkAsHeard(std::shared_ptr<BroadcastMessage> /*message*/) {}
    virtual void broadcastMessageMarkedAsHeardDidFail(std::shared_ptr<BroadcastMessage> /*message*/,
                                                      const ErrorPtr& /*error*/) {}
};

}  // namespace zyn
