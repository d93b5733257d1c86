/*
 * Keeps one process-wide monitor that stores the application state and passes application and
 * power events to the registered observers. Clients reach it as the abstract interface through the
 * factory, hosts through the static control functions, and both end at the same object. An
 * application event updates the state before observers hear of it; a power event leaves the state
 * alone.
 */
#include <atomic>

#include "runtime/NeverDestroyed.h"
#include "runtime/ObserverSet.h"
#include "systemmonitor/SystemMonitor.h"
#include "systemmonitor/SystemMonitorControl.h"

namespace ZynSystemMonitor {
namespace {

class SystemMonitorImpl : public SystemMonitor {
public:
    void addPowerEventObserver(std::weak_ptr<PowerEventObserver> observer) override { power_.add(observer); }
    void removePowerEventObserver(std::weak_ptr<PowerEventObserver> observer) override { power_.remove(observer); }
    void addAppEventObserver(std::weak_ptr<AppEventObserver> observer) override { app_.add(observer); }
    void removeAppEventObserver(std::weak_ptr<AppEventObserver> observer) override { app_.remove(observer); }
    std::int32_t getCurrentAppState() override { return state_; }

    // Changes the state silently; raiseAppEvent() adds the notification as a separate step.
    void setAppState(AppStateEnum::AppState state) { state_ = state; }
    // The enum type of the argument picks the overload and with it the observer set.
    void raise(AppStateEventTypeEnum::AppEventType type) { app_.notify(&AppEventObserver::onAppEvent, type); }
    void raise(PowerEventTypeEnum::PowerEventType type) { power_.notify(&PowerEventObserver::onPowerEvent, type); }

private:
    zyn::ObserverSet<PowerEventObserver> power_;
    zyn::ObserverSet<AppEventObserver> app_;
    // Atomic because one thread may read the state while another sets it.
    std::atomic<std::int32_t> state_ = AppStateEnum::Foreground;
};

// Lives for the whole process: observers may still call it while statics are destroyed.
const std::shared_ptr<SystemMonitorImpl>& instance() {
    static zyn::NeverDestroyed<std::shared_ptr<SystemMonitorImpl>> monitor(std::make_shared<SystemMonitorImpl>());
    return *monitor;
}

}  // namespace

PowerEventObserver::~PowerEventObserver() = default;
AppEventObserver::~AppEventObserver() = default;
SystemMonitor::~SystemMonitor() = default;

std::shared_ptr<SystemMonitor> SystemMonitorFactory::getInstance() {
    return instance();
}

void SystemMonitorControl::setAppState(AppStateEnum::AppState state) {
    instance()->setAppState(state);
}

void SystemMonitorControl::raiseAppEvent(AppStateEventTypeEnum::AppEventType type) {
    // A value outside these three leaves the state as it was but is still passed on below.
    switch (type) {
        case AppStateEventTypeEnum::EnteringBackground:
            instance()->setAppState(AppStateEnum::Background);
            break;
        case AppStateEventTypeEnum::LeavingBackground:
            instance()->setAppState(AppStateEnum::Foreground);
            break;
        case AppStateEventTypeEnum::WakeupInBackground:
            instance()->setAppState(AppStateEnum::WokenInBackground);
            break;
    }
    // Comes after the store, so an observer calling getCurrentAppState() from onAppEvent() no
    // longer sees the state from before: for WakeupInBackground it reads WokenInBackground (2),
    // unless another call has set the state since.
    instance()->raise(type);
}

void SystemMonitorControl::raisePowerEvent(PowerEventTypeEnum::PowerEventType type) {
    instance()->raise(type);
}

}  // namespace ZynSystemMonitor
