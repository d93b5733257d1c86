#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Voicemail/VoicemailContactSearch.h"

namespace ZynUnified {

class VoicemailAdapter;

// Hands the results of a directory search to the adapter, as a task on the services dispatcher. Holds the adapter
// weakly. Called on the search's work thread.
class VoicemailContactSearchObserver : public zyn::VoicemailContactSearchListener {
public:
    explicit VoicemailContactSearchObserver(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailContactSearchObserver() override;

    void voicemailContactSearchComplete(const std::string& query, const zyn::ErrorPtr& error,
                                        const std::vector<zyn::VoicemailContactPtr>& contacts) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
