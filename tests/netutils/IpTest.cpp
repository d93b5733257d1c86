/*
 * Tests how texts are told apart as IPv4, IPv6 or neither, and how a host is turned into a
 * destination address and the local address used to reach it. The lookups go through one
 * ConnectionInformation per test and end in a status with both addresses. They follow the host
 * mapping in NetControl, which is shared state and is reset after each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "SlowNames.h"
#include "netutils/Ip.h"
#include "netutils/NetControl.h"

namespace {

using zyn::ip::ConnectionInformation;
using zyn::ip::ConnectionInformationResult;
using zyn::ip::IpFamilyPreference;
using zyn::ip::IpUtils;
using zyn::netutils::NetControl;

// Both flags false means that the text is no bare address: a name, a malformed address or nothing.
struct AddressCase {
    const char* text;
    bool ipv4;
    bool ipv6;
};

class AddressKinds : public testing::TestWithParam<AddressCase> {};

// The static functions and the IpAddress members have to agree on every text.
TEST_P(AddressKinds, TellsIpv4FromIpv6FromNames) {
    EXPECT_EQ(IpUtils::isIpv4Address(GetParam().text), GetParam().ipv4);
    EXPECT_EQ(IpUtils::isIpv6Address(GetParam().text), GetParam().ipv6);
    EXPECT_EQ(zyn::ip::IpAddress(GetParam().text).isIpv4Address(), GetParam().ipv4);
    EXPECT_EQ(zyn::ip::IpAddress(GetParam().text).isIpv6Address(), GetParam().ipv6);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressKinds,
                         testing::Values(AddressCase{"127.0.0.1", true, false}, AddressCase{"10.1.2.3", true, false},
                                         AddressCase{"::1", false, true}, AddressCase{"fe80::1:2", false, true},
                                         AddressCase{"::ffff:1.2.3.4", false, true}, AddressCase{"[::1]", false, false},
                                         AddressCase{"1.2.3", false, false}, AddressCase{"256.1.1.1", false, false},
                                         AddressCase{"vm.test", false, false}, AddressCase{"", false, false}));

// Finds out whether ::1 can be used by binding a datagram socket to it. The port stays zero, so
// the system picks a free one and the probe cannot clash with another program; nothing is sent.
bool hasIpv6Loopback() {
    const int descriptor = socket(AF_INET6, SOCK_DGRAM, 0);
    if (descriptor < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The outcome is kept first so that the descriptor is closed whether or not the bind worked.
    const bool bound = bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(descriptor);
    return bound;
}

class ConnectionInformationTest : public testing::Test {
protected:
    // Mappings outlive the test object and would otherwise lead later tests astray.
    void TearDown() override { NetControl::reset(); }

    // Asks for port 443 with a time-out of 5 seconds; the test of the time-out itself calls the
    // method directly.
    ConnectionInformationResult ask(const std::string& host, bool anyFamily = false,
                                    IpFamilyPreference preference = IpFamilyPreference::SystemOrder) {
        return information_->getConnectionInformationForHost(host, 443, 5, anyFamily, preference);
    }

    std::shared_ptr<ConnectionInformation> information_ = ConnectionInformation::buildConnectionInformation();
};

TEST_F(ConnectionInformationTest, AnswersLocalAndDestinationForIpv4) {
    // The later calls go through this pointer, so the test stops if nothing was built.
    ASSERT_TRUE(information_);
    const auto result = ask("127.0.0.1", false, IpFamilyPreference::Ipv4);
    EXPECT_EQ(result.status, ConnectionInformationResult::kSuccess);
    EXPECT_EQ(result.destinationAddress.getAddress(), "127.0.0.1");
    EXPECT_EQ(result.getAddress().getAddress(), "127.0.0.1");
    EXPECT_EQ(result.localAddress.getAddress(), "127.0.0.1");
}

TEST_F(ConnectionInformationTest, AnswersForIpv6WithAndWithoutBrackets) {
    if (!hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1";
    // Brackets are accepted around the host, but the addresses in the answer come without them.
    for (const char* host : {"::1", "[::1]"}) {
        const auto result = ask(host, false, IpFamilyPreference::Ipv6);
        EXPECT_EQ(result.status, ConnectionInformationResult::kSuccess) << host;
        EXPECT_EQ(result.destinationAddress.getAddress(), "::1") << host;
        EXPECT_EQ(result.localAddress.getAddress(), "::1") << host;
        EXPECT_TRUE(result.localAddress.isIpv6Address()) << host;
    }
}

TEST_F(ConnectionInformationTest, KeepsToThePreferredFamilyUnlessAnyWillDo) {
    // An IPv4 address cannot serve a strict wish for IPv6, which counts as a failed lookup. With
    // anyFamily set, the same wish is only a preference and the address is used.
    EXPECT_EQ(ask("127.0.0.1", false, IpFamilyPreference::Ipv6).status, ConnectionInformationResult::kResolveFailed);
    const auto anyFamily = ask("127.0.0.1", true, IpFamilyPreference::Ipv6);
    EXPECT_EQ(anyFamily.status, ConnectionInformationResult::kSuccess);
    EXPECT_EQ(anyFamily.destinationAddress.getAddress(), "127.0.0.1");
}

TEST_F(ConnectionInformationTest, FollowsTheHostMapping) {
    NetControl::mapHost("vm.test", "127.0.0.1");
    // The test starts no server on 7443 or 443, and the lookup must still succeed.
    NetControl::mapPort(443, 7443);
    const auto result = ask("VM.test", false, IpFamilyPreference::SystemOrder);
    EXPECT_EQ(result.status, ConnectionInformationResult::kSuccess);
    EXPECT_EQ(result.destinationAddress.getAddress(), "127.0.0.1");
    EXPECT_EQ(result.localAddress.getAddress(), "127.0.0.1");
}

TEST_F(ConnectionInformationTest, GivesUpOnANameThatTakesLongerThanTheTimeOut) {
    // The test means nothing unless slow lookups can be simulated, so it stops here if they
    // cannot.
    ASSERT_TRUE(nettest::SlowNames::isInPlace());
    const nettest::SlowNames slow;
    const auto started = std::chrono::steady_clock::now();
    // The time-out is 1 second here.
    const auto result =
        information_->getConnectionInformationForHost("vm.slow.test", 443, 1, true, IpFamilyPreference::SystemOrder);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, ConnectionInformationResult::kResolveFailed);
    EXPECT_TRUE(result.localAddress.isEmpty());
    // The lower bound shows that the call waited for its time-out instead of failing at once; the
    // upper one shows that it did not wait much longer, with room for a slow machine.
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(6));
}

TEST_F(ConnectionInformationTest, ResolvesLocalhostFromTheHostsFile) {
    // The name may stand for ::1 as well; the preference for IPv4 has to win even though any
    // family is allowed.
    const auto result = ask("localhost", true, IpFamilyPreference::Ipv4);
    EXPECT_EQ(result.status, ConnectionInformationResult::kSuccess);
    EXPECT_EQ(result.destinationAddress.getAddress(), "127.0.0.1");
}

}  // namespace
