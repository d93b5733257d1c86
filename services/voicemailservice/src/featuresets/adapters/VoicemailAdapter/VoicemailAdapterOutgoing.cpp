// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"

namespace ZynUnified {

void VoicemailAdapter::sendVoicemail(std::shared_ptr<VoicemailCompose> compose, int invokerType) {}
void VoicemailAdapter::forwardVoicemail(std::shared_ptr<VoicemailCompose> compose) {}
void VoicemailAdapter::search(std::string term, int maxResults) {}
void VoicemailAdapter::voicemailSourceDidSendVoicemail(zyn::VoicemailSourcePtr source,
                                                       const zyn::VoicemailComposePtr& compose) {}
void VoicemailAdapter::voicemailSourceDidForwardVoicemail(zyn::VoicemailSourcePtr source,
                                                          const zyn::VoicemailComposePtr& compose) {}
void VoicemailAdapter::voicemailSourceSendVoicemailDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error,
                                                           const zyn::VoicemailComposePtr& compose) {}
void VoicemailAdapter::voicemailSourceForwardVoicemailDidFail(zyn::VoicemailSourcePtr source,
                                                              const zyn::ErrorPtr& error,
                                                              const zyn::VoicemailComposePtr& compose) {}
void VoicemailAdapter::voicemailContactSearchCompleted(std::string term, zyn::ErrorPtr error,
                                                       std::vector<std::shared_ptr<zyn::VoicemailContact>> contacts) {}

}  // namespace ZynUnified
