// SKELETON: empty bodies that keep the module linking until this topic is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSystemMonitorObserver.h"

namespace ZynUnified {

VoicemailSystemMonitorObserver::VoicemailSystemMonitorObserver(std::weak_ptr<VoicemailAdapter> adapter) {}
VoicemailSystemMonitorObserver::~VoicemailSystemMonitorObserver() {}
void VoicemailSystemMonitorObserver::onPowerEvent(ZynSystemMonitor::PowerEventTypeEnum::PowerEventType type) {}
void VoicemailSystemMonitorObserver::onAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::AppEventType type) {}

}  // namespace ZynUnified
