#pragma once

#include <memory>

namespace ZynUnified {

class VoicemailAdapter;

// A weak route to the adapter for objects that the adapter owns and that must never keep it alive.
class VoicemailAdapterWrapper {
public:
    explicit VoicemailAdapterWrapper(std::weak_ptr<VoicemailAdapter> adapter) : adapter_(std::move(adapter)) {}
    // Empty once the adapter has gone.
    std::shared_ptr<VoicemailAdapter> lock() const { return adapter_.lock(); }

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
