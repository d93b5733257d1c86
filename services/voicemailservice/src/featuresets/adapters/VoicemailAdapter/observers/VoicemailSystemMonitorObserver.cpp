/*
 * Relays power and application-state events to the VoicemailAdapter methods of the same name
 * through postToAdapter, passing the event type on unchanged and keeping no record of earlier
 * events.
 */
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSystemMonitorObserver.h"

#include "featuresets/adapters/VoicemailAdapter/observers/AdapterTaskPoster.h"
#include "logging/Log.h"

namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService");

}  // namespace

VoicemailSystemMonitorObserver::VoicemailSystemMonitorObserver(std::weak_ptr<VoicemailAdapter> adapter)
    : adapter_(std::move(adapter)) {}

VoicemailSystemMonitorObserver::~VoicemailSystemMonitorObserver() = default;

// No event type is filtered out here; the adapter has to choose which ones matter to it.
void VoicemailSystemMonitorObserver::onPowerEvent(ZynSystemMonitor::PowerEventTypeEnum::PowerEventType type) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::onPowerEvent", &VoicemailAdapter::onPowerEvent, type);
}

void VoicemailSystemMonitorObserver::onAppEvent(ZynSystemMonitor::AppStateEventTypeEnum::AppEventType type) {
    ZYN_LOG_DEBUG(logger, "");
    postToAdapter(adapter_, "VoicemailAdapter::onAppEvent", &VoicemailAdapter::onAppEvent, type);
}

}  // namespace ZynUnified
