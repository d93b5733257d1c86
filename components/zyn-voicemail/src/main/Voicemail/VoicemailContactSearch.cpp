#include "Voicemail/VoicemailContactSearch.h"

#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

// In owner order; a listener that went without removing itself keeps its entry and is named at every answer.
void VoicemailContactSearch::notifySearchComplete(const std::string& query, const ErrorPtr& error,
                                                  const std::vector<VoicemailContactPtr>& contacts) {
    for (const auto& entry : listenerSnapshot()) {
        if (const auto listener = entry.lock())
            listener->voicemailContactSearchComplete(query, error, contacts);
        else
            VM_LOG_WARNING("(" << this << ") listerner expired without removing itself.");
    }
}

}  // namespace zyn
