#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/Error.h"

// The error domains and codes of the server session. The codes of the session's own domain reach the voicemail
// source and the adapter, which turn them into events, so their values are fixed.
namespace zyn {

// Every error that leaves the session.
inline constexpr const char* kVMRESTErrorDomain = "vmrest.ErrorDomain";
// An HTTP status that the session refused; inside the session only.
inline constexpr const char* kHttpErrorDomain = "http.ErrorDomain";
// An exchange that did not complete; its code is the transport result. Inside the session only.
inline constexpr const char* kHttpClientErrorDomain = "httpClient.ErrorDomain";

enum class VMRESTErrorCode : std::int32_t {
    AuthenticationFailed = 1,  // HTTP 401, or an authenticate error that the credentials report
    HostNotResolved = 2,
    Forbidden = 3,  // HTTP 403
    ServerError = 4,
    NotFound = 5,
    BadRequest = 6,
    ClientError = 7,  // HTTP 407 and every other 4xx without a code of its own
    Redirection = 8,
    HostNotFound = 9,       // transport: the name could not be resolved
    TransportFailure = 10,  // transport: every result without a code of its own
    RequestTimeout = 11,    // HTTP 408
    NotificationNoAnswer = 12,
    NotificationNoClient = 13,
    General = 15,    // terminating, refused tokens, wrong protocol, unexpected statuses
    BadAnswer = 16,  // an answer that cannot be used, or a request that must not be sent
    VersionTooLow = 18,
    RecipientNotFound = 19,
    AudioMissing = 20,
    UnsupportedAudioFormat = 21,
    AudioTranscodeFailure = 22,
    MessageError = 23,
    OtherServerError = 24,  // server error details with another code
    PasswordMustChange = 25,
    PasswordExpired = 26,
    StorageWriteFailed = 27,
    StorageMissing = 34,
    CertificateValidationFailed = 35,
    CertificateUntrusted = 36,
    ConnectionAborted = 37,
    SsoAuthenticationFailed = 38,
    TlsFailure = 39,
    DisabledByPolicy = 40,
};

// The codes of kHttpErrorDomain. 0, 5 and 6 come from the notification channel.
enum class VMRESTHttpErrorCode : std::int32_t {
    NoHttpClient = 0,
    Unauthorized = 1,
    Forbidden = 2,
    RequestTimeout = 3,
    UnexpectedStatus = 4,
    UnparsableMessage = 5,
    NoAnswer = 6,
    NotFound = 7,
    BadRequest = 8,
    ServerError = 9,
    ClientError = 10,
    Redirection = 11,
    SsoUnauthorized = 19,
    DisabledByPolicy = 21,
};

inline ErrorPtr makeVMRESTError(VMRESTErrorCode code, std::string description) {
    return std::make_shared<Error>(kVMRESTErrorDomain, static_cast<std::int32_t>(code), std::move(description));
}

// The answer to an address-book query that never reaches the server: the session is not signed in, or the search
// that held the query ended before it was taken up.
inline ErrorPtr searchNotSentError() {
    return makeVMRESTError(VMRESTErrorCode::General, "Not signed in; the search is not sent");
}

}  // namespace zyn
