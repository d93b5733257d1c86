#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailContactSearchObserver.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"

namespace ZynUnified {

VoicemailContactSearchObserver::VoicemailContactSearchObserver(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

VoicemailContactSearchObserver::~VoicemailContactSearchObserver() = default;

void VoicemailContactSearchObserver::voicemailContactSearchComplete(
    const std::string& query, const zyn::ErrorPtr& error, const std::vector<zyn::VoicemailContactPtr>& contacts) {
    // The search calls this once per query and logs it itself, so there is no entry line here.
    postToAdapter(adapter_, "VoicemailAdapter::voicemailContactSearchComplete",
                  &VoicemailAdapter::voicemailContactSearchCompleted, query, error, contacts);
}

}  // namespace ZynUnified
