#pragma once

#include <memory>
#include <vector>

#include "Voicemail/BroadcastMessageObserver.h"

namespace ZynUnified {

class VoicemailAdapter;

// Hands the reports of every component broadcast message in the model to the adapter, as tasks on the services
// dispatcher. Holds the adapter weakly.
class BroadcastMessageObserverFromZyn : public zyn::BroadcastMessageObserver {
public:
    explicit BroadcastMessageObserverFromZyn(std::weak_ptr<VoicemailAdapter> adapter);
    ~BroadcastMessageObserverFromZyn() override;

    void broadcastMessageWillFetchAudioAttachments(std::shared_ptr<zyn::BroadcastMessage> message) override;
    void broadcastMessageDidFetchAudioAttachments(std::shared_ptr<zyn::BroadcastMessage> message,
                                                  std::vector<zyn::VoicemailAttachmentPtr> attachments) override;
    void broadcastMessageFetchAudioAttachmentsDidFail(std::shared_ptr<zyn::BroadcastMessage> message,
                                                      const zyn::ErrorPtr& error) override;
    void broadcastMessageMarkedAsHeardDidFail(std::shared_ptr<zyn::BroadcastMessage> message,
                                              const zyn::ErrorPtr& error) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
