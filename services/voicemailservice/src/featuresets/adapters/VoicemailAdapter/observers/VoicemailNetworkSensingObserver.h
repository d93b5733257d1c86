#pragma once

#include <memory>

#include "netutils/Edge.h"

namespace ZynUnified {

class VoicemailAdapter;

// Hands the network changes that matter to the adapter, as tasks on the services dispatcher. Holds the adapter
// weakly. Called on the network library's threads.
class VoicemailNetworkSensingObserver : public zyn::edge::NetworkSensingObserver {
public:
    explicit VoicemailNetworkSensingObserver(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailNetworkSensingObserver() override;

    void onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
