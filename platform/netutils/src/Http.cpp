#include "netutils/Http.h"

#include <strings.h>

#include <array>

#include "Exchange.h"

namespace zyn::http {
namespace {

struct ResultName {
    HttpClientResult result;
    const char* name;
};

constexpr std::array kResultNames{
    ResultName{HttpClientResult::Success, "Success"},
    ResultName{HttpClientResult::Failed, "Failed"},
    ResultName{HttpClientResult::InvalidRequest, "InvalidRequest"},
    ResultName{HttpClientResult::ConnectionFailed, "ConnectionFailed"},
    ResultName{HttpClientResult::TimedOut, "TimedOut"},
    ResultName{HttpClientResult::HostNotFound, "HostNotFound"},
    ResultName{HttpClientResult::CertificateInvalid, "CertificateInvalid"},
    ResultName{HttpClientResult::CertificateUntrusted, "CertificateUntrusted"},
    ResultName{HttpClientResult::Aborted, "Aborted"},
    ResultName{HttpClientResult::Cancelled, "Cancelled"},
    ResultName{HttpClientResult::ConnectionLost, "ConnectionLost"},
    ResultName{HttpClientResult::ResponseTooLarge, "ResponseTooLarge"},
    ResultName{HttpClientResult::FileError, "FileError"},
    ResultName{HttpClientResult::TlsFailure, "TlsFailure"},
};

}  // namespace

std::ostream& operator<<(std::ostream& stream, HttpClientResult result) {
    const char* name = "HttpClientResult";
    for (const auto& entry : kResultNames) {
        if (entry.result == result) name = entry.name;
    }
    return stream << name << " (" << static_cast<std::int32_t>(result) << ")";
}

Request::Request(std::string url) {
    options_.url = std::move(url);
}

Request::~Request() = default;

void Request::setListener(std::shared_ptr<HttpClientListener> listener) {
    std::lock_guard lock(mutex_);
    listener_.swap(listener);
}

std::shared_ptr<HttpClientListener> Request::getListener() const {
    std::lock_guard lock(mutex_);
    return listener_;
}

void Request::cancel() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (running_) running_->wake();
}

MultiformRequest::MultiformRequest(std::string url) : Request(std::move(url)) {
    getOptions().method = Method::Post;
}

void MultiformRequest::addPartFromString(const std::string& name, const std::string& content,
                                         const HeaderList& headers) {
    parts_.push_back({Part::Source::String, name, content, headers});
}

void MultiformRequest::addPartFromFile(const std::string& name, const std::string& path, const HeaderList& headers) {
    parts_.push_back({Part::Source::File, name, path, headers});
}

void MultiformRequest::addPartFromBuffer(const std::string& name, const void* bytes, std::size_t size,
                                         const HeaderList& headers) {
    const char* begin = static_cast<const char*>(bytes);
    parts_.push_back({Part::Source::Buffer, name, size ? std::string(begin, size) : std::string(), headers});
}

std::string Response::getHeader(const std::string& name) const {
    std::string value;
    for (const auto& [headerName, headerValue] : headers_) {
        if (strcasecmp(headerName.c_str(), name.c_str()) == 0) value = headerValue;
    }
    return value;
}

void Response::addHeader(const std::string& name, const std::string& value) {
    headers_.emplace_back(name, value);
}

}  // namespace zyn::http

namespace zyn::netutils {

std::shared_ptr<http::BasicHttpClient> NetUtilsFactory::createBasicHttpClient() {
    return std::make_shared<http::BasicHttpClient>();
}

}  // namespace zyn::netutils
