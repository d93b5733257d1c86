#include "CurlPool.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "NetSettings.h"
#include "runtime/NeverDestroyed.h"

namespace zyn::http::curl {
namespace {

// Idle multi handles beyond this are closed rather than kept.
constexpr std::size_t kLargestCache = 16;
// Idle connections that one multi handle keeps.
constexpr long kConnectionsPerMulti = 8;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// The locks that libcurl asks for, one for each kind of shared data. Never destroyed: the share's last user may
// go during the process's exit.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& shareLocks() {
    static NeverDestroyed<std::array<std::mutex, CURL_LOCK_DATA_LAST>> locks;
    return *locks;
}

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
    shareLocks()[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void*) {
    shareLocks()[data].unlock();
}

std::shared_ptr<CURLSH> newShare() {
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    // Name answers only: TLS sessions are not kept at all (see Exchange::configure).
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return std::shared_ptr<CURLSH>(share, ShareDeleter());
}

struct Cache {
    Cache() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = newShare();
    }

    std::mutex mutex;  // guards the members below
    std::uint64_t generation = 0;
    std::shared_ptr<CURLSH> share;
    std::vector<CURLM*> idle;  // the most recently used last
};

// The first call initialises libcurl, on whichever thread comes first.
Cache& cache() {
    static NeverDestroyed<Cache> instance;
    return *instance;
}

}  // namespace

void SlistDeleter::operator()(curl_slist* list) const {
    for (curl_slist* entry = list; entry; entry = entry->next) OPENSSL_cleanse(entry->data, std::strlen(entry->data));
    curl_slist_free_all(list);
}

bool append(Slist& list, const char* line) {
    curl_slist* head = curl_slist_append(list.get(), line);
    if (!head) return false;
    static_cast<void>(list.release());
    list.reset(head);
    return true;
}

Easy newEasy(std::shared_ptr<CURLSH>& share) {
    Cache& state = cache();
    {
        std::lock_guard lock(state.mutex);
        share = state.share;
    }
    Easy easy(curl_easy_init());
    if (easy && share) curl_easy_setopt(easy.get(), CURLOPT_SHARE, share.get());
    return easy;
}

PooledMulti::PooledMulti() {
    Cache& state = cache();
    {
        std::lock_guard lock(state.mutex);
        generation_ = state.generation;
        if (!state.idle.empty()) {
            multi_ = state.idle.back();
            state.idle.pop_back();
            return;
        }
    }
    multi_ = curl_multi_init();
    if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kConnectionsPerMulti);
}

PooledMulti::~PooledMulti() {
    if (!multi_) return;
    Cache& state = cache();
    {
        std::lock_guard lock(state.mutex);
        if (generation_ == state.generation && state.idle.size() < kLargestCache) {
            state.idle.push_back(multi_);
            return;
        }
    }
    curl_multi_cleanup(multi_);
}

}  // namespace zyn::http::curl

namespace zyn::netutils {

void closeCachedConnections() {
    using http::curl::cache;
    std::vector<CURLM*> idle;
    std::shared_ptr<CURLSH> oldShare = http::curl::newShare();
    {
        std::lock_guard lock(cache().mutex);
        ++cache().generation;
        idle.swap(cache().idle);
        cache().share.swap(oldShare);
    }
    for (CURLM* multi : idle) curl_multi_cleanup(multi);
}

}  // namespace zyn::netutils
