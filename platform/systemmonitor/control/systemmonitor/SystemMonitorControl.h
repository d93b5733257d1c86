#pragma once

#include "systemmonitor/SystemMonitor.h"

namespace ZynSystemMonitor {

// What a host or a test raises in the process's system monitor. Observers are told on the calling thread.
struct SystemMonitorControl {
    // Foreground at first.
    static void setAppState(AppStateEnum::AppState state);
    // Also moves the application state: entering or waking in the background to Background or WokenInBackground,
    // leaving it to Foreground.
    static void raiseAppEvent(AppStateEventTypeEnum::AppEventType type);
    static void raisePowerEvent(PowerEventTypeEnum::PowerEventType type);
};

}  // namespace ZynSystemMonitor
