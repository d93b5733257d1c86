#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>

#include "runtime/CHandle.h"

// The process's libcurl state: one initialisation, one share of name answers, and a cache of multi handles, each
// keeping the idle connections that its exchanges left behind. Safe to call from any thread.
//
// The connections themselves are not put into the share: libcurl 7.88 does not support one connection cache
// used by several threads at once. A multi handle serves one exchange at a time instead, and goes back to the
// cache afterwards, so exchanges that follow one another find the connection of the one before.
namespace zyn::http::curl {

using Easy = CHandle<CURL, curl_easy_cleanup>;
using Url = CHandle<CURLU, curl_url_cleanup>;
using Mime = CHandle<curl_mime, curl_mime_free>;

// Header lists may hold credentials, so they are wiped before they are freed.
struct SlistDeleter {
    void operator()(curl_slist* list) const;
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
// False when there was no memory.
bool append(Slist& list, const char* line);

// Initialises libcurl once; then an easy handle that uses the process's share.
Easy newEasy(std::shared_ptr<CURLSH>& share);

// A multi handle on loan from the cache; back to it when this goes, unless the cache was emptied meanwhile.
class PooledMulti {
public:
    PooledMulti();
    ~PooledMulti();
    PooledMulti(const PooledMulti&) = delete;
    PooledMulti& operator=(const PooledMulti&) = delete;

    // Null when libcurl had no memory.
    CURLM* get() const { return multi_; }

private:
    CURLM* multi_ = nullptr;
    std::uint64_t generation_ = 0;
};

}  // namespace zyn::http::curl
