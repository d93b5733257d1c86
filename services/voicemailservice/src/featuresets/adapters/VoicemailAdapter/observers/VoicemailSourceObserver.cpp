// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSourceObserver.h"

namespace ZynUnified {

VoicemailSourceObserver::VoicemailSourceObserver(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailSourceObserver::~VoicemailSourceObserver() {}
void VoicemailSourceObserver::voicemailSourceDidStart(std::shared_ptr<zyn::VoicemailSource> source,
                                                      const zyn::VoicemailContactPtr& user) {}
void VoicemailSourceObserver::voicemailSourceStartDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                          const zyn::ErrorPtr& error) {}
void VoicemailSourceObserver::voicemailSourceDidStop(std::shared_ptr<zyn::VoicemailSource> source) {}
void VoicemailSourceObserver::voicemailSourceStopDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                         const zyn::ErrorPtr& error) {}
void VoicemailSourceObserver::voicemailSourceDidExpungeDeletedVoicemails(std::shared_ptr<zyn::VoicemailSource> source) {
}
void VoicemailSourceObserver::voicemailSourceDidSendVoicemail(std::shared_ptr<zyn::VoicemailSource> source,
                                                              const zyn::VoicemailComposePtr& compose) {}
void VoicemailSourceObserver::voicemailSourceSendVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                  const zyn::ErrorPtr& error,
                                                                  const zyn::VoicemailComposePtr& compose) {}
void VoicemailSourceObserver::voicemailSourceDidForwardVoicemail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                 const zyn::VoicemailComposePtr& compose) {}
void VoicemailSourceObserver::voicemailSourceForwardVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                     const zyn::ErrorPtr& error,
                                                                     const zyn::VoicemailComposePtr& compose) {}
void VoicemailSourceObserver::voicemailSourceDidBecomeInvalid(std::shared_ptr<zyn::VoicemailSource> source,
                                                              const zyn::ErrorPtr& error) {}
void VoicemailSourceObserver::voicemailSourceDidFinishFetchingVoicemails(std::shared_ptr<zyn::VoicemailSource> source) {
}
void VoicemailSourceObserver::voicemailSourceFinishFetchingVoicemailsDidFail(
    std::shared_ptr<zyn::VoicemailSource> source, const zyn::ErrorPtr& error) {}
void VoicemailSourceObserver::voicemailSourceDidStartNotification(std::shared_ptr<zyn::VoicemailSource> source) {}
void VoicemailSourceObserver::voicemailSourceStartNotificationDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                                      const zyn::ErrorPtr& error) {}

}  // namespace ZynUnified
