#pragma once

#include <memory>
#include <vector>

#include "Voicemail/VoicemailObserver.h"

namespace ZynUnified {

class VoicemailAdapter;

// Hands the reports of every component voicemail in the model to the adapter, as tasks on the services
// dispatcher. Holds the adapter weakly.
class VoicemailObserverFromZyn : public zyn::VoicemailObserver {
public:
    explicit VoicemailObserverFromZyn(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailObserverFromZyn() override;

    void voicemailDidChange(std::shared_ptr<zyn::Voicemail> voicemail) override;
    void voicemailWillFetchAudioAttachments(std::shared_ptr<zyn::Voicemail> voicemail) override;
    void voicemailDidFetchAudioAttachments(std::shared_ptr<zyn::Voicemail> voicemail,
                                           std::vector<zyn::VoicemailAttachmentPtr> attachments) override;
    void voicemailFetchAudioAttachmentsDidFail(std::shared_ptr<zyn::Voicemail> voicemail,
                                               const zyn::ErrorPtr& error) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
