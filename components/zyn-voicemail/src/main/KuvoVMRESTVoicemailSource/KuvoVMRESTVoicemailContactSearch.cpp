#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailContactSearch.h"

#include <utility>

#include "VMREST/VMRESTErrors.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/Condition.h"
#include "runtime/Mutex.h"

namespace zyn {

class KuvoVMRESTVoicemailContactSearch::Worker : public Runnable {
public:
    Worker(VMRESTSessionPtr session, std::int32_t maxResults, KuvoVMRESTVoicemailContactSearch* owner)
        : session_(std::move(session)), maxResults_(maxResults), owner_(owner) {}

    void run() override {
        // Set before the thread starts; from here on the thread owns this body until it returns.
        const std::shared_ptr<Worker> self = std::move(self_);
        for (;;) {
            std::string query;
            // Released after the lock: the last reference to the search may be this one.
            std::shared_ptr<KuvoVMRESTVoicemailContactSearch> owner;
            {
                ScopedLock lock(&mutex_);
                if (stop_) return;
                if (pending_.empty()) {
                    queryArrived_.wait(mutex_);
                    continue;
                }
                query = std::move(pending_);
                pending_.clear();
                if (ownerShared_) {
                    owner = ownerReference_.lock();
                    // Gone already: its destructor is waiting for this thread.
                    if (!owner) return;
                }
            }
            ErrorPtr error;
            std::vector<VoicemailContactPtr> contacts = session_->searchContactByName(query, error);
            // Compared as unsigned sizes: a negative maximum keeps every entry.
            if (maxResults_ != 0 && contacts.size() > static_cast<std::size_t>(maxResults_))
                contacts.resize(static_cast<std::size_t>(maxResults_));
            (owner ? owner.get() : owner_)->notifySearchComplete(query, error, contacts);
        }
    }

    void setQuery(const std::string& query, const std::weak_ptr<KuvoVMRESTVoicemailContactSearch>& owner) {
        ScopedLock lock(&mutex_);
        if (!ownerShared_ && !owner.expired()) {
            ownerReference_ = owner;
            ownerShared_ = true;
        }
        pending_ = query;
        queryArrived_.broadcast();
    }

    // Returns the query that the thread has not taken up, which it now never will.
    std::string stop() {
        ScopedLock lock(&mutex_);
        stop_ = true;
        queryArrived_.broadcast();
        return std::exchange(pending_, {});
    }

    std::shared_ptr<Worker> self_;

private:
    const VMRESTSessionPtr session_;
    const std::int32_t maxResults_;
    // Valid until the owner's destructor has joined the thread, which it does unless it runs on the thread.
    KuvoVMRESTVoicemailContactSearch* const owner_;

    Mutex mutex_;  // never held while the server is asked or the owner is told
    Condition queryArrived_;
    std::string pending_ GUARDED_BY(mutex_);
    bool stop_ GUARDED_BY(mutex_) = false;
    // The owning shared pointers, once a query has shown that there are some.
    std::weak_ptr<KuvoVMRESTVoicemailContactSearch> ownerReference_ GUARDED_BY(mutex_);
    bool ownerShared_ GUARDED_BY(mutex_) = false;
};

KuvoVMRESTVoicemailContactSearch::KuvoVMRESTVoicemailContactSearch(std::int32_t maxResults, VMRESTSessionPtr session)
    : VoicemailContactSearch(maxResults),
      worker_(std::make_shared<Worker>(std::move(session), getMaxResults(), this)),
      workThread_("KuvoVMRESTVoicemailContactSearch Work Thread") {
    worker_->self_ = worker_;
    // The thread that did not start never takes its share; the query kept then is answered when this ends.
    if (workThread_.start(worker_.get()) != 0) worker_->self_.reset();
}

KuvoVMRESTVoicemailContactSearch::~KuvoVMRESTVoicemailContactSearch() {
    const std::string unanswered = worker_->stop();
    // Returns at once on the work thread itself.
    workThread_.join();
    // After the answer to the lookup in progress, if any: every query is answered, this one as never sent.
    if (!unanswered.empty()) notifySearchComplete(unanswered, searchNotSentError(), {});
}

void KuvoVMRESTVoicemailContactSearch::search(const std::string& query) {
    worker_->setQuery(query, weak_from_this());
}

}  // namespace zyn
