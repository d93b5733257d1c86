#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "VoicemailUtils/VoicemailTask.h"
#include "VoicemailUtils/VoicemailUtils.h"

// The queued work of the server-backed source: one task class per kind, each named after its operation (the name
// that the pool worker takes while it runs the task). A task is made on the caller's thread, runs once on a pool
// worker and holds the source until it is destroyed, so the source outlives every task it queued.
namespace zyn {

// Holds the source and the call's values, in order, and runs a worker of the source with them. Members are
// released in reverse order (values, then the source) before the pool is told that one task fewer is alive.
template <typename... Held>
class KuvoVMRESTSourceTask : public VoicemailTask {
public:
    explicit KuvoVMRESTSourceTask(KuvoVMRESTVoicemailSourcePtr source, Held... held)
        : source_(std::move(source)), held_(std::move(held)...) {}

protected:
    using Source = KuvoVMRESTVoicemailSource;

    // `worker` is called with the source and the held values.
    template <typename Worker>
    void run(Worker&& worker) {
        std::apply([&](Held&... held) { std::invoke(worker, *source_, held...); }, held_);
    }

private:
    KuvoVMRESTVoicemailSourcePtr source_;
    std::tuple<Held...> held_;
};

class KuvoVMRESTConnectHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::connect); }
};

class KuvoVMRESTDisableAlternateGreetingHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleDisableAlternateGreeting); }
};

class KuvoVMRESTDisconnectHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::disconnect); }
};

class KuvoVMRESTEnableAlternateGreetingHandler final : public KuvoVMRESTSourceTask<VoicemailDatePtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleEnableAlternateGreeting); }
};

class KuvoVMRESTExpungeHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::expunge); }
};

class KuvoVMRESTFetchAllMessagesHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::fetchAllMessages); }
};

class KuvoVMRESTFetchBroadcastMessageBodyHandler final
    : public KuvoVMRESTSourceTask<BroadcastMessagePtr, DownloadClaimPtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::fetchBodyForBroadcastMessage); }
};

class KuvoVMRESTFetchDeletedMessagesOnDemandHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::fetchDeletedMessages); }
};

class KuvoVMRESTFetchSentMessagesOnDemandHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::fetchSentMessages); }
};

class KuvoVMRESTFetchVoicemailBodyHandler final
    : public KuvoVMRESTSourceTask<KuvoVMRESTVoicemailPtr, DownloadClaimPtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::fetchBodyForVoicemail); }
};

class KuvoVMRESTFetchVoicemailURIHandler final : public KuvoVMRESTSourceTask<KuvoVMRESTVoicemailPtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::fetchURIsForVoicemail); }
};

class KuvoVMRESTForwardVoicemailHandler final : public KuvoVMRESTSourceTask<VoicemailPtr, VoicemailComposePtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override {
        run([](Source& source, VoicemailPtr& voicemail, VoicemailComposePtr& composition) {
            source.forwardMessage(composition, voicemail);
        });
    }
};

class KuvoVMRESTGetAlternateGreetingHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleGetAlternateGreeting); }
};

class KuvoVMRESTGetIsAlternateGreetingEnabledHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleGetIsAlternateGreetingEnabled); }
};

class KuvoVMRESTGetMailboxInfolHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleGetMailboxInfo); }
};

class KuvoVMRESTGetStandardGreetingHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleGetStandardGreeting); }
};

class KuvoVMRESTGetVoiceNameHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleGetVoiceName); }
};

class KuvoVMRESTNotificationFailureEventHandler final : public KuvoVMRESTSourceTask<ErrorPtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::notifyVoicemailSourceDidBecomeInvalid); }
};

class KuvoVMRESTSendVoicemailHandler final : public KuvoVMRESTSourceTask<VoicemailComposePtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::sendMessage); }
};

class KuvoVMRESTSetAlternateGreetingHandler final : public KuvoVMRESTSourceTask<std::string> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleSetAlternateGreeting); }
};

class KuvoVMRESTSetDeletedHandler final : public KuvoVMRESTSourceTask<KuvoVMRESTVoicemailPtr, bool> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override {
        run([](Source& source, KuvoVMRESTVoicemailPtr& voicemail, bool deleted) {
            source.setDeleted(deleted, voicemail);
        });
    }
};

class KuvoVMRESTSetHeardHandler final : public KuvoVMRESTSourceTask<BroadcastMessagePtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::setHeard); }
};

class KuvoVMRESTSetReadHandler final : public KuvoVMRESTSourceTask<KuvoVMRESTVoicemailPtr, bool> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override {
        run([](Source& source, KuvoVMRESTVoicemailPtr& voicemail, bool read) { source.setRead(read, voicemail); });
    }
};

class KuvoVMRESTSetStandardGreetingHandler final : public KuvoVMRESTSourceTask<std::string> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleSetStandardGreeting); }
};

class KuvoVMRESTSetUrgentHandler final : public KuvoVMRESTSourceTask<KuvoVMRESTVoicemailPtr, bool> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override {
        run([](Source& source, KuvoVMRESTVoicemailPtr& voicemail, bool urgent) {
            source.setUrgent(urgent, voicemail);
        });
    }
};

class KuvoVMRESTSetVoiceNameHandler final : public KuvoVMRESTSourceTask<std::string> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::handleSetVoiceName); }
};

class KuvoVMRESTStartNotificationDidFail final : public KuvoVMRESTSourceTask<ErrorPtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::notifyVoicemailSourceStartNotificationDidFail); }
};

class KuvoVMRESTStartNotificationEventHandler final : public KuvoVMRESTSourceTask<> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::notifyVoicemailSourceDidStartNotification); }
};

class KuvoVMRESTUpdateVoicemailEventHandler final : public KuvoVMRESTSourceTask<ZynVMRESTEventType, std::string> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override {
        run([](Source& source, ZynVMRESTEventType event, const std::string& messageId) {
            source.applyQueuedEvent(messageId, event);
        });
    }
};

class KuvoVMRESTUpdateVoicemailInStorage final : public KuvoVMRESTSourceTask<VoicemailPtr> {
public:
    using KuvoVMRESTSourceTask::KuvoVMRESTSourceTask;
    void execute() override { run(&Source::writeVoicemailToStorage); }
};

}  // namespace zyn

// ---- the queueing of the source's operations ----

namespace zyn {

template <typename Task, typename... Held>
bool KuvoVMRESTVoicemailSource::queue(Held... held) {
    return VoicemailUtils::getInstance()->enqueue(std::make_shared<Task>(sharedFromThis(), std::move(held)...));
}

template <typename Task, typename... Held>
void KuvoVMRESTVoicemailSource::queueWhenStarted(const Refusal& refusal, Held... held) {
    if (!isStarted()) {
        logRefusal(refusal);
        return;
    }
    queue<Task>(std::move(held)...);
}

}  // namespace zyn
