#include "Voicemail/VoicemailContactSearch.h"

#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

void VoicemailContactSearch::notifySearchComplete(const std::string& query, const ErrorPtr& error,
                                                  const std::vector<VoicemailContactPtr>& contacts) {
    std::size_t expired = 0;
    const auto listeners = liveListeners(expired);
    for (std::size_t i = 0; i < expired; ++i)
        VM_LOG_WARNING("(" << this << ") listerner expired without removing itself.");
    for (const auto& listener : listeners) listener->voicemailContactSearchComplete(query, error, contacts);
}

}  // namespace zyn
