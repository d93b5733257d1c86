#pragma once

#include <memory>

#include "Voicemail/VoicemailManagerObserver.h"

namespace ZynUnified {

class VoicemailAdapter;

// Hands the voicemail manager's reports to the adapter, as tasks on the services dispatcher. Holds the adapter
// weakly. Called on pool workers and on the threads that add or remove the manager's sources.
class VoicemailManagerObserver : public zyn::VoicemailManagerObserver {
public:
    explicit VoicemailManagerObserver(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailManagerObserver() override;

    void voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                          zyn::VoicemailSet voicemails) override;
    void voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                             zyn::VoicemailSet voicemails) override;
    void voicemailManagerUnreadVoicemailCountDidChange(std::shared_ptr<zyn::VoicemailManager> manager) override;
    void voicemailManagerVoicemailSourceFailureCase(std::shared_ptr<zyn::VoicemailManager> manager,
                                                    std::shared_ptr<zyn::VoicemailSource> source,
                                                    const zyn::ErrorPtr& error) override;
    void voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                 zyn::BroadcastMessageSet messages) override;
    void voicemailManagerDidRemoveBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                    zyn::BroadcastMessageSet messages) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
