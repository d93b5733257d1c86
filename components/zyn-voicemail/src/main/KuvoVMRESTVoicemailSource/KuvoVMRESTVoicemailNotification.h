#pragma once

#include <atomic>
#include <memory>

#include "VMREST/VMRESTSession.h"
#include "runtime/Thread.h"

namespace zyn {

// The notification thread of one connected source, "KuvoVMRESTVoicemailNotification Work Thread": it runs the
// session's notification channel, whose long poll blocks it, once, from construction until the channel ends. The
// session reports the channel's news to the source, which turns it into pool tasks.
//
// Destroying the object waits for the thread, which ends once the session has been logged out; on the thread
// itself (the last reference to the source may fall there, inside a callback of the channel) it does not wait, and
// the thread ends on its own once the channel returns. The thread keeps what it uses alive, so either order is safe.
class KuvoVMRESTVoicemailNotification {
public:
    // Starts the thread at once.
    explicit KuvoVMRESTVoicemailNotification(VMRESTSessionPtr session);
    ~KuvoVMRESTVoicemailNotification();
    KuvoVMRESTVoicemailNotification(const KuvoVMRESTVoicemailNotification&) = delete;
    KuvoVMRESTVoicemailNotification& operator=(const KuvoVMRESTVoicemailNotification&) = delete;

private:
    // The thread's body, owned jointly by this object and, while it runs, by the thread.
    class Channel;

    std::shared_ptr<Channel> channel_;
    Thread workThread_;
};

}  // namespace zyn
