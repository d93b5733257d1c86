#pragma once

#include <memory>
#include <string>

#include "VMREST/VMRESTConversions.h"
#include "runtime/Error.h"

namespace zyn {

class VMRESTSession;

// What a server session tells its voicemail source. Each call comes from a snapshot of the session's observers,
// with no lock of the session held, on the thread that noticed: the notification thread for the channel's news, a
// voicemail pool worker for the keep-alive and the renewal.
class VMRESTSessionObserver {
public:
    virtual ~VMRESTSessionObserver() = default;

    // A message changed on the server.
    virtual void vmrestSessionNewUpdateNotification(const std::shared_ptr<VMRESTSession>& /*session*/,
                                                    const std::string& /*messageId*/, ZynVMRESTEventType /*event*/) {}
    // The notification channel's long poll failed.
    virtual void vmrestSessionNotificationFailure(const std::shared_ptr<VMRESTSession>& /*session*/,
                                                  const ErrorPtr& /*error*/) {}
    // The notification channel renewed its subscription: events may have been missed.
    virtual void vmrestSessionRenewSubscription() = 0;
    virtual void vmrestSessionNotificationDidStart() = 0;
    virtual void vmrestSessionNotificationStartDidFail(const ErrorPtr& error) = 0;
    // Never sent.
    virtual void vmrestSessionGetSubscriptionIDFailed(const ErrorPtr& error) = 0;
    virtual void vmrestSessionRenewSubscriptionFailed(const ErrorPtr& error) = 0;
    // The keep-alive's version check failed: the server session is gone.
    virtual void vmrestSessionRefreshSessionFailed(const ErrorPtr& error) = 0;
};

using VMRESTSessionObserverPtr = std::shared_ptr<VMRESTSessionObserver>;

}  // namespace zyn
