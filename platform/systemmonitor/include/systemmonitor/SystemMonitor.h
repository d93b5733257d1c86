#pragma once

#include <cstdint>
#include <memory>

// The client's view of the machine and of its own application state. A host raises events through
// systemmonitor/SystemMonitorControl.h.
namespace ZynSystemMonitor {

namespace AppStateEventTypeEnum {
enum AppEventType : std::int32_t { EnteringBackground = 0, LeavingBackground = 1, WakeupInBackground = 2 };
}

namespace PowerEventTypeEnum {
enum PowerEventType : std::int32_t { PowerSuspend = 1, PowerResume = 2, PowerDown = 3, StatusChanged = 4 };
}

// What getCurrentAppState answers.
namespace AppStateEnum {
enum AppState : std::int32_t { Background = 0, Foreground = 1, WokenInBackground = 2 };
}

class PowerEventObserver {
public:
    virtual ~PowerEventObserver();
    // On the thread that raised the event.
    virtual void onPowerEvent(PowerEventTypeEnum::PowerEventType type) = 0;
};

class AppEventObserver {
public:
    virtual ~AppEventObserver();
    // On the thread that raised the event.
    virtual void onAppEvent(AppStateEventTypeEnum::AppEventType type) = 0;
};

// Observers are held weakly and called from a snapshot, with no lock held. Safe to call from any thread.
class SystemMonitor {
public:
    virtual ~SystemMonitor();
    virtual void addPowerEventObserver(std::weak_ptr<PowerEventObserver> observer) = 0;
    virtual void removePowerEventObserver(std::weak_ptr<PowerEventObserver> observer) = 0;
    virtual void addAppEventObserver(std::weak_ptr<AppEventObserver> observer) = 0;
    virtual void removeAppEventObserver(std::weak_ptr<AppEventObserver> observer) = 0;
    // An AppStateEnum::AppState value.
    virtual std::int32_t getCurrentAppState() = 0;
};

struct SystemMonitorFactory {
    // The one system monitor of the process.
    static std::shared_ptr<SystemMonitor> getInstance();
};

}  // namespace ZynSystemMonitor
