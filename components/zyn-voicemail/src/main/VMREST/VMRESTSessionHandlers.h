#pragma once

#include <memory>

#include "VoicemailUtils/VoicemailTask.h"

namespace zyn {

class VMRESTSession;

// The session's own work on the voicemail pool. Each task keeps its session alive until it is destroyed, so that a
// timer is never re-armed and a subscription never renewed on the thread that noticed the need.

// Renews the notification subscription after the server changed the session cookie.
class VMRESTSessionRenewSubscribtionHandler : public VoicemailTask {
public:
    explicit VMRESTSessionRenewSubscribtionHandler(std::shared_ptr<VMRESTSession> session)
        : session_(std::move(session)) {}
    void execute() override;

private:
    const std::shared_ptr<VMRESTSession> session_;
};

// Re-arms the keep-alive after a response that set "REQUEST_TOKEN_KEY".
class VMRESTSessionRestartSessionTimerHandler : public VoicemailTask {
public:
    explicit VMRESTSessionRestartSessionTimerHandler(std::shared_ptr<VMRESTSession> session)
        : session_(std::move(session)) {}
    void execute() override;

private:
    const std::shared_ptr<VMRESTSession> session_;
};

// Re-arms the subscription renewal once the session has a subscription id.
class VMRESTSessionrestartSubscriptionTimerHandler : public VoicemailTask {
public:
    explicit VMRESTSessionrestartSubscriptionTimerHandler(std::shared_ptr<VMRESTSession> session)
        : session_(std::move(session)) {}
    void execute() override;

private:
    const std::shared_ptr<VMRESTSession> session_;
};

}  // namespace zyn
