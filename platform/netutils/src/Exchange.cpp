/*
 * Carries out one HTTP request over libcurl and turns the outcome into an HttpClientResult.
 * prepare parses the URL into target_ and has to succeed before perform, which configures an easy
 * handle, drives it on a multi handle and, on success alone, moves the collected answer into the
 * caller's Response. While the loop runs, static callbacks get the Exchange as their context and
 * fill response_, received_ and the flags tooLarge_ and fileFailed_, which resultOf reads ahead of
 * libcurl's own code. A cancel from another thread sets a flag on the request and wakes the poll
 * through wake; multi_ and running_ are changed under the request's mutex for that.
 */
#include "Exchange.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <limits>

#include "logging/Log.h"

namespace zyn::http {
namespace {

ZynLoggerHandle logger() {
    static const ZynLoggerHandle handle = ZynLogger_getLogger("netutils");
    return handle;
}

// How long one wait for the sockets may last; libcurl's own timers and Request::cancel end it sooner.
constexpr int kLongestPollMs = 1000;

// TLS 1.2 suites that FIPS 140 approves, and the TLS 1.3 ones.
constexpr const char* kFipsCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384";
constexpr const char* kFipsTls13Ciphers = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384";

struct MethodName {
    Method method;
    const char* name;
};
constexpr std::array kMethodNames{
    MethodName{Method::Get, "GET"},
    MethodName{Method::Post, "POST"},
    MethodName{Method::Put, "PUT"},
    MethodName{Method::Delete, "DELETE"},
};

const char* nameOf(Method method) {
    for (const auto& entry : kMethodNames) {
        if (entry.method == method) return entry.name;
    }
    // A value outside the table gives null; configureBody and configureUpload turn that into
    // InvalidRequest after setting method_ to "?", so that logOutcome has text to print.
    return nullptr;
}

struct CurlResult {
    CURLcode code;
    HttpClientResult result;
};
// libcurl's results that have a code of their own here; every other is Failed. A failed verification of the
// server's certificate is read from the verification result instead (kVerifyResults).
constexpr std::array kCurlResults{
    CurlResult{CURLE_UNSUPPORTED_PROTOCOL, HttpClientResult::InvalidRequest},
    CurlResult{CURLE_URL_MALFORMAT, HttpClientResult::InvalidRequest},
    CurlResult{CURLE_COULDNT_RESOLVE_HOST, HttpClientResult::HostNotFound},
    CurlResult{CURLE_COULDNT_CONNECT, HttpClientResult::ConnectionFailed},
    CurlResult{CURLE_OPERATION_TIMEDOUT, HttpClientResult::TimedOut},
    CurlResult{CURLE_GOT_NOTHING, HttpClientResult::ConnectionLost},
    CurlResult{CURLE_SEND_ERROR, HttpClientResult::ConnectionLost},
    CurlResult{CURLE_RECV_ERROR, HttpClientResult::ConnectionLost},
    CurlResult{CURLE_PARTIAL_FILE, HttpClientResult::ConnectionLost},
    CurlResult{CURLE_SEND_FAIL_REWIND, HttpClientResult::ConnectionLost},
    CurlResult{CURLE_FILESIZE_EXCEEDED, HttpClientResult::ResponseTooLarge},
    CurlResult{CURLE_READ_ERROR, HttpClientResult::FileError},
    CurlResult{CURLE_SSL_CONNECT_ERROR, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_CERTPROBLEM, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_CIPHER, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_CACERT_BADFILE, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_CRL_BADFILE, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_SHUTDOWN_FAILED, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_ENGINE_INITFAILED, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_ENGINE_NOTFOUND, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_ENGINE_SETFAILED, HttpClientResult::TlsFailure},
    CurlResult{CURLE_SSL_ISSUER_ERROR, HttpClientResult::CertificateUntrusted},
    CurlResult{CURLE_SSL_INVALIDCERTSTATUS, HttpClientResult::CertificateInvalid},
};

struct VerifyResult {
    long code;
    HttpClientResult result;
};
// Whether a certificate that failed verification was issued by a trusted authority but does not fit (name,
// dates, use), or has no trusted authority. A result not listed is a chain that could not be verified.
constexpr std::array kVerifyResults{
    // The chain held and libcurl's own check of the name failed. libcurl keeps its initial "not verified" (1)
    // when that check ends the handshake before it stores the verification result.
    VerifyResult{X509_V_OK, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_UNSPECIFIED, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_HOSTNAME_MISMATCH, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_IP_ADDRESS_MISMATCH, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_CERT_NOT_YET_VALID, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_CERT_HAS_EXPIRED, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_INVALID_PURPOSE, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_CERT_REVOKED, HttpClientResult::CertificateInvalid},
    VerifyResult{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_CERT_UNTRUSTED, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_CERT_REJECTED, HttpClientResult::CertificateUntrusted},
    VerifyResult{X509_V_ERR_CERT_SIGNATURE_FAILURE, HttpClientResult::CertificateUntrusted},
};

// A secret put together for one exchange; wiped when it goes. Its size is reserved up front, so that growing it
// leaves no copy behind.
class SecretText {
public:
    // The capacity has to cover everything appended later, the fixed prefix included:
    // "Authorization: Bearer " is 22 characters and fits the 32 spare ones its user adds, "Cookie:
    // " is 8 and fits 16.
    explicit SecretText(std::size_t capacity) { text_.reserve(capacity); }
    ~SecretText() { OPENSSL_cleanse(text_.data(), text_.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    SecretText& operator<<(std::string_view piece) {
        text_.append(piece);
        return *this;
    }
    std::string& text() { return text_; }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

bool isHeaderName(std::string_view name) {
    // Blanks and control characters are refused, and so is the colon, because it would end the
    // name early. The unsigned char parameter matters: isgraph is undefined for a negative char.
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isgraph(c) && c != ':'; });
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

std::string bracketed(const std::string& host) {
    // An IPv6 address needs its brackets wherever a port follows, or its own colons could not be
    // told from the port's: "::1" gives "[::1]", while other hosts pass unchanged.
    return ip::IpUtils::isIpv6Address(host) ? "[" + host + "]" : host;
}

// A part of the URL, or empty.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    // libcurl allocates the text and curl_free has to release it, hence the copy. A part the URL
    // lacks and a failed read look the same to the caller: both are empty.
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
}

std::uint32_t clamped(curl_off_t value) {
    // The listener gets 32-bit counts. A transfer of 5,000,000,000 bytes is reported as
    // 4,294,967,295 rather than wrapping round to 705,032,704, and a negative value becomes 0.
    return static_cast<std::uint32_t>(std::clamp<curl_off_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

bool fitsInHeader(std::string_view text) {
    // A line end would close the header and let the rest of the text start another one, and a NUL
    // would cut the text short where it is passed on as a C string. The length 3 is spelled out
    // because the NUL is one of the characters searched for; without it the view would stop before
    // that character.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// libcurl's callbacks, on the exchange's thread.
struct Exchange::Callbacks {
    // Gets one header line at a time. Each return gives back the full length, even for a line that
    // is passed over, because libcurl treats a different number as an error and ends the transfer.
    static size_t header(char* data, size_t size, size_t count, void* context) {
        auto& self = *static_cast<Exchange*>(context);
        const size_t length = size * count;
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new answer begins (after an interim one): only its own headers count.
            self.response_ = Response();
            return length;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return length;
        constexpr std::string_view kBlanks = " \t";
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        // min covers a value of blanks alone: the search gives npos, the whole view is cut off,
        // and in the following step npos + 1 wraps to 0, which leaves it empty. " a b " becomes "a
        // b".
        value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
        value = value.substr(0, value.find_last_not_of(kBlanks) + 1);
        self.response_.addHeader(std::string(name), std::string(value));
        if (sameName(name, "Set-Cookie")) {
            common::Cookie cookie{std::string(value)};
            if (!cookie.isEmpty()) self.response_.addCookie(std::move(cookie));
        }
        return length;
    }

    static size_t write(char* data, size_t size, size_t count, void* context) {
        auto& self = *static_cast<Exchange*>(context);
        const size_t length = size * count;
        // Counts the bytes really received, so it also holds for a body without an announced
        // length. With a limit of 100 and 90 received, 10 more are taken and 11 are refused.
        // Returning 0 makes libcurl end with a write error, and tooLarge_ keeps the reason for
        // resultOf.
        if (self.received_.size() + length > self.settings_.largestResponse) {
            self.tooLarge_ = true;
            return 0;
        }
        if (self.received_.empty()) {
            // A body of announced length (within the limit, which libcurl enforced on it) grows in one piece.
            curl_off_t announced = -1;
            curl_easy_getinfo(self.easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0) self.received_.reserve(static_cast<std::size_t>(announced));
        }
        self.received_.append(data, length);
        return length;
    }

    static size_t read(char* buffer, size_t size, size_t count, void* context) {
        auto& self = *static_cast<Exchange*>(context);
        const size_t got = std::fread(buffer, size, count, self.upload_.get());
        // fread returns 0 both at the end of the file and on an error. ferror tells them apart; a
        // plain 0 would tell libcurl that the body is complete.
        if (got == 0 && std::ferror(self.upload_.get())) {
            self.fileFailed_ = true;
            return CURL_READFUNC_ABORT;
        }
        return got;
    }

    // libcurl rewinds the body when it must send the request again on a fresh connection.
    static int seek(void* context, curl_off_t offset, int origin) {
        auto& self = *static_cast<Exchange*>(context);
        return fseeko(self.upload_.get(), offset, origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }

    // The name goes into OpenSSL's own verification too, so that a mismatch comes with a verification result of
    // its own. libcurl checks the name again afterwards.
    static CURLcode sslContext(CURL*, void* context, void* exchange) {
        auto& self = *static_cast<Exchange*>(exchange);
        X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(static_cast<SSL_CTX*>(context));
        const std::string& name = self.verifiedName_;
        // An address and a name are stored separately: OpenSSL compares an address with the
        // certificate's IP entries and a name with its host names. If storing fails, the exchange
        // ends as TlsFailure through kCurlResults.
        const bool set = ip::IpUtils::isIpv4Address(name) || ip::IpUtils::isIpv6Address(name)
                             ? X509_VERIFY_PARAM_set1_ip_asc(parameters, name.c_str()) == 1
                             : X509_VERIFY_PARAM_set1_host(parameters, name.data(), name.size()) == 1;
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return set ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
    }

    static int progress(void* context, curl_off_t toReceive, curl_off_t received, curl_off_t toSend, curl_off_t sent) {
        auto& self = *static_cast<Exchange*>(context);
        const curl_off_t now[4] = {sent, toSend, received, toReceive};
        // libcurl also calls this while nothing moves, so the listener is told only when one of
        // the four numbers differs from the last report. Returning 0 lets the transfer go on.
        if (std::equal(std::begin(now), std::end(now), std::begin(self.progress_))) return 0;
        std::copy(std::begin(now), std::end(now), std::begin(self.progress_));
        long status = 0;
        curl_easy_getinfo(self.easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        self.listener_->onProgress(clamped(sent), clamped(toSend), clamped(received), clamped(toReceive),
                                   static_cast<std::uint32_t>(status));
        return 0;
    }
};

// uploadPath is kept as a pointer and the request by reference, so both must outlive the exchange.
// A MultiformRequest is recognised by its type here, and configureBody then ignores uploadPath.
Exchange::Exchange(Request& request, const std::string* uploadPath)
    : request_(request),
      options_(request.getOptions()),
      uploadPath_(uploadPath),
      multipart_(dynamic_cast<const MultiformRequest*>(&request)),
      settings_(netutils::currentNetSettings()),
      listener_(request.getListener()) {}

Exchange::~Exchange() = default;

HttpClientResult Exchange::prepare() {
    url_.reset(curl_url());
    if (!url_) return HttpClientResult::Failed;
    // The parser is given no flags, so a URL without a scheme is refused rather than guessed at.
    // fitsInHeader runs first because c_str() would hide whatever follows a NUL.
    if (!fitsInHeader(options_.url) || curl_url_set(url_.get(), CURLUPART_URL, options_.url.c_str(), 0) != CURLUE_OK) {
        ZYN_LOG_WARNING(logger(), "the URL cannot be read");
        return HttpClientResult::InvalidRequest;
    }
    target_.scheme = lowerCase(urlPart(url_.get(), CURLUPART_SCHEME));
    target_.host = lowerCase(withoutBrackets(urlPart(url_.get(), CURLUPART_HOST)));
    target_.path = urlPart(url_.get(), CURLUPART_PATH);
    // With this flag the port is filled in from the scheme when the URL names none, so https gives
    // 443. The loggable form is built from these parts and leaves out user, password and query,
    // which may hold secrets.
    const std::string port = urlPart(url_.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    target_.port = static_cast<std::uint16_t>(std::atoi(port.c_str()));
    target_.loggable = target_.scheme + "://" + bracketed(target_.host) + ":" + port + target_.path;
    if ((target_.scheme != "http" && target_.scheme != "https") || target_.host.empty()) {
        ZYN_LOG_WARNING(logger(), "only http and https are spoken: " << target_.loggable);
        return HttpClientResult::InvalidRequest;
    }
    return HttpClientResult::Success;
}

void Exchange::wake() {
    // multi_ is read here without locking, so the caller has to hold the request's mutex, under
    // which loop sets and clears it. Once loop has cleared it nothing happens.
    if (multi_) curl_multi_wakeup(multi_);
}

HttpClientResult Exchange::perform(const std::string& cookies, Response& response) {
    // A cancel that came early is honoured here, before a handle or a connection is made. It does
    // not go through logOutcome, because method_ is chosen later, in configure.
    if (request_.isCancelled()) {
        ZYN_LOG_INFO(logger(), "cancelled before it started: " << target_.loggable);
        return HttpClientResult::Cancelled;
    }
    if (const HttpClientResult result = configure(cookies); result != HttpClientResult::Success) {
        logOutcome(result);
        return result;
    }
    ZYN_LOG_DEBUG(logger(), method_ << " " << target_.loggable);
    const HttpClientResult result = loop();
    // logOutcome needs the size of received_, so it runs before the body is moved out below. On
    // failure the caller's response stays untouched. Success says that an answer came, whatever
    // its status: a 404 or a redirect counts too.
    logOutcome(result);
    if (result != HttpClientResult::Success) return result;

    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    const char* address = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_PRIMARY_IP, &address);
    response = std::move(response_);
    response.setStatus(static_cast<std::int32_t>(status));
    response.setServerAddress(ip::IpAddress(address ? address : ""));
    response.setBody(std::move(received_));
    return result;
}

HttpClientResult Exchange::configure(const std::string& cookies) {
    easy_ = curl::newEasy(share_);
    if (!easy_) return HttpClientResult::Failed;
    CURL* easy = easy_.get();

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A cancelled or timed-out exchange would otherwise wait for a name resolution under way, as long as the
    // system's resolver takes; this way libcurl leaves the resolver's thread to end on its own.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    // No TLS session is kept for resumption. A kept session is an OpenSSL object that connections on several
    // threads hold at once and that whichever lets go last frees, ordered by OpenSSL 3.0's relaxed reference counts
    // alone: a data race. Exchanges that follow one another reuse the connection instead, and so still cost one
    // handshake; the connection, with its session, passes between threads only through the multi handle cache.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // This sets the lowest version; TLS 1.3 is still negotiated where both ends have it. Of the
    // two checks that follow, the first covers the chain and the second, at 2, the name.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) {
        // CAPATH is cleared so that a built-in certificate directory cannot add authorities to
        // those in caFile.
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (options_.tlsSetting == TlsSetting::Fips) {
        // Two options are needed because OpenSSL keeps the TLS 1.3 suites in a list of their own;
        // with the first alone, the TLS 1.3 defaults would stay open.
        curl_easy_setopt(easy, CURLOPT_SSL_CIPHER_LIST, kFipsCiphers);
        curl_easy_setopt(easy, CURLOPT_TLS13_CIPHERS, kFipsTls13Ciphers);
    }

    // The first limit covers the whole exchange, the second the connecting phase with its name
    // lookup and TLS handshake. To libcurl, 0 means no limit for the first and its own default for
    // the second.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.secondTimeoutMs));

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Callbacks::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Callbacks::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Stops a body whose announced length is over the limit before it is received; write catches
    // those that announce none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.largestResponse));
    if (listener_) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Callbacks::progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    // The order counts: configureBody settles sendsBody_, which configureHeaders reads to decide
    // on the Content-Type line. The first step that fails ends the rest.
    for (const auto step : {&Exchange::configureTarget, &Exchange::configureBody}) {
        if (const HttpClientResult result = (this->*step)(); result != HttpClientResult::Success) return result;
    }
    return configureHeaders(cookies);
}

HttpClientResult Exchange::configureTarget() {
    // When the URL holds an address, the certificate may be checked against an accepted peer name instead: the
    // URL then names the peer, for the server name indication, the name check and the Host header, and the
    // connection still goes to the address.
    std::string& verifiedName = verifiedName_;
    verifiedName = target_.host;
    const bool hostIsAddress = ip::IpUtils::isIpv4Address(target_.host) || ip::IpUtils::isIpv6Address(target_.host);
    // The peer name replaces the address if all of this holds: the option is on, the scheme is
    // https, the URL holds an address, and the name, compared without regard to case, is on the
    // accepted list. With the accepted peer "api.example.com" the certificate is then checked for
    // that name. Otherwise the host of the URL stays the verified one, so a refused peer name does
    // not switch verification off.
    if (options_.verifyPeerName && target_.scheme == "https" && hostIsAddress) {
        const std::string peer = lowerCase(options_.peerName);
        const bool accepted =
            !peer.empty() && std::any_of(options_.acceptedPeerNames.begin(), options_.acceptedPeerNames.end(),
                                         [&](const std::string& name) { return lowerCase(name) == peer; });
        if (accepted) {
            verifiedName = peer;
        } else {
            ZYN_LOG_WARNING(logger(), "the peer name is not among the accepted ones; the address is verified");
        }
    }
    if (verifiedName != target_.host) {
        if (!fitsInHeader(verifiedName) ||
            curl_url_set(url_.get(), CURLUPART_HOST, verifiedName.c_str(), 0) != CURLUE_OK) {
            ZYN_LOG_WARNING(logger(), "the peer name cannot stand in a URL");
            return HttpClientResult::InvalidRequest;
        }
    }
    // libcurl works from url_ itself, not from a copy, so url_ has to live until the transfer is
    // over.
    curl_easy_setopt(easy_.get(), CURLOPT_CURLU, url_.get());
    if (target_.scheme == "https") {
        curl_easy_setopt(easy_.get(), CURLOPT_SSL_CTX_FUNCTION, &Callbacks::sslContext);
        curl_easy_setopt(easy_.get(), CURLOPT_SSL_CTX_DATA, this);
    }

    const std::string connectHost = withoutBrackets(settings_.mappedHost(target_.host));
    const std::uint16_t connectPort = settings_.mappedPort(target_.port);
    // The mapping may send the connection elsewhere while the URL keeps its own name and port. The
    // test is against verifiedName, not target_.host, so an address replaced by a peer name gets
    // an entry even when nothing is mapped. A connection to "::1" at port 8443 gives the entry
    // "::[::1]:8443".
    if (connectHost != verifiedName || connectPort != target_.port) {
        // One entry for the one host of this handle: an empty host and port match it.
        const std::string entry = "::" + bracketed(connectHost) + ":" + std::to_string(connectPort);
        if (!curl::append(connectTo_, entry.c_str())) return HttpClientResult::Failed;
        curl_easy_setopt(easy_.get(), CURLOPT_CONNECT_TO, connectTo_.get());
    }
    return HttpClientResult::Success;
}

HttpClientResult Exchange::configureBody() {
    if (multipart_) return configureMultipart(*multipart_);
    if (uploadPath_) return configureUpload();

    CURL* easy = easy_.get();
    method_ = nameOf(options_.method);
    if (!method_) {
        method_ = "?";
        return HttpClientResult::InvalidRequest;
    }
    options_.body.get(body_);
    // Post and Put count as sending a body even when it is empty, so that a length of 0 is stated;
    // Get and Delete send one if there is one.
    sendsBody_ = body_.size() > 0 || options_.method == Method::Post || options_.method == Method::Put;
    if (sendsBody_) {
        // CURLOPT_POST makes libcurl send the body, and the custom request then changes just the
        // word in the request line: a Delete with 5 bytes goes out as DELETE with Content-Length
        // 5.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        // libcurl does not copy these bytes, so body_ is a member and must stay unchanged until
        // the transfer ends.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
        if (options_.method != Method::Post) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_);
    } else if (options_.method == Method::Get) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_);
    }
    return HttpClientResult::Success;
}

HttpClientResult Exchange::configureUpload() {
    CURL* easy = easy_.get();
    // An upload with Get is sent as Post; the other listed methods stay, so Put goes out as PUT
    // through the custom request below.
    const Method method = options_.method == Method::Get ? Method::Post : options_.method;
    method_ = nameOf(method);
    if (!method_) {
        method_ = "?";
        return HttpClientResult::InvalidRequest;
    }
    sendsBody_ = true;
    // Opened without waiting: a pipe in the file's place would hold the exchange where no cancel reaches it.
    const int descriptor = open(uploadPath_->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    // The checks are made on the open descriptor, so the file tested, measured and read is the
    // same one even if the path is replaced meanwhile. Once fdopen succeeds, the stream owns the
    // descriptor; otherwise it is closed by hand.
    if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        upload_.reset(fdopen(descriptor, "rb"));
        if (!upload_) close(descriptor);
    } else if (descriptor >= 0) {
        close(descriptor);
    }
    if (!upload_) {
        ZYN_LOG_WARNING(logger(), "the file to upload cannot be read");
        return HttpClientResult::FileError;
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Callbacks::read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Callbacks::seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(status.st_size));
    if (method != Method::Post) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_);
    return HttpClientResult::Success;
}

HttpClientResult Exchange::configureMultipart(const MultiformRequest& request) {
    CURL* easy = easy_.get();
    method_ = "POST";
    sendsBody_ = true;
    mime_.reset(curl_mime_init(easy));
    if (!mime_) return HttpClientResult::Failed;
    for (const auto& part : request.getParts()) {
        if (!fitsInHeader(part.name)) return HttpClientResult::InvalidRequest;
        curl_mimepart* added = curl_mime_addpart(mime_.get());
        if (!added) return HttpClientResult::Failed;
        curl_mime_name(added, part.name.c_str());
        if (part.source == MultiformRequest::Part::Source::File) {
            // Without waiting, as for an upload.
            const int descriptor = open(part.content.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat status {};
            const bool readable = descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
            if (descriptor >= 0) close(descriptor);
            if (!readable) {
                ZYN_LOG_WARNING(logger(), "a file of a multipart request cannot be read");
                return HttpClientResult::FileError;
            }
            curl_mime_filedata(added, part.content.c_str());
            // The local file's name is nobody's business.
            curl_mime_filename(added, nullptr);
        } else {
            curl_mime_data(added, part.content.data(), part.content.size());
        }
        curl::Slist partHeaders;
        for (const auto& [name, value] : part.headers) {
            if (!isHeaderName(name) || !fitsInHeader(value)) return HttpClientResult::InvalidRequest;
            if (sameName(name, "Content-Type")) {
                curl_mime_type(added, value.c_str());
            } else if (!curl::append(partHeaders, (name + ": " + value).c_str())) {
                return HttpClientResult::Failed;
            }
        }
        // release with the argument 1 hands the list to the mime part, which then frees it; on the
        // early returns above, the Slist still owns it.
        if (partHeaders) curl_mime_headers(added, partHeaders.release(), 1);
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime_.get());
    // A request that dies on a reused connection would be sent again by libcurl; a message must go out once.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    return HttpClientResult::Success;
}

HttpClientResult Exchange::configureHeaders(const std::string& cookies) {
    bool hasContentType = false;
    if (options_.headers) {
        for (const auto& [name, value] : *options_.headers) {
            if (!isHeaderName(name) || !fitsInHeader(value)) {
                ZYN_LOG_WARNING(logger(), "a header cannot be sent as it is");
                return HttpClientResult::InvalidRequest;
            }
            if (sameName(name, "Content-Type")) {
                hasContentType = true;
                // The multipart body's own type carries its boundary.
                if (multipart_) continue;
            }
            // "Name;" is libcurl's way to send a header without a value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            if (!curl::append(headers_, line.c_str())) return HttpClientResult::Failed;
        }
    }
    // libcurl would make up a form type for a body and ask for 100-continue before a large one.
    if (sendsBody_ && !hasContentType && !multipart_ && !curl::append(headers_, "Content-Type:")) {
        return HttpClientResult::Failed;
    }
    // A colon with nothing behind it tells libcurl to leave out its own header of that name, as
    // with Content-Type above; "Name;" would send it empty.
    if (!curl::append(headers_, "Expect:")) return HttpClientResult::Failed;

    const std::shared_ptr<Credentials> credentials = options_.credentials;
    if (options_.authenticationType == AuthenticationType::Basic && credentials) {
        SecureBuffer password;
        credentials->password.get(password);
        // Credentials that are wholly empty send no Authorization header and are no error; a
        // username or a password alone is enough for one.
        if (!credentials->username.empty() || password.size() > 0) {
            if (!fitsInHeader(credentials->username) || !fitsInHeader(password.view())) {
                ZYN_LOG_WARNING(logger(), "the credentials cannot be sent");
                return HttpClientResult::InvalidRequest;
            }
            SecretText pair(credentials->username.size() + password.size() + 1);
            pair << credentials->username << ":" << password.view();
            // Base64 turns every 3 bytes, the last group padded, into 4 characters, and
            // EVP_EncodeBlock adds a NUL. For "ab" and "c" the pair "ab:c" has 4 bytes: 4 * ((4 +
            // 2) / 3) + 1 = 9, of which the 8 counted by length go into the line.
            std::string encoded(4 * ((pair.text().size() + 2) / 3) + 1, '\0');
            SecretText line(encoded.size() + 32);
            const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                               reinterpret_cast<const unsigned char*>(pair.text().data()),
                                               static_cast<int>(pair.text().size()));
            line << "Authorization: Basic " << std::string_view(encoded.data(), static_cast<std::size_t>(length));
            // encoded is a plain string without SecretText's wiping, so it is wiped by hand once
            // line has its copy.
            OPENSSL_cleanse(encoded.data(), encoded.size());
            if (!curl::append(headers_, line.c_str())) return HttpClientResult::Failed;
        }
    } else if (options_.authenticationType == AuthenticationType::OAuthToken && credentials) {
        SecureBuffer token;
        credentials->oauthToken.get(token);
        if (token.size() > 0) {
            if (!fitsInHeader(token.view())) {
                ZYN_LOG_WARNING(logger(), "the token cannot be sent");
                return HttpClientResult::InvalidRequest;
            }
            SecretText line(token.size() + 32);
            line << "Authorization: Bearer " << token.view();
            if (!curl::append(headers_, line.c_str())) return HttpClientResult::Failed;
        }
    }

    if (!cookies.empty()) {
        SecretText line(cookies.size() + 16);
        line << "Cookie: " << cookies;
        if (!curl::append(headers_, line.c_str())) return HttpClientResult::Failed;
    }
    // Set once the list is complete; the handle keeps the pointer, so headers_ has to outlive the
    // transfer.
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
    return HttpClientResult::Success;
}

HttpClientResult Exchange::loop() {
    const curl::PooledMulti multi;
    if (!multi.get() || curl_multi_add_handle(multi.get(), easy_.get()) != CURLM_OK) return HttpClientResult::Failed;
    {
        // From here on a cancel on another thread can find the exchange through running_ and reach
        // the poll through multi_; both change together under the mutex.
        std::lock_guard lock(request_.mutex_);
        request_.running_ = this;
        multi_ = multi.get();
    }

    bool done = false;
    bool cancelled = false;
    CURLcode code = CURLE_OK;
    // A cancel sets the flag, then wakes the poll; a cancel before the first look is seen by that look.
    while (!(cancelled = request_.isCancelled())) {
        int running = 0;
        // This does not block; it moves the transfer as far as it can go now. Its return value
        // concerns the multi handle, while the transfer's own result comes as a DONE message.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        // done is tested first, so a finished transfer is not held for another wait. Otherwise the
        // poll sleeps until a socket is ready, a libcurl timer is due, wake is called or 1000 ms
        // have gone by. Because done leaves the loop before the flag is looked at again, a cancel
        // that arrives after the end does not turn an answer into Cancelled.
        if (done || curl_multi_poll(multi.get(), nullptr, 0, kLongestPollMs, nullptr) != CURLM_OK) break;
    }

    {
        // Cleared under the lock before multi is let go, or a late cancel would wake a handle this
        // exchange no longer holds.
        std::lock_guard lock(request_.mutex_);
        request_.running_ = nullptr;
        multi_ = nullptr;
    }
    // An unfinished exchange closes its connection here.
    curl_multi_remove_handle(multi.get(), easy_.get());
    if (done) return resultOf(code);
    // Failed is left for a multi handle that could not perform or poll.
    return cancelled ? HttpClientResult::Cancelled : HttpClientResult::Failed;
}

HttpClientResult Exchange::resultOf(CURLcode code) const {
    if (code == CURLE_OK) return HttpClientResult::Success;
    // The flags go first: a refused write and an aborted read arrive as general libcurl codes that
    // kCurlResults does not list and that would end up as Failed.
    if (tooLarge_) return HttpClientResult::ResponseTooLarge;
    if (fileFailed_) return HttpClientResult::FileError;
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        // An expired certificate, for one, is found in the table and gives CertificateInvalid; a
        // missing issuer gives CertificateUntrusted.
        long verifyResult = X509_V_OK;
        curl_easy_getinfo(easy_.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        for (const auto& entry : kVerifyResults) {
            if (entry.code == verifyResult) return entry.result;
        }
        return HttpClientResult::CertificateUntrusted;
    }
    for (const auto& entry : kCurlResults) {
        if (entry.code == code) return entry.result;
    }
    return HttpClientResult::Failed;
}

void Exchange::logOutcome(HttpClientResult result) const {
    if (result == HttpClientResult::Success) {
        ZYN_LOG_DEBUG(logger(), method_ << " " << target_.loggable << " answered, " << received_.size() << " bytes");
    } else if (result == HttpClientResult::Cancelled) {
        ZYN_LOG_INFO(logger(), method_ << " " << target_.loggable << " cancelled");
    } else {
        // errorText_ is added if it holds something; a failure found before the transfer, such as
        // a header that cannot be sent, can have none.
        ZYN_LOG_WARNING(logger(), method_ << " " << target_.loggable << " failed: " << result
                                          << (errorText_[0] ? ": " : "") << errorText_);
    }
}

}  // namespace zyn::http
