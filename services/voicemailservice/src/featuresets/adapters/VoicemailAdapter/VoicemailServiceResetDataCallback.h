#pragma once

#include <memory>
#include <string>

#include "framework/SystemService.h"

namespace ZynUnified {

class VoicemailAdapter;

// The adapter's hook for the framework's data reset. Holds the adapter weakly, so it never keeps it alive.
class VoicemailServiceResetDataCallback : public ProviderResetDataCallback {
public:
    explicit VoicemailServiceResetDataCallback(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailServiceResetDataCallback() override;

    std::string getInterfaceName() const override;
    // On the framework's thread; runs the reset while the adapter exists.
    void OnResetData(std::int32_t reason) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
