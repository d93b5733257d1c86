/*
 * Checks how property notifiers keep, call and drop their connections. The tests connect lambdas,
 * fire the notifier and compare what the lambdas recorded in locals captured by reference.
 * connect() hands back a weak_ptr, so a test must lock it to reach the connection, and an expired
 * one shows that nothing holds that connection any longer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/PropertyNotifier.h"

namespace ZynUnified {
namespace {

using Texts = std::shared_ptr<std::vector<std::string>>;

TEST(PropertyNotifierTest, CallsConnectionsInOrderAndSkipsThoseDisconnectedDuringTheFire) {
    PropertyNotifierImpl notifier;
    std::vector<std::string> calls;
    std::weak_ptr<PropertyNotifierConnection> third;
    const auto count = [&] { calls.push_back("count"); };
    notifier.connect(count);
    notifier.connect([&] {
        calls.push_back("second");
        // `third` is captured by reference because it is filled in only after this lambda is
        // connected. On the second fire it has expired, so lock() gives null.
        if (const auto connection = third.lock()) connection->disconnect();
        notifier.connect([&] { calls.push_back("late"); });
    });
    third = notifier.connect([&] { calls.push_back("third"); });
    notifier.connect(count);

    notifier.fire();
    // "late" is missing here: a connection made during a fire is first called by the next one.
    EXPECT_EQ(calls, (std::vector<std::string>{"count", "second", "count"}));
    EXPECT_TRUE(third.expired());

    calls.clear();
    notifier.fire();
    // One "late", although this fire connects a second one.
    EXPECT_EQ(calls, (std::vector<std::string>{"count", "second", "count", "late"}));
}

TEST(PropertyNotifierTest, IsEmptyUntilConnectedAndAgainAfterTheLastDisconnect) {
    PropertyNotifierImpl notifier;
    EXPECT_TRUE(notifier.isEmpty());
    notifier.fire();
    const auto connection = notifier.connect([] {});
    EXPECT_FALSE(notifier.isEmpty());
    ASSERT_TRUE(connection.lock()->connected());
    connection.lock()->disconnect();
    EXPECT_TRUE(notifier.isEmpty());
}

TEST(PropertyNotifierTest, ACopySharesTheConnectionsOfItsSourceBothWays) {
    auto source = std::make_unique<PropertyNotifierImpl>();
    int sourceCalls = 0;
    int copyCalls = 0;
    source->connect([&] { ++sourceCalls; });
    PropertyNotifierImpl copy(*source);
    copy.connect([&] { ++copyCalls; });
    source->fire();
    copy.fire();
    EXPECT_EQ(sourceCalls, 2);
    EXPECT_EQ(copyCalls, 2);

    PropertyNotifierImpl moved(std::move(copy));
    // Looks at the moved-from object on purpose: it must be empty, so that firing it leaves
    // sourceCalls at 2.
    EXPECT_TRUE(copy.isEmpty());
    copy.fire();
    EXPECT_EQ(sourceCalls, 2);
}

TEST(PropertyNotifierTest, ConnectionsExpireWithTheirNotifierAndDisconnectingThenOnlyClearsTheFlag) {
    auto notifier = std::make_shared<PropertyNotifierImpl>();
    const auto weak = notifier->connect([] {});
    // This lock keeps the connection alive beyond its notifier.
    auto held = weak.lock();
    notifier.reset();
    ASSERT_TRUE(held->connected());
    held->disconnect();
    held->disconnect();
    EXPECT_FALSE(held->connected());
    held.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(PropertyNotifierTest, ListNotifiersPassTheChangeOrAResetWithEmptyLists) {
    BasicPropertyListNotifierImpl<std::string> notifier;
    std::vector<std::tuple<bool, Texts, Texts>> calls;
    notifier.connect([&](bool reset, Texts added, Texts removed) { calls.emplace_back(reset, added, removed); });
    const auto added = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a"});
    notifier.fire(added, nullptr);
    notifier.fireReset();
    ASSERT_EQ(calls.size(), 2u);
    // Shared pointers compare by address, so the callback must receive the very list that was
    // fired.
    EXPECT_EQ(calls[0], std::make_tuple(false, added, Texts()));
    EXPECT_EQ(calls[1], std::make_tuple(true, Texts(), Texts()));
}

}  // namespace
}  // namespace ZynUnified
