/*
 * Pool tasks that each make one call on the session they hold and hand no result back to whoever
 * queued them; a null session is only logged.
 */
#include "VMREST/VMRESTSessionHandlers.h"

#include "VMREST/VMRESTSession.h"
#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

void VMRESTSessionRenewSubscribtionHandler::execute() {
    VM_LOG_DEBUG("Entering");
    if (!session_) {
        VM_LOG_WARNING("vmrestSession is NULL");
    } else {
        ErrorPtr error;
        // A failed exchange has already marked the source invalid and told the observers inside
        // this call, so the error is only logged here. A successful one queues the task that
        // re-arms the renewal timer.
        session_->renewSubscription(error);
        if (error) VM_LOG_DEBUG("renewSubscription failed. Error description: " << error->getDescription());
    }
    VM_LOG_DEBUG("Exiting");
}

void VMRESTSessionRestartSessionTimerHandler::execute() {
    VM_LOG_DEBUG("Entering VMRESTSessionRestartSessionTimerHandler");
    if (!session_) {
        VM_LOG_WARNING("vmrestSession is NULL");
    } else {
        session_->restartSessionTimer();
    }
    VM_LOG_DEBUG("Exiting VMRESTSessionRestartSessionTimerHandler");
}

void VMRESTSessionrestartSubscriptionTimerHandler::execute() {
    VM_LOG_DEBUG("Entering VMRESTSessionrestartSubscriptionTimerHandler");
    if (!session_) {
        VM_LOG_WARNING("vmrestSession is NULL");
    } else {
        session_->restartSubscriptionTimer();
    }
    VM_LOG_DEBUG("Exiting VMRESTSessionrestartSubscriptionTimerHandler");
}

}  // namespace zyn
