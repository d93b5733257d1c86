#pragma once

#include <cstdint>
#include <memory>

#include "netutils/Http.h"

namespace zyn::voicemail {

// The listener of a request that its sender runs synchronously and judges by the result alone: the session's
// ordinary requests and every message of the notification channel.
class RequestProgressListener : public http::HttpClientListener {
public:
    void onError(const std::shared_ptr<http::Request>&, http::HttpClientResult) override {}
    void onComplete(const std::shared_ptr<http::Request>&, const http::Response&) override {}
    void onProgress(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

}  // namespace zyn::voicemail
