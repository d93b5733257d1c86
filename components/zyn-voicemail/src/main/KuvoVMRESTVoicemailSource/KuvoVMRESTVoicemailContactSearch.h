#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VMREST/VMRESTSession.h"
#include "Voicemail/VoicemailContactSearch.h"
#include "runtime/Thread.h"

namespace zyn {

// The address-book search of one server session. Its work thread, "KuvoVMRESTVoicemailContactSearch Work Thread",
// takes the latest query, asks the server, cuts the answer to the maximum and tells the listeners, on that thread.
// At most one query waits: a newer one replaces it.
//
// Destroying the object stops the thread and waits for it: after the lookup in progress and its listeners, if
// any. The query still waiting then is answered on the destroying thread, as one that was never sent, so that no
// query is left without an answer. While it looks up and tells, the thread holds the object (when a shared pointer owns
// it), so the last reference may fall inside a listener, on the thread itself: the object is then destroyed there,
// without waiting, and the thread ends on its own.
class KuvoVMRESTVoicemailContactSearch : public VoicemailContactSearch,
                                         public std::enable_shared_from_this<KuvoVMRESTVoicemailContactSearch> {
public:
    // Starts the thread, which waits for a query.
    KuvoVMRESTVoicemailContactSearch(std::int32_t maxResults, VMRESTSessionPtr session);
    ~KuvoVMRESTVoicemailContactSearch() override;
    KuvoVMRESTVoicemailContactSearch(const KuvoVMRESTVoicemailContactSearch&) = delete;
    KuvoVMRESTVoicemailContactSearch& operator=(const KuvoVMRESTVoicemailContactSearch&) = delete;

    void search(const std::string& query) override;

private:
    // The thread's body and the state it shares with this object, owned jointly by both while the thread runs.
    class Worker;

    std::shared_ptr<Worker> worker_;
    Thread workThread_;
};

}  // namespace zyn
