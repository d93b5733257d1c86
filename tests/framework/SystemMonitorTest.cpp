/*
 * Raises power and application events through SystemMonitorControl and checks what a registered
 * observer hears and which state the monitor reports. getInstance() returns the same monitor
 * again, so its state outlives a test that does not put it back. The monitor is given weak
 * pointers, and the test itself keeps its observer alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "systemmonitor/SystemMonitor.h"
#include "systemmonitor/SystemMonitorControl.h"

namespace ZynSystemMonitor {
namespace {

// One object takes both kinds of event, so its single list also shows the order between them.
struct Observer : PowerEventObserver, AppEventObserver {
    void onPowerEvent(PowerEventTypeEnum::PowerEventType type) override {
        events.push_back("power " + std::to_string(type));
    }
    void onAppEvent(AppStateEventTypeEnum::AppEventType type) override {
        events.push_back("app " + std::to_string(type));
    }
    std::vector<std::string> events;
};

TEST(SystemMonitorTest, TellsItsObserversOfPowerAndApplicationEventsAndKeepsTheState) {
    const auto monitor = SystemMonitorFactory::getInstance();
    ASSERT_EQ(monitor, SystemMonitorFactory::getInstance());
    const auto observer = std::make_shared<Observer>();
    monitor->addPowerEventObserver(std::weak_ptr<PowerEventObserver>(observer));
    monitor->addAppEventObserver(std::weak_ptr<AppEventObserver>(observer));

    SystemMonitorControl::raiseAppEvent(AppStateEventTypeEnum::EnteringBackground);
    EXPECT_EQ(monitor->getCurrentAppState(), AppStateEnum::Background);
    SystemMonitorControl::raisePowerEvent(PowerEventTypeEnum::PowerSuspend);
    SystemMonitorControl::raiseAppEvent(AppStateEventTypeEnum::LeavingBackground);
    EXPECT_EQ(monitor->getCurrentAppState(), AppStateEnum::Foreground);

    monitor->removePowerEventObserver(std::weak_ptr<PowerEventObserver>(observer));
    SystemMonitorControl::raisePowerEvent(PowerEventTypeEnum::PowerResume);
    // PowerResume left no entry, as the power registration was removed just before it; the
    // application one still stands.
    EXPECT_EQ(observer->events, (std::vector<std::string>{"app 0", "power 1", "app 1"}));

    // An observer that has gone is skipped.
    std::weak_ptr<AppEventObserver> gone = observer;
    monitor->removeAppEventObserver(gone);
    auto transient = std::make_shared<Observer>();
    monitor->addAppEventObserver(std::weak_ptr<AppEventObserver>(transient));
    // Ends the observer without removing it, so the next event meets an expired pointer.
    transient.reset();
    SystemMonitorControl::raiseAppEvent(AppStateEventTypeEnum::WakeupInBackground);
    EXPECT_EQ(monitor->getCurrentAppState(), AppStateEnum::WokenInBackground);
    // Undoes WokenInBackground for whatever uses the shared monitor next.
    SystemMonitorControl::setAppState(AppStateEnum::Foreground);
}

}  // namespace
}  // namespace ZynSystemMonitor
