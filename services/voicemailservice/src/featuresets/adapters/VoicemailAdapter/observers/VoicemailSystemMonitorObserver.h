#pragma once

#include <memory>

#include "systemmonitor/SystemMonitor.h"

namespace ZynUnified {

class VoicemailAdapter;

// Hands power and application-state events to the adapter, as tasks on the services dispatcher. Holds the adapter
// weakly. Called on the system monitor's threads.
class VoicemailSystemMonitorObserver : public ZynSystemMonitor::PowerEventObserver,
                                       public ZynSystemMonitor::AppEventObserver {
public:
    explicit VoicemailSystemMonitorObserver(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailSystemMonitorObserver() override;

    void onPowerEvent(ZynSystemMonitor::PowerEventTypeEnum::PowerEventType type) override;
    void onAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::AppEventType type) override;

private:
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
