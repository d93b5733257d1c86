#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailNotification.h"

#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

namespace {

constexpr std::uint32_t kStackSize = 0x1E000;

}  // namespace

class KuvoVMRESTVoicemailNotification::Channel : public Runnable {
public:
    explicit Channel(VMRESTSessionPtr session) : session_(std::move(session)) {}

    void run() override {
        // Set before the thread starts; from here on the thread owns this body until it returns.
        const std::shared_ptr<Channel> self = std::move(self_);
        VM_LOG_DEBUG("Entering");
        if (destroying_) {
            VM_LOG_ERROR("Failed  to start notification as the thread is already being destroyed");
        } else if (session_->isConnected()) {
            session_->startNotification();
        } else {
            VM_LOG_ERROR("Failed  to start notification as the vmrest session is not connected");
        }
        VM_LOG_DEBUG("Exiting");
    }

    std::shared_ptr<Channel> self_;
    std::atomic<bool> destroying_ = false;

private:
    const VMRESTSessionPtr session_;
};

KuvoVMRESTVoicemailNotification::KuvoVMRESTVoicemailNotification(VMRESTSessionPtr session)
    : channel_(std::make_shared<Channel>(std::move(session))),
      workThread_("KuvoVMRESTVoicemailNotification Work Thread") {
    VM_LOG_DEBUG("KuvoVMRESTVoicemailNotification Entering");
    workThread_.setStackSize(kStackSize);
    channel_->self_ = channel_;
    // The thread that did not start never takes its share.
    if (workThread_.start(channel_.get()) != 0) channel_->self_.reset();
}

KuvoVMRESTVoicemailNotification::~KuvoVMRESTVoicemailNotification() {
    VM_LOG_DEBUG("~KuvoVMRESTVoicemailNotification Entering");
    channel_->destroying_ = true;
    // Returns at once on the work thread itself.
    workThread_.join();
    VM_LOG_DEBUG("~KuvoVMRESTVoicemailNotification Exiting");
}

}  // namespace zyn
