/*
 * Checks a set that holds each observer once, does not keep observers alive, and calls a given
 * method on those it still has. Recorder logs the calls it receives, and its onChange hook lets a
 * test act in the middle of a notification.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ObserverSet.h"

namespace {

class Observer {
public:
    virtual ~Observer() = default;
    virtual void changed(const std::string& what) = 0;
};

class Recorder : public Observer {
public:
    void changed(const std::string& what) override {
        // Logged before the hook runs, so the call is on record even if the hook takes this
        // observer out of the set.
        seen.push_back(what);
        if (onChange) onChange();
    }

    std::vector<std::string> seen;
    std::function<void()> onChange;
};

TEST(ObserverSet, HoldsEachObserverOnce) {
    zyn::ObserverSet<Observer> observers;
    const auto recorder = std::make_shared<Recorder>();
    EXPECT_TRUE(observers.add(recorder));
    EXPECT_FALSE(observers.add(recorder));

    observers.notify(&Observer::changed, std::string("once"));
    EXPECT_EQ(recorder->seen, std::vector<std::string>{"once"});

    EXPECT_TRUE(observers.remove(recorder));
    EXPECT_FALSE(observers.remove(recorder));
    observers.notify(&Observer::changed, std::string("gone"));
    EXPECT_EQ(recorder->seen, std::vector<std::string>{"once"});
}

TEST(ObserverSet, ForgetsObserversThatNoLongerLive) {
    zyn::ObserverSet<Observer> observers;
    const auto kept = std::make_shared<Recorder>();
    auto dropped = std::make_shared<Recorder>();
    observers.add(kept);
    observers.add(dropped);
    // Drops the last owner. The count of 1 below shows that the set held no share of its own.
    dropped.reset();

    std::size_t expired = 0;
    EXPECT_EQ(observers.snapshot(&expired).size(), 1u);
    EXPECT_EQ(expired, 1u);
    // The first snapshot also removed the dead entry, so this one finds none. The counter is set
    // anew and not added to, or it would still read 1.
    EXPECT_EQ(observers.snapshot(&expired).size(), 1u);
    EXPECT_EQ(expired, 0u);
}

// Observers run outside the set's lock, from a snapshot.
TEST(ObserverSet, LetsAnObserverChangeTheSetWhileItIsNotified) {
    zyn::ObserverSet<Observer> observers;
    const auto leaving = std::make_shared<Recorder>();
    const auto joining = std::make_shared<Recorder>();
    // The set changes during the first round, which runs on the old snapshot: joining misses
    // "first" and is the only one to get "second".
    leaving->onChange = [&] {
        observers.remove(leaving);
        observers.add(joining);
    };
    observers.add(leaving);

    observers.notify(&Observer::changed, std::string("first"));
    observers.notify(&Observer::changed, std::string("second"));
    EXPECT_EQ(leaving->seen, std::vector<std::string>{"first"});
    EXPECT_EQ(joining->seen, std::vector<std::string>{"second"});
}

}  // namespace
