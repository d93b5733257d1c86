#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdapterFixture.h"
#include "netutils/EdgeControl.h"
#include "netutils/NetControl.h"

// Whether a network change moved the route to the voicemail server: the adapter remembers the local address that
// a connection to the server (or to the edge's HTTP service, while the edge is in use) leaves from.
namespace adaptertest {
namespace {

using zyn::netutils::EdgeControl;
using zyn::netutils::NetControl;

class LocalAddress : public AdapterFixture {
protected:
    LocalAddress() {
        Access::serverName(*adapter) = "vm.test";
        NetControl::mapHost("vm.test", "127.0.0.1");
        NetControl::mapHost("edge.test", "::1");
        edge->setEdgeConfig(zyn::edge::EdgeConfigKind::Http, httpEdge(true));
        EdgeControl::initialize(edge);
    }
    ~LocalAddress() override {
        EdgeControl::reset();
        NetControl::reset();
    }

    static std::shared_ptr<zyn::edge::EdgeConfig> httpEdge(bool available,
                                                           std::vector<zyn::edge::EdgeServiceEntry> entries = {
                                                               {"edge.test", 8443}}) {
        return std::make_shared<zyn::edge::EdgeConfig>(
            std::make_shared<zyn::edge::EdgeService>(available, std::move(entries)));
    }

    const std::shared_ptr<zyn::edge::SettableEdgeState> edge = std::make_shared<zyn::edge::SettableEdgeState>();
};

TEST_F(LocalAddress, CountsAChangeOnlyWhenTheRouteToTheServerLeavesFromAnotherAddress) {
    struct Step {
        const char* what;
        std::function<void()> change;
        bool changed;
    };
    const std::vector<Step> steps = {
        {"nothing remembered yet", [] {}, true},
        {"the same route again", [] {}, false},
        {"the server is reached over IPv6", [] { NetControl::mapHost("vm.test", "::1"); }, true},
        {"and again", [] {}, false},
        // Through the edge the edge's host counts, not the server.
        {"the edge comes into use", [&] { edge->setEdgeInUse(true); }, false},
        {"the server moves behind the edge", [] { NetControl::mapHost("vm.test", "127.0.0.1"); }, false},
        {"the edge leaves use", [&] { edge->setEdgeInUse(false); }, true},
        // A route that cannot be found counts as a change and is not remembered. A link-local address without its
        // interface has none, and no packet leaves the machine.
        {"the server cannot be reached", [] { NetControl::mapHost("vm.test", "fe80::1"); }, true},
        {"nor reached again", [] {}, true},
        {"the server is reached as before", [] { NetControl::mapHost("vm.test", "127.0.0.1"); }, false},
        {"no server is configured", [&] { Access::serverName(*adapter).clear(); }, true},
        {"the edge offers no HTTP service",
         [&] {
             edge->setEdgeInUse(true);
             edge->setEdgeConfig(zyn::edge::EdgeConfigKind::Http, httpEdge(false));
         },
         true},
        {"the edge's HTTP service names no host",
         [&] { edge->setEdgeConfig(zyn::edge::EdgeConfigKind::Http, httpEdge(true, {})); }, true},
        {"the edge's host is back", [&] { edge->setEdgeConfig(zyn::edge::EdgeConfigKind::Http, httpEdge(true)); },
         true},
        {"and stays", [] {}, false},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(adapter->isLocalIpAddressChanged(), step.changed) << step.what;
    }
}

}  // namespace
}  // namespace adaptertest
