#pragma once

#include <memory>

#include "Voicemail/BroadcastMessage.h"
#include "services/BroadcastMessageBaseImpl.h"

namespace ZynUnified {

// The broadcast message that the client holds, made from a component message on the services dispatcher. Its
// identifiers and dates are fixed when it is made; AttachmentsState follows the audio fetches. Always owned by a
// shared pointer.
class ZYN_VOICEMAIL_EXPORT BroadcastMessageImpl : public BroadcastMessageBaseImpl,
                                                  public std::enable_shared_from_this<BroadcastMessageImpl> {
public:
    BroadcastMessageImpl(std::shared_ptr<UnifiedFactory> factory, std::shared_ptr<zyn::BroadcastMessage> message);
    ~BroadcastMessageImpl() override;

    // New attachment objects from the local store on each call; the stored list when the store cannot be reached.
    std::shared_ptr<std::vector<std::shared_ptr<VoicemailAttachment>>> getAttachments() override;
    bool isEqual(std::shared_ptr<BroadcastMessage> other) override;
    void fetchAudioAttachments() override;
    void markAsHeard() override;

    std::shared_ptr<zyn::BroadcastMessage> getZynBroadcastMessage() const { return message_; }

private:
    const std::shared_ptr<zyn::BroadcastMessage> message_;
};

}  // namespace ZynUnified
