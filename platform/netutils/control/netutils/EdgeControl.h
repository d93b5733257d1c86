#pragma once

#include <memory>

#include "netutils/Edge.h"

namespace zyn::edge {

// The edge state as a host sets it.
class SettableEdgeState : public GlobalEdgeState {
public:
    using GlobalEdgeState::setEdgeConfig;
    using GlobalEdgeState::setEdgeCredentials;
    using GlobalEdgeState::setEdgeInUse;
    using GlobalEdgeState::setEdgeSuspended;
};

}  // namespace zyn::edge

namespace zyn::netutils {

struct EdgeControl {
    // Makes the controller initialised, with this state (which may be empty).
    static void initialize(std::shared_ptr<edge::GlobalEdgeState> state);
    // Back to uninitialised.
    static void reset();
};

}  // namespace zyn::netutils
