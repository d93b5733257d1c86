/*
 * Builds the session's HTTP requests, runs them and turns each outcome into a verdict, an error
 * and changes to the cookies and credentials. A create function configures a request, enters it in
 * pendingRequests_ and returns a handle; executeHttpRequest or uploadFile takes that handle once
 * and removes the entry, after which the handle must not be used. Until then cancelAllRequests can
 * reach the request through the same list, which pendingMutex_ guards. handleResponse then judges
 * the transport result and the status, and makeErrorFromResponse re-codes the error it leaves,
 * preferring the server's own error body to the status. The constant tables in the first anonymous
 * namespace drive both steps, so a new status or code is mostly a new row.
 */
#include <curl/curl.h>
#include <libxml/encoding.h>

#include <array>
#include <cstring>
#include <optional>
#include <sstream>

#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTParseXML.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionHandlers.h"
#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "connectionHTTP/RequestProgressListener.h"
#include "coreutils/TimeUtils.h"
#include "runtime/Condition.h"
#include "runtime/Fips.h"
#include "runtime/StringUtils.h"

// The request pipeline: how every exchange of the session is made, run and judged.
namespace zyn {

namespace voicemail {

// Waits for the end of an upload, which the library reports through one of its callbacks, possibly on another
// thread. Its mutex guards every field.
class FileUploadProgressListener : public http::HttpClientListener {
public:
    void onError(const std::shared_ptr<http::Request>&, http::HttpClientResult result) override {
        ScopedLock lock(&mutex_);
        done_ = true;
        result_ = result;
        condition_.broadcast();
    }
    // Success here means only that the exchange took place: the status inside the response may
    // still be a failure, which handleResponse has to judge.
    void onComplete(const std::shared_ptr<http::Request>&, const http::Response& response) override {
        ScopedLock lock(&mutex_);
        result_ = http::HttpClientResult::Success;
        response_ = response;
        done_ = true;
        condition_.broadcast();
    }
    // Must not wake the condition: wait() does not test done_ again after waking, so a broadcast
    // from here would end it before the upload is over.
    void onProgress(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}

    // Blocks until one of the callbacks has run; then the response (empty after onError) and the result.
    http::HttpClientResult wait(http::Response& response) {
        // A callback may have run before this lock is taken. done_ then skips the wait, which
        // would otherwise miss the broadcast already sent and block for good.
        ScopedLock lock(&mutex_);
        // Only the callbacks wake the condition, so one wait is enough.
        if (!done_) condition_.wait(mutex_);
        response = response_;
        return result_;
    }

private:
    Condition condition_;
    Mutex mutex_;
    http::Response response_;
    // Never reset, so one listener serves one upload; uploadFile makes a new one each time.
    bool done_ = false;
    http::HttpClientResult result_ = http::HttpClientResult::Success;
};

}  // namespace voicemail

namespace {

// In milliseconds: 30 seconds for an ordinary exchange, 10 minutes for one created with
// longTimeout. The connect limit stays at 30 seconds for both.
constexpr std::uint32_t kNormalTimeoutMs = 30000;
constexpr std::uint32_t kLongTimeoutMs = 600000;
constexpr std::uint32_t kConnectTimeoutMs = 30000;
// The presence of this cookie decides whether executeHttpRequest keeps a response's cookies;
// without it their names are only logged.
constexpr const char* kRequestTokenCookie = "REQUEST_TOKEN_KEY";
// Compared with the whole body, byte for byte. Even a trailing newline would send the response to
// the plain 403 rule, which marks the credentials as unverified.
constexpr const char* kPolicyRefusalBody = "DisabledByOvixPolicy";

// ---- transport results ----

struct TransportText {
    http::HttpClientResult result;
    // Ends with an open bracket, which describeTransportFailure closes after the number: with N as
    // the value of Aborted, the text is "Http operation error(N) : The connection is aborted".
    const char* prefix;
    const char* tail;
};
constexpr std::array kTransportTexts{
    TransportText{http::HttpClientResult::CertificateInvalid, "Http operation error(",
                  "Validation of the HTTPS certificate failed"},
    TransportText{http::HttpClientResult::TlsFailure, "HTTPS operation error(", "TLS connection failure"},
    TransportText{http::HttpClientResult::CertificateUntrusted, "Http operation error(",
                  "The connection failed due to an invalid / untrusted  certificate"},
    TransportText{http::HttpClientResult::Aborted, "Http operation error(", "The connection is aborted"},
};

std::string describeTransportFailure(http::HttpClientResult result) {
    std::ostringstream text;
    for (const auto& entry : kTransportTexts) {
        if (entry.result == result) {
            text << entry.prefix << static_cast<std::int32_t>(result) << ") : " << entry.tail;
            return text.str();
        }
    }
    // A result without an entry still gets a description, made of its number and its own stream
    // output.
    text << "Http operation error(" << static_cast<std::int32_t>(result) << ") : " << result;
    return text.str();
}

// ---- HTTP statuses ----

enum class CredentialEffect { None, Unauthorized, Unverified, Verified };

// How one range of statuses is judged. The first entry that matches wins.
struct StatusRule {
    // Both ends belong to the range: 500 and 599 each match the 5xx rule.
    std::int32_t first;
    std::int32_t last;
    // Only when the body is exactly the edge policy's refusal.
    bool policyBody;
    // After "[this: <session>] "; the status follows when `logStatus`.
    const char* log;
    bool logStatus;
    ZynLogLevel level;
    // The description: the prefix, the status when `describeStatus`, then the suffix. Empty: the error's default.
    const char* descriptionPrefix;
    bool describeStatus;
    const char* descriptionSuffix;
    // The error's code under basic authentication; ssoCode replaces it when the provider has SSO
    // enabled. In the table the two differ only for 401.
    VMRESTHttpErrorCode code;
    VMRESTHttpErrorCode ssoCode;
    // Verified also makes handleResponse return true. Unverified marks the credentials at once,
    // while Unauthorized first asks whether an OAuth2 token is still within its lifetime.
    CredentialEffect credentials;
    // When set, the session file's caches are cleared with this log line.
    const char* clearCachesLog;
};

using Http = VMRESTHttpErrorCode;
constexpr ZynLogLevel kError = ZynLogLevel::Error;
constexpr ZynLogLevel kDebug = ZynLogLevel::Debug;
constexpr const char* kResponseCode = "HTTP connection got response code: ";

// The order carries meaning: single statuses stand before the range that contains them, and the
// 403 that tests the body before the one that does not. So 404 gets its own rule, while 410 has
// none, falls through to 400-499 and is described as "HTTP Client error 410". With the wide range
// first, a 401 would no longer touch the credentials.
constexpr std::array kStatusRules{
    StatusRule{500, 599, false, "5xx Error ", true, kError, "HTTP Server error ", true, "", Http::ServerError,
               Http::ServerError, CredentialEffect::None, nullptr},
    StatusRule{400, 400, false, "400 Bad request", false, kError, kResponseCode, true, ".", Http::BadRequest,
               Http::BadRequest, CredentialEffect::None, nullptr},
    StatusRule{401, 401, false, "401 Authentication failed ", false, kError,
               "Authentication failed. Invalid username or password.", false, "", Http::Unauthorized,
               Http::SsoUnauthorized, CredentialEffect::Unauthorized, "clear cookie for 401 error"},
    StatusRule{403, 403, true, "403 DisabledByOvixPolicy", false, kError, "HTTP service not enabled by Ovix Policy.",
               false, "", Http::DisabledByPolicy, Http::DisabledByPolicy, CredentialEffect::None, nullptr},
    StatusRule{403, 403, false, "403 Authorization Forbidden ", false, kError,
               "Authentication failed. 403 Authorization Forbidden. Password must change.", false, "", Http::Forbidden,
               Http::Forbidden, CredentialEffect::Unverified, nullptr},
    StatusRule{404, 404, false, "404 Response ..not found", false, kError, kResponseCode, true, ".", Http::NotFound,
               Http::NotFound, CredentialEffect::None, nullptr},
    StatusRule{407, 407, false, "407 Error ", false, kError, "HTTP Client credential error ", true, "",
               Http::ClientError, Http::ClientError, CredentialEffect::None, "clear cookie for 407 error"},
    StatusRule{408, 408, false, "408 Response ..Request timeout", false, kError, kResponseCode, true, ".",
               Http::RequestTimeout, Http::RequestTimeout, CredentialEffect::None, nullptr},
    StatusRule{400, 499, false, "4xx Error ", true, kError, "HTTP Client error ", true, "", Http::ClientError,
               Http::ClientError, CredentialEffect::None, nullptr},
    StatusRule{300, 399, false, "3xx Error ", true, kError, "HTTP Redirection error ", true, "", Http::Redirection,
               Http::Redirection, CredentialEffect::None, nullptr},
    StatusRule{200, 299, false, "2xx Code ", true, kDebug, nullptr, false, "", Http::UnexpectedStatus,
               Http::UnexpectedStatus, CredentialEffect::Verified, nullptr},
};
// A 401 to a request that carried no credentials: the server has forgotten the session, which proves nothing of the
// credentials. A client error like any other 4xx, after which the cookies go.
constexpr StatusRule kSessionEnded{401,
                                   401,
                                   false,
                                   "401 Session ended ",
                                   false,
                                   kError,
                                   "HTTP Client error ",
                                   true,
                                   "",
                                   Http::ClientError,
                                   Http::ClientError,
                                   CredentialEffect::None,
                                   "clear cookie for 401 error"};
// Every status that no rule names: below 200, 600 and above.
constexpr StatusRule kOtherStatus{0,
                                  0,
                                  false,
                                  "Error Code ",
                                  true,
                                  kDebug,
                                  "",
                                  false,
                                  "",
                                  Http::UnexpectedStatus,
                                  Http::UnexpectedStatus,
                                  CredentialEffect::None,
                                  "clear cookie for request failure error"};

// The reference points into a constant table, so it stays valid after the call.
const StatusRule& ruleFor(std::int32_t status, const std::string& body) {
    for (const auto& rule : kStatusRules) {
        if (status < rule.first || status > rule.last) continue;
        if (rule.policyBody && body != kPolicyRefusalBody) continue;
        return rule;
    }
    return kOtherStatus;
}

// ---- re-coding into the session's domain ----

using Code = VMRESTErrorCode;

struct ServerCode {
    const char* text;
    Code code;
};
constexpr std::array kServerCodes{
    ServerCode{"MESSAGE_ERROR", Code::MessageError},
    ServerCode{"AUDIO_TRANSCODE_FAILURE", Code::AudioTranscodeFailure},
    ServerCode{"UNSUPPORTED_AUDIO_FORMAT", Code::UnsupportedAudioFormat},
    ServerCode{"PASSWORD_EXPIRED", Code::PasswordExpired},
    ServerCode{"PASSWORD_MUST_CHANGE", Code::PasswordMustChange},
};

struct CodeMapping {
    std::int32_t from;
    std::int32_t to;
};
// "http.ErrorDomain" codes; 12 to 18 have no producer but keep their place.
constexpr std::array<CodeMapping, 19> kStatusCodes{{
    {0, 13}, {1, 1},   {2, 3},   {3, 11},  {5, 16},  {6, 12},  {7, 5},   {8, 6},   {9, 4},   {10, 7},
    {11, 8}, {12, 28}, {13, 29}, {14, 30}, {15, 31}, {16, 32}, {17, 33}, {18, 34}, {19, 38},
}};
// Tested before kStatusCodes, which has no row for 21; without this entry the policy refusal would
// end as Code::General.
constexpr CodeMapping kPolicyStatusCode{21, 40};
// "httpClient.ErrorDomain" codes, the transport results.
constexpr std::array<CodeMapping, 5> kTransportCodes{{{5, 9}, {6, 35}, {7, 36}, {8, 37}, {19, 39}}};

// The match is exact, case included. An unknown key is no failure: it becomes OtherServerError,
// and the server's text still reaches the caller through the description.
Code serverCodeFor(const std::string& key) {
    for (const auto& entry : kServerCodes) {
        if (key == entry.text) return entry.code;
    }
    return Code::OtherServerError;
}

// A code without a row takes `otherwise`. In kStatusCodes, for example, 19 gives 38, while 4 has
// no row and gives Code::General.
template <std::size_t N>
std::int32_t mapCode(const std::array<CodeMapping, N>& table, std::int32_t code, Code otherwise) {
    for (const auto& entry : table) {
        if (entry.from == code) return entry.to;
    }
    return static_cast<std::int32_t>(otherwise);
}

std::int32_t vmrestCodeForStatusError(std::int32_t code) {
    if (code == kPolicyStatusCode.from) return kPolicyStatusCode.to;
    return mapCode(kStatusCodes, code, Code::General);
}

}  // namespace

// The handle is an iterator into pendingRequests_, taken under the same lock as the insertion so
// that it names this very request. It has to survive other requests coming and going, so the
// container must be one that keeps its iterators valid.
VMRESTSession::RequestHandle VMRESTSession::registerRequest(RequestPtr request) {
    ScopedLock lock(&pendingMutex_);
    pendingRequests_.push_back(std::move(request));
    return std::prev(pendingRequests_.end());
}

// Ends the handle's life: erasing it a second time, or reading through it afterwards, is undefined
// behaviour.
void VMRESTSession::unregisterRequest(RequestHandle handle) {
    ScopedLock lock(&pendingMutex_);
    pendingRequests_.erase(handle);
}

// Sets what plain and multipart requests have in common. useCredentials matters only for basic
// authentication: with SSO the token goes with every request, whatever the caller asked.
void VMRESTSession::configureRequest(http::Request& request, bool longTimeout, bool useCredentials) {
    http::HttpRequestOptions& options = request.getOptions();
    // The name to verify is the configured fullyQualifiedName_, not the host in the URL. Without
    // verifyByName_ these options keep their defaults.
    if (verifyByName_) {
        options.verifyPeerName = true;
        options.acceptedPeerNames = {fullyQualifiedName_};
        options.peerName = fullyQualifiedName_;
    }
    auto record = std::make_shared<http::Credentials>();
    // One copy for the whole function, so that the user name and password come from the same set
    // even if the session's credentials are replaced meanwhile.
    const Credentials current = credentials();
    if (current.provider->getIsSSOEnabled()) {
        VM_LOG_DEBUG("Using OAUTH_TOKEN Authentication");
        options.authenticationType = http::AuthenticationType::OAuthToken;
        record->username = UTF8ToISO88591OrCopy(current.provider->getUsername());
        record->oauthToken = current.provider->getOAuthToken();
    } else {
        VM_LOG_DEBUG("Using HTTP_BASIC Authentication");
        if (useCredentials) {
            VM_LOG_DEBUG("Using Credentials");
            options.authenticationType = http::AuthenticationType::Basic;
            record->username = UTF8ToISO88591OrCopy(current.basicUsername);
            record->password = current.basicPassword;
        }
    }
    // Set in every case. Under basic authentication without useCredentials the record is empty and
    // authenticationType keeps its default, which is how a request that relies on its cookies
    // alone is made.
    options.credentials = std::move(record);
    options.requestTimeoutMs = longTimeout ? kLongTimeoutMs : kNormalTimeoutMs;
    options.secondTimeoutMs = kConnectTimeoutMs;
    options.tlsSetting = isFipsMode() ? http::TlsSetting::Fips : http::TlsSetting::Standard;
}

VMRESTSession::RequestHandle VMRESTSession::createBasicHttpRequest(const std::string& url, const HeaderListPtr& headers,
                                                                   bool longTimeout, const std::string& body,
                                                                   http::Method method, bool useCredentials,
                                                                   bool cookieMandatory) {
    VM_LOG_DEBUG("Creating HTTP Request");
    auto request = std::make_shared<http::Request>(url);
    configureRequest(*request, longTimeout, useCredentials);
    http::HttpRequestOptions& options = request->getOptions();
    if (cookieMandatory) {
        VM_LOG_DEBUG("Using CookieMandatory");
        const VMRESTSessionStoragePtr storage = sessionStorage();
        // The session file decides whether the cookies may be used, but the values come from the
        // cookie jar.
        if (storage && storage->isStorageValid(VMRESTSessionStorage::StorageType::Cookies)) {
            options.cookies = cookieJar_->getCookies();
            options.useCookies = true;
        } else {
            // Not a failure of the call: the request is still created and returned, only without
            // cookies.
            VM_LOG_ERROR("cookie not valid");
        }
    }
    options.body = SecureString(body);
    options.method = method;
    request->setListener(std::make_shared<voicemail::RequestProgressListener>());
    if (headers && !headers->empty()) options.headers = headers;
    // Registered before the stop check. If a shutdown raises the flag and then cancels the pending
    // requests, one created at that moment is either found in the list or cancelled here; with the
    // steps swapped it could slip between the two.
    const RequestHandle handle = registerRequest(request);
    // Still run, and ended by the library as cancelled, like every other request.
    if (VoicemailUtils::getInstance()->isStopping()) request->cancel();
    return handle;
}

VMRESTSession::RequestHandle VMRESTSession::createMultipartRequest(
    const std::string& url, const std::function<void(http::MultiformRequest&)>& parts, bool longTimeout,
    bool useCredentials) {
    auto request = std::make_shared<http::MultiformRequest>(url);
    // The parts first, as the message is written before the request that carries it.
    parts(*request);
    configureRequest(*request, longTimeout, useCredentials);
    // Each part carries its own Content-Type; the cookies go without asking the session file.
    http::HttpRequestOptions& options = request->getOptions();
    options.cookies = cookieJar_->getCookies();
    options.useCookies = true;
    const RequestHandle handle = registerRequest(request);
    if (VoicemailUtils::getInstance()->isStopping()) request->cancel();
    return handle;
}

// Runs the request on the calling thread and returns the transport result only; the status is
// still to be judged by handleResponse. The handle is used up, whatever the result.
http::HttpClientResult VMRESTSession::executeHttpRequest(RequestHandle handle, http::Response& response) {
    VM_LOG_DEBUG("Executing HTTP Request");
    // A pointer of its own keeps the request alive, independently of the list entry.
    const RequestPtr request = *handle;
    const auto client = networkFactory_->createBasicHttpClient();
    // The policy follows the authentication type that configureRequest has chosen, so the request
    // must be configured before it gets here.
    client->setEdgePolicy(
        request->getOptions().authenticationType == http::AuthenticationType::OAuthToken
            ? http::EdgePolicy::USE_EDGE_IF_REQUIRED_AUTHENTICATE_WITH_REQUEST_OAUTH_TOKEN_POLICY
            : http::EdgePolicy::USE_EDGE_IF_REQUIRED_AUTHENTICATE_EDGE_TOKEN_AND_BREVAN_COOKIE_POLICY);
    const http::HttpClientResult result = client->execute(request, response);

    std::string names;
    bool setsRequestToken = false;
    for (const auto& cookie : response.getCookies()) {
        names += cookie.getName() + ",";
        if (cookie.getName() == kRequestTokenCookie) setsRequestToken = true;
    }
    // Drops the comma after the last name: "A,B," becomes "A,B". The test is needed because
    // pop_back on an empty string is undefined.
    if (!names.empty()) names.pop_back();
    VM_LOG_INFO("cookie size:" << response.getCookies().size() << (names.empty() ? "" : " name:") << names);
    if (setsRequestToken) {
        VM_LOG_DEBUG("update session cookie");
        // The response's whole cookie set goes to the jar and to the session file, not just the
        // token, so that both hold the same session.
        cookieJar_->updateCookies(response.getCookies());
        if (const auto storage = sessionStorage()) storage->updateCookies(response.getCookies(), true);
        VM_LOG_DEBUG("will refresh session");
        // The lock gives null once the last owner has let go of the session; then there is no
        // timer worth restarting. Otherwise the handler is given a strong pointer, and the restart
        // happens on the queue rather than inside this exchange.
        if (auto self = weak_from_this().lock()) {
            VoicemailUtils::getInstance()->enqueue(
                std::make_shared<VMRESTSessionRestartSessionTimerHandler>(std::move(self)));
        }
    }
    unregisterRequest(handle);
    return result;
}

// Turns the library's asynchronous upload into a blocking call: the thread sleeps in the listener
// until the upload completes or fails. Cookies in the response are not stored, unlike in
// executeHttpRequest.
http::HttpClientResult VMRESTSession::uploadFile(RequestHandle handle, http::Response& response,
                                                 const std::string& path) {
    VM_LOG_DEBUG("Uploading file");
    const RequestPtr request = *handle;
    const auto client = networkFactory_->createBasicHttpClient();
    const auto listener = std::make_shared<voicemail::FileUploadProgressListener>();
    // Has to be in place before the upload starts, as the end may be reported before uploadFile
    // even returns.
    request->setListener(listener);
    std::uint32_t uploadHandle = 0;
    client->uploadFile(request, &uploadHandle, path);
    const http::HttpClientResult result = listener->wait(response);
    unregisterRequest(handle);
    return result;
}

// For requests that carried credentials, so a 401 counts against them and never as an ended
// session.
bool VMRESTSession::handleResponse(http::HttpClientResult result, const http::Response& response, ErrorPtr& error) {
    return handleResponse(result, response, error, Sent::Credentials);
}

bool VMRESTSession::handleResponse(http::HttpClientResult result, const http::Response& response, ErrorPtr& error,
                                   Sent sent) {
    if (result != http::HttpClientResult::Success) {
        // Replaces any error the caller passed in, whereas a bad status below fills only an empty
        // one. No response was judged, so credentials and caches stay as they are.
        error = std::make_shared<Error>(kHttpClientErrorDomain, static_cast<std::int32_t>(result),
                                        describeTransportFailure(result));
        return false;
    }
    const std::int32_t status = response.getStatus();
    const StatusRule& rule = status == kSessionEnded.first && sent == Sent::CookiesOnly
                                 ? kSessionEnded
                                 : ruleFor(status, response.getBody());
    ZYN_LOG(componentLogger(), rule.level,
            "[this: " << static_cast<const void*>(this) << "] " << rule.log
                      << (rule.logStatus ? std::to_string(status) : std::string()));
    // The 2xx rule is the only one with this effect, so this is the only way to return true.
    // `error` is left as the caller passed it.
    if (rule.credentials == CredentialEffect::Verified) {
        credentials().provider->VerifyCredentials(true);
        return true;
    }

    const Credentials current = credentials();
    const bool sso = current.provider->getIsSSOEnabled();
    // An error already set by the caller wins over the one derived from the status, but the
    // effects on credentials and caches below apply all the same.
    if (!error && rule.descriptionPrefix) {
        std::string description = rule.descriptionPrefix;
        if (rule.describeStatus) description += std::to_string(status);
        description += rule.descriptionSuffix;
        error = std::make_shared<Error>(kHttpErrorDomain, static_cast<std::int32_t>(sso ? rule.ssoCode : rule.code),
                                        std::move(description));
    }
    if (rule.credentials == CredentialEffect::Unverified) current.provider->VerifyCredentials(false);
    if (rule.credentials == CredentialEffect::Unauthorized) {
        // The expiry second itself still counts as valid: with an expiry time of 1000, a 401 at
        // 1000 leaves the credentials alone, and one at 1001 marks them as unverified and sets the
        // authentication error.
        const bool tokenStillValid =
            current.provider->getIsOAuth2() && QorCoreUtils::TimeUtils::getCurrentTimeInSeconds() <=
                                                   static_cast<std::int64_t>(current.provider->getTokenExpiryTime());
        if (tokenStillValid) {
            VM_LOG_INFO("Do not set credentials as unverified under OAuth2 while receive 401");
        } else {
            current.provider->VerifyCredentials(false);
            setAuthenticateError();
        }
    }
    // Independent of the credentials' verdict: a 401 clears the caches even when the OAuth2 token
    // was found to be still valid.
    if (rule.clearCachesLog) {
        if (const auto storage = sessionStorage()) {
            ZYN_LOG(componentLogger(), ZynLogLevel::Error,
                    "[this: " << static_cast<const void*>(this) << "] " << rule.clearCachesLog);
            storage->cleanAllCache();
        }
    }
    return false;
}

// The outcome is only logged, so a caller learns nothing of it. A call made while another is
// running returns at once, without waiting for that one to finish.
void VMRESTSession::signInAgain() {
    // Once: the version request carries the credentials, so a 401 to it judges them and starts nothing more.
    if (signingInAgain_.exchange(true)) return;
    VM_LOG_INFO("The server has ended the session; signing in again");
    ErrorPtr error;
    if (!checkVersion(error) && error) VM_LOG_INFO("Signing in again failed: " << error->getDescription());
    signingInAgain_ = false;
}

// Meant to follow a failed handleResponse, whose two error domains it translates. A null error
// means there is nothing to re-code, and an error of any other domain passes through unchanged.
void VMRESTSession::makeErrorFromResponse(const DataPtr& body, ErrorPtr& error) {
    if (!error) return;
    if (body && body->getSize() > 0) {
        std::string code, detailCode, message;
        parser_->getErrorDetails(body, code, detailCode, message);
        // Both are required; with only one of them the body is ignored and the status or transport
        // code decides.
        if (!code.empty() && !message.empty()) {
            // The detail code, being the more specific, picks the error code, but the description
            // shows the general one: code "X", detail "PASSWORD_EXPIRED" and message "m" give
            // PasswordExpired with the text "X : m".
            const Code mapped = serverCodeFor(detailCode.empty() ? code : detailCode);
            error = makeVMRESTError(mapped, code + " : " + message);
            return;
        }
    }
    if (error->getDomain() == kHttpErrorDomain) {
        error = std::make_shared<Error>(kVMRESTErrorDomain, vmrestCodeForStatusError(error->getCode()),
                                        error->getDescription());
    } else if (error->getDomain() == kHttpClientErrorDomain) {
        error = std::make_shared<Error>(kVMRESTErrorDomain,
                                        mapCode(kTransportCodes, error->getCode(), Code::TransportFailure),
                                        error->getDescription());
    }
}

// Entries are cancelled but not removed: each is erased by the call that runs it, whose handle
// must stay valid until then. The lock keeps the list from changing during the loop.
void VMRESTSession::cancelAllRequests() {
    ScopedLock lock(&pendingMutex_);
    for (const auto& request : pendingRequests_) request->cancel();
}

namespace {

// Runs libxml2's ISO-8859-1 output conversion of `in` (and its terminating zero) into `out`, which must hold
// 2 x size + 1 bytes. False after logging the failure.
bool convertToLatin1(const char* in, std::size_t size, unsigned char* out) {
    const xmlCharEncodingHandlerPtr handler = xmlGetCharEncodingHandler(XML_CHAR_ENCODING_8859_1);
    if (!handler || !handler->output) {
        VM_LOG_ERROR("xmlCharEncodingHandler didn't find");
        return false;
    }
    // Room enough in every case, since a Latin-1 character takes one byte and its UTF-8 form one
    // or two. For "é", size is 2: three bytes go in with the zero, two come out, and the limit is
    // 5.
    int outLength = static_cast<int>(2 * size + 1);
    int inLength = static_cast<int>(size + 1);
    const int converted = handler->output(out, &outLength, reinterpret_cast<const unsigned char*>(in), &inLength);
    if (converted == -1) {
        VM_LOG_ERROR("General error during encoding username");
        return false;
    }
    // The result for text that Latin-1 cannot express, such as "€".
    if (converted == -2) {
        VM_LOG_ERROR("Transcoding failure during encoding username ");
        return false;
    }
    // The caller's buffer starts zeroed and the converted text ends with the input's zero byte.
    return true;
}

}  // namespace

// On failure `out` keeps its former value. On success it is read up to the first zero byte, so an
// empty input gives an empty string.
bool VMRESTSession::UTF8ToISO88591(const std::string& in, std::string& out) {
    std::vector<unsigned char> buffer(2 * in.size() + 1, 0);
    if (!convertToLatin1(in.c_str(), in.size(), buffer.data())) return false;
    out = reinterpret_cast<const char*>(buffer.data());
    return true;
}

// Same conversion for secrets, with the working buffer wiped before it is freed. `out` changes
// only on success.
bool VMRESTSession::UTF8ToISO88591Secure(const SecureString& in, SecureString& out) {
    SecureBuffer plain;
    in.get(plain);
    std::vector<unsigned char> buffer(2 * plain.size() + 1, 0);
    const bool converted = convertToLatin1(plain.data(), plain.size(), buffer.data());
    if (converted) {
        const char* text = reinterpret_cast<const char*>(buffer.data());
        out = SecureString(text, std::strlen(text));
    }
    // Runs after success and failure alike, as a failed conversion may have written part of the
    // text. It must come after `out` is built, because `text` points into this buffer.
    secureZero(buffer.data(), buffer.size());
    return converted;
}

// One character outside Latin-1 is enough to send the whole name as the original UTF-8; the
// failure is logged but does not stop the request.
std::string VMRESTSession::UTF8ToISO88591OrCopy(const std::string& in) {
    std::string out;
    return UTF8ToISO88591(in, out) ? out : in;
}

}  // namespace zyn
