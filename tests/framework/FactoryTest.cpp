#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/FrameworkControl.h"
#include "framework/UnifiedFactory.h"
#include "support/Wait.h"

namespace ZynUnified {
namespace {

class Widget : public virtual UnifiedService {};
class Gadget : public virtual UnifiedService {};

class WidgetImpl : public Widget, public UnifiedServiceImpl {
public:
    explicit WidgetImpl(std::shared_ptr<UnifiedFactory> factory)
        : UnifiedServiceImpl(std::move(factory), "WidgetImpl") {}

protected:
    void initNotifiers() override { ensureNotifiers<UnifiedServiceNotifiersImpl, UnifiedServiceObserver>(); }
};

// Records the framework's calls in one journal shared by every feature set of a test.
class RecordingFeatureSet : public FeatureSet, public FeatureSetAdapter {
public:
    RecordingFeatureSet(std::vector<std::string>& journal, std::vector<std::uint32_t> dependencies)
        : journal_(journal), dependencies_(std::move(dependencies)) {}

    void StartFeatureSet(std::uint32_t id, ServiceEvents) override {
        journal_.push_back("start " + std::to_string(id));
    }
    void StopFeatureSet(std::uint32_t id, ServiceEvents) override { journal_.push_back("stop " + std::to_string(id)); }
    void Destroy() override { journal_.push_back("destroy"); }
    bool IsFeatureSetStarted(std::uint32_t) override { return false; }
    bool IsFeatureSetProvisioned(std::uint32_t) override { return true; }
    std::vector<std::uint32_t> GetFeatureSetDependencies(std::uint32_t) override { return dependencies_; }

private:
    std::vector<std::string>& journal_;
    const std::vector<std::uint32_t> dependencies_;
};

class FactoryTest : public testing::Test {
protected:
    ~FactoryTest() override { factory->shutDown(); }

    void addFeatureSet(std::uint32_t id, std::vector<std::uint32_t> dependencies) {
        factory->getFeatureSetMap()->addItem(std::to_string(id), id,
                                             std::make_shared<RecordingFeatureSet>(journal, std::move(dependencies)));
    }

    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
    std::vector<std::string> journal;
};

TEST_F(FactoryTest, AsksTheFrameworkOnceToLoadATypeItLacks) {
    const std::string name = TypeMap<UnifiedService>::typeName<Widget>();
    EXPECT_EQ(factory->getService<Widget>(), nullptr);
    EXPECT_EQ(factory->getService<Widget>(), nullptr);
    EXPECT_EQ(factory->loadRequests(name), 1);

    // A loader that appears later is not asked for a type whose load was already asked for.
    FrameworkControl::setLoader(*factory, name, [](UnifiedFactory& factory) {
        factory.getServiceMap()->addItem<Widget>(7, std::make_shared<WidgetImpl>(factory.shared_from_this()));
    });
    EXPECT_EQ(factory->getService<Widget>(), nullptr);
    EXPECT_EQ(factory->loadRequests(name), 1);
}

TEST_F(FactoryTest, LoadsATypeOnItsFirstMissAndFindsItByNameAndId) {
    const std::string name = TypeMap<UnifiedService>::typeName<Widget>();
    FrameworkControl::setLoader(*factory, name, [](UnifiedFactory& factory) {
        factory.getServiceMap()->addItem<Widget>(7, std::make_shared<WidgetImpl>(factory.shared_from_this()));
    });
    const auto widget = factory->getService<Widget>();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(factory->getService<Widget>(), widget);
    EXPECT_EQ(factory->getServiceMap()->getItem(7), widget);
    EXPECT_EQ(factory->loadRequests(name), 1);
}

// Whether the thread of that id waits, as a thread blocked on a lock or a condition does.
bool isSleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

TEST_F(FactoryTest, ALookupWhileAnotherThreadLoadsTheTypeAnswersWhatThatLoadRegisters) {
    const std::string name = TypeMap<UnifiedService>::typeName<Widget>();
    std::mutex mutex;
    std::condition_variable changed;
    bool loading = false;
    bool released = false;
    FrameworkControl::setLoader(*factory, name, [&](UnifiedFactory& factory) {
        std::unique_lock lock(mutex);
        loading = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        factory.getServiceMap()->addItem<Widget>(7, std::make_shared<WidgetImpl>(factory.shared_from_this()));
    });
    std::thread first([&] { factory->getService<Widget>(); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return loading; });
    }

    std::atomic<pid_t> secondId = 0;
    std::atomic<bool> secondDone = false;
    std::shared_ptr<Widget> seen;
    std::thread second([&] {
        secondId = gettid();
        seen = factory->getService<Widget>();
        secondDone = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return secondDone || (secondId != 0 && isSleeping(secondId)); }));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    first.join();
    second.join();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(factory->loadRequests(name), 1);
}

TEST_F(FactoryTest, AnItemOfAnotherTypeIsNotFoundAndAReplacementChangesOneMapOnly) {
    const auto map = factory->getServiceMap();
    const auto first = std::make_shared<WidgetImpl>(factory);
    map->addItem(TypeMap<UnifiedService>::typeName<Gadget>(), 1, first);
    EXPECT_EQ(map->getItem<Gadget>(), nullptr);

    const auto second = std::make_shared<WidgetImpl>(factory);
    map->addItem("other", 1, second);
    EXPECT_EQ(map->getItem(1), second);
    EXPECT_EQ(map->getItem(TypeMap<UnifiedService>::typeName<Gadget>()), first);
    EXPECT_EQ(TypeMap<UnifiedService>::getItemTypeName(nullptr), "NULL");
}

TEST_F(FactoryTest, StartsDependenciesFirstAndStopsDependentsFirst) {
    addFeatureSet(1404, {1300});
    addFeatureSet(1300, {1100});  // 1100 is the framework's own: the factory holds nothing under it
    ASSERT_TRUE(factory->startFeatureSet(1404));
    EXPECT_TRUE(factory->startFeatureSet(1300));  // already started: nothing happens
    EXPECT_TRUE(factory->isFeatureSetStarted(1300));
    ASSERT_TRUE(factory->stopFeatureSet(1300));
    EXPECT_FALSE(factory->isFeatureSetStarted(1404));
    EXPECT_FALSE(factory->stopFeatureSet(1404));
    EXPECT_EQ(journal, (std::vector<std::string>{"start 1300", "start 1404", "stop 1404", "stop 1300"}));
}

TEST_F(FactoryTest, DestroyingStopsTheStartedFeatureSetsLastStartedFirstThenDestroysEach) {
    addFeatureSet(1300, {});
    addFeatureSet(1404, {1300});
    addFeatureSet(1500, {});
    ASSERT_TRUE(factory->startFeatureSet(1404));
    factory->destroyFeatureSets();
    EXPECT_EQ(journal, (std::vector<std::string>{"start 1300", "start 1404", "stop 1404", "stop 1300", "destroy",
                                                 "destroy", "destroy"}));
}

TEST_F(FactoryTest, RefusesAFeatureSetItCannotDriveOrThatDependsOnItself) {
    EXPECT_FALSE(factory->startFeatureSet(42));
    addFeatureSet(1, {2});
    addFeatureSet(2, {1});
    EXPECT_FALSE(factory->startFeatureSet(1));
    EXPECT_TRUE(journal.empty());
}

TEST_F(FactoryTest, KeepsAuthenticatorNamesPerFeatureSet) {
    factory->setAuthenticatorName(1404, "Voicemail");
    factory->setAuthenticatorDisplayName(1404, "Voice mail");
    EXPECT_EQ(factory->getAuthenticatorName(1404), "Voicemail");
    EXPECT_EQ(factory->getAuthenticatorDisplayName(1404), "Voice mail");
    EXPECT_EQ(factory->getAuthenticatorName(1300), "");
}

TEST_F(FactoryTest, ReportsAModuleOrEntryThatCannotBeFound) {
    EXPECT_FALSE(factory->loadModule("libNoSuchModule.so", "InjectNothing"));
}

// Identifiers come from random bytes drawn for many objects at once, one supply per thread: objects made on several
// threads at once, more than one supply each, still get identifiers of their own, random in the 8-4-4-4-12 form.
TEST_F(FactoryTest, GivesEveryObjectItsOwnRandomIdentifierOnEveryThread) {
    constexpr int kThreads = 4;
    constexpr int kObjectsEach = 700;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (auto& guids : made)
        threads.emplace_back([&] {
            for (int index = 0; index < kObjectsEach; ++index)
                guids.push_back(std::make_shared<WidgetImpl>(factory)->getGuid());
        });
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& guids : made) {
        for (const auto& guid : guids) {
            ASSERT_EQ(guid.size(), 36u) << guid;
            for (std::size_t at = 0; at < guid.size(); ++at) {
                const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
                ASSERT_TRUE(dash ? guid[at] == '-' : std::isxdigit(guid[at]) && !std::isupper(guid[at])) << guid;
            }
            EXPECT_EQ(guid[14], '4') << guid;
            EXPECT_NE(std::string("89ab").find(guid[19]), std::string::npos) << guid;
            distinct.insert(guid);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kObjectsEach));
}

}  // namespace
}  // namespace ZynUnified
