// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailContactSearchObserver.h"

namespace ZynUnified {

VoicemailContactSearchObserver::VoicemailContactSearchObserver(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailContactSearchObserver::~VoicemailContactSearchObserver() {}
void VoicemailContactSearchObserver::voicemailContactSearchComplete(
    const std::string& query, const zyn::ErrorPtr& error, const std::vector<zyn::VoicemailContactPtr>& contacts) {}

}  // namespace ZynUnified
