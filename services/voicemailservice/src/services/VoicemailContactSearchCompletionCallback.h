#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/UnifiedBusinessObject.h"
#include "services/Export.h"

namespace ZynUnified {

class VoicemailContact;

// The client's receiver of address-book search results; called on the services dispatcher.
class ZYN_VOICEMAIL_EXPORT VoicemailContactSearchCompletionCallback : public UnifiedCallback {
public:
    ~VoicemailContactSearchCompletionCallback() override = default;
    std::string getInterfaceName() const override { return "VoicemailContactSearchCompletionCallback"; }
    virtual void onContactSearchCompleted(std::shared_ptr<std::vector<std::shared_ptr<VoicemailContact>>> contacts) = 0;
};

}  // namespace ZynUnified
