#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "netutils/EdgeControl.h"
#include "netutils/Http.h"

namespace {

using zyn::http::HttpClientResult;

std::string text(HttpClientResult result) {
    std::ostringstream stream;
    stream << result;
    return stream.str();
}

TEST(HttpClientResultText, NamesTheResultAndItsNumber) {
    EXPECT_EQ(text(HttpClientResult::Success), "Success (0)");
    EXPECT_EQ(text(HttpClientResult::CertificateInvalid), "CertificateInvalid (6)");
    EXPECT_EQ(text(HttpClientResult::CertificateUntrusted), "CertificateUntrusted (7)");
    EXPECT_EQ(text(HttpClientResult::Cancelled), "Cancelled (9)");
    EXPECT_EQ(text(HttpClientResult::TlsFailure), "TlsFailure (19)");
    EXPECT_EQ(text(static_cast<HttpClientResult>(42)), "HttpClientResult (42)");
}

class EdgeStateTest : public testing::Test {
protected:
    void TearDown() override { zyn::netutils::EdgeControl::reset(); }
};

TEST_F(EdgeStateTest, IsUnavailableUntilAHostSetsItUp) {
    using zyn::netutils::GlobalEdgeStateController;
    EXPECT_FALSE(GlobalEdgeStateController::isInitialized());
    EXPECT_THROW(GlobalEdgeStateController::getGlobalEdgeState(), std::logic_error);

    auto state = std::make_shared<zyn::edge::SettableEdgeState>();
    zyn::netutils::EdgeControl::initialize(state);
    ASSERT_TRUE(GlobalEdgeStateController::isInitialized());
    const auto seen = GlobalEdgeStateController::getGlobalEdgeState();
    ASSERT_EQ(seen, state);
    EXPECT_FALSE(seen->isEdgeInUse());
    EXPECT_FALSE(seen->getEdgeCredentials());
    EXPECT_FALSE(seen->hasEdgeConfig(zyn::edge::EdgeConfigKind::Http));

    state->setEdgeInUse(true);
    state->setEdgeSuspended(true);
    auto credentials = std::make_shared<zyn::edge::EdgeCredentials>();
    credentials->expiryTime = 1234;
    state->setEdgeCredentials(credentials);
    auto service = std::make_shared<zyn::edge::EdgeService>(true, std::vector<zyn::edge::EdgeServiceEntry>{{"e", 1}});
    state->setEdgeConfig(zyn::edge::EdgeConfigKind::Http, std::make_shared<zyn::edge::EdgeConfig>(service));
    EXPECT_TRUE(seen->isEdgeInUse());
    EXPECT_TRUE(seen->isEdgeSuspended());
    EXPECT_EQ(seen->getEdgeCredentials()->expiryTime, 1234);
    EXPECT_EQ(seen->getEdgeConfig(zyn::edge::EdgeConfigKind::Http)->getHttpEdgeService(), service);

    zyn::netutils::EdgeControl::reset();
    EXPECT_FALSE(GlobalEdgeStateController::isInitialized());
}

TEST_F(EdgeStateTest, NotifiesNetworkChangesToLiveObservers) {
    struct Observer : zyn::edge::NetworkSensingObserver {
        void onNetworkSensingEvent(const zyn::edge::NetworkSensingEvent& event) override { names += event.name + ";"; }
        std::string names;
    };
    zyn::edge::SettableEdgeState state;
    auto observer = std::make_shared<Observer>();
    const auto notifier = state.getNetworkSensingNotifier();
    notifier->addObserver(observer);
    notifier->notify({"IpInterfaceChanged", 0});
    notifier->removeObserver(observer);
    notifier->notify({"AllIpInterfaceDown", 0});
    EXPECT_EQ(observer->names, "IpInterfaceChanged;");
}

}  // namespace
