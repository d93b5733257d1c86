// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailManagerObserver.h"

namespace ZynUnified {

VoicemailManagerObserver::VoicemailManagerObserver(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailManagerObserver::~VoicemailManagerObserver() {}
void VoicemailManagerObserver::voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                zyn::VoicemailSet voicemails) {}
void VoicemailManagerObserver::voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                   zyn::VoicemailSet voicemails) {}
void VoicemailManagerObserver::voicemailManagerUnreadVoicemailCountDidChange(
    std::shared_ptr<zyn::VoicemailManager> manager) {}
void VoicemailManagerObserver::voicemailManagerVoicemailSourceFailureCase(
    std::shared_ptr<zyn::VoicemailManager> manager, std::shared_ptr<zyn::VoicemailSource> source,
    const zyn::ErrorPtr& error) {}
void VoicemailManagerObserver::voicemailManagerDidAddBroadcastMessages(std::shared_ptr<zyn::VoicemailManager> manager,
                                                                       zyn::BroadcastMessageSet messages) {}
void VoicemailManagerObserver::voicemailManagerDidRemoveBroadcastMessages(
    std::shared_ptr<zyn::VoicemailManager> manager, zyn::BroadcastMessageSet messages) {}

}  // namespace ZynUnified
