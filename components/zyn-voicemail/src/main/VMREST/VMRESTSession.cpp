/*
 * Builds a session around one user's credentials, signs it in by asking the server for its
 * version, and ends it. connectToHost first settles whether the server is reached by name or by
 * address, turns away credentials already known to be bad, and then leaves the request to
 * checkVersion, which accepts a server only if it names the expected protocol and is recent
 * enough. Cookies kept in the session file are tried on that request, so setSessionStoragePath has
 * to come before the sign-in for them to be used. Logout and destruction set terminating_, and the
 * host, cookies and credentials gathered here are shared state of the session.
 */
#include "VMREST/VMRESTSession.h"

#include <curl/curl.h>

#include <cstdlib>
#include <stdexcept>

#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTParseXML.h"
#include "VoicemailUtils/ComponentLog.h"
#include "coreutils/TimeUtils.h"
#include "netutils/Edge.h"
#include "netutils/Ip.h"
#include "runtime/StringUtils.h"

// The session's life: construction, sign-in, logout and the session file.
namespace zyn {
namespace {

constexpr const char* kProtocolName = "vmrest";
constexpr int kMinimumMajor = 8;
constexpr int kMinimumMinor = 5;
constexpr std::uint16_t kHttpsPort = 443;
constexpr std::uint32_t kResolveTimeoutSeconds = 10;
// 23 hours and 54 minutes, six minutes short of a full day.
constexpr std::int32_t kSubscriptionValiditySeconds = 86040;
// How often the session reads the credentials again when the user name changed while they were read.
constexpr int kCredentialReadings = 3;

// Unscoped, so that the values can be stored directly in ipFamily_. kUnknownFamily stands for a
// request that gave no server address and for a session that was logged out.
enum IpFamily : std::int32_t { kIpv4 = 0, kIpv6 = 1, kUnknownFamily = 2 };

std::int64_t nowSeconds() {
    return QorCoreUtils::TimeUtils::getCurrentTimeInSeconds();
}

// The edge state, or empty while the client has none. Throws std::logic_error while uninitialised.
std::shared_ptr<edge::GlobalEdgeState> edgeState() {
    // Callers have two cases to handle, an empty pointer and the exception, and both mean to them
    // that there is no edge to consider.
    if (!netutils::GlobalEdgeStateController::isInitialized()) return {};
    return netutils::GlobalEdgeStateController::getGlobalEdgeState();
}

}  // namespace

// The host is kept twice because getIpAddress may replace host_ with an address, while
// fullyQualifiedName_ keeps the name that the session file is tied to. The provider must not be
// null, as it is used at once.
VMRESTSession::VMRESTSession(const std::string& host, VMRESTCredentialsProviderPtr provider)
    : parser_(std::make_shared<const VMRESTParseXML>()),
      host_(host),
      fullyQualifiedName_(host),
      cookieJar_(std::make_shared<voicemail::CookieSet>()),
      networkFactory_(std::make_shared<netutils::NetUtilsFactory>()),
      escapingHandle_(curl_easy_init()) {
    VM_LOG_DEBUG("Creating session object");
    // The name and the password must be one user's, also when the client switches users while they are read: read
    // again when the name changed meanwhile.
    std::string basicUsername = provider->getUsername();
    SecureString basicPassword = provider->getPassword();
    // The name is compared after the password was read, so a match means that the same name stood
    // before and after it. If the name is still changing after three more readings, the last pair
    // is kept.
    for (int reading = 0; reading < kCredentialReadings && provider->getUsername() != basicUsername; ++reading) {
        basicUsername = provider->getUsername();
        basicPassword = provider->getPassword();
    }
    // When the conversion to ISO-8859-1 reports failure, the password stays as the provider gave
    // it.
    SecureString converted;
    if (UTF8ToISO88591Secure(basicPassword, converted)) basicPassword = converted;
    credentials_.set({std::move(provider), std::move(basicPassword), std::move(basicUsername)});
}

VMRESTSession::~VMRESTSession() {
    VM_LOG_DEBUG("~VMRESTSession");
    connected_ = false;
    terminating_ = true;
    curl_easy_cleanup(escapingHandle_);
    // The manager is held weakly: if it is already gone, there are no timers left to disable.
    if (const auto manager = timerManager_.get().lock()) manager->disableTimers(TimerMask::Session);
    // A start of the notification channel still in its first half is waited for.
    startMutex_.lock();
    startMutex_.unlock();
    // A channel that a retry carried on to the client's own thread would go on polling for nobody, and the
    // client's end waits for that thread: stopped first, so that the wait is short. This may be that very thread,
    // where the client outlives this call and ends once its loop has said farewell.
    NotificationClientPtr client;
    {
        // The pointer is taken out under the lock and the channel is stopped after the lock is
        // released, so clientMutex_ is not held while stopNotification runs.
        ScopedLock lock(&clientMutex_);
        client = std::move(notificationClient_);
    }
    if (client) client->stopNotification();
}

void VMRESTSession::addObserver(const std::weak_ptr<VMRESTSessionObserver>& observer) {
    observers_.add(observer);
}

void VMRESTSession::removeObserver(const std::weak_ptr<VMRESTSessionObserver>& observer) {
    observers_.remove(observer);
}

// The caller gets a vector of its own, so observers may be added or removed while it is being
// walked through.
std::vector<VMRESTSessionObserverPtr> VMRESTSession::getObservers() const {
    return observers_.snapshot();
}

// The checks run from the address to the credentials, and each one that fails returns before the
// version request is sent. On false, `error` tells which one it was.
bool VMRESTSession::connectToHost(ErrorPtr& error) {
    if (refusedWhileTerminating(error)) return false;
    VM_LOG_DEBUG("connectToHost");
    if (!getIpAddress(error)) return false;
    if (isEdgeMode() && isEdgeCredentialsInvalid()) {
        VM_LOG_DEBUG("Edge SSO token is unverified or expired under Edge");
        error = makeVMRESTError(VMRESTErrorCode::General, "Edge SSO token is unverified or expired under Edge");
        return false;
    }
    const VMRESTCredentialsProviderPtr provider = credentials().provider;
    // Only a token that exists can be judged. A user with SSO or OAuth2 but an empty token goes on
    // to the next check.
    if ((provider->getIsOAuth2() || provider->getIsSSOEnabled()) && !provider->getOAuthToken().isEmpty()) {
        const bool verified = provider->getCredentialsVerified();
        // The moment of expiry already counts as expired: with an expiry time of 1000, a token is
        // good at 999 and refused at 1000.
        if (!verified || nowSeconds() >= static_cast<std::int64_t>(provider->getTokenExpiryTime())) {
            VM_LOG_DEBUG("Voicemail SSO token is unverified or expired");
            error = makeVMRESTError(VMRESTErrorCode::General, "SSO token is unverified or expired");
            // Needed only for a token that ran out while still marked as verified; one that is
            // already unverified is left alone.
            if (verified) provider->VerifyCredentials(false);
            return false;
        }
    }
    // The mark that setAuthenticateError leaves on the provider stops the sign-in here, so
    // credentials already refused are not sent again.
    if (provider->getAuthenticateError()) {
        VM_LOG_DEBUG("has authenticate error, stop connecting");
        VMRESTErrorCode code = VMRESTErrorCode::AuthenticationFailed;
        if (provider->getIsSSOEnabled()) {
            VM_LOG_DEBUG("report sso authenticate error");
            code = VMRESTErrorCode::SsoAuthenticationFailed;
        } else {
            VM_LOG_DEBUG("report non-sso authenticate error");
        }
        error = makeVMRESTError(code, "credentials has authenticate error, stop connecting");
        return false;
    }
    const bool signedIn = checkVersion(getHost(), error);
    if (!error) connected_ = signedIn;
    return signedIn;
}

// True means that host_ can be used, not that a lookup took place: without an edge state, or on
// the edge, it keeps the name.
bool VMRESTSession::getIpAddress(ErrorPtr& error) {
    VM_LOG_DEBUG("getIpAddress");
    try {
        if (!netutils::GlobalEdgeStateController::getGlobalEdgeState()) {
            VM_LOG_DEBUG("globalEdgeState is null, using fqdn");
            return true;
        }
    } catch (const std::logic_error&) {
        VM_LOG_DEBUG("getGlobalEdgeState() failed, using fqdn");
        return true;
    }
    if (isEdgeMode()) {
        // The edge reaches the server by name.
        onEdge_ = true;
        VM_LOG_DEBUG("On the edge, using fqdn");
        return true;
    }
    const auto information = ip::ConnectionInformation::buildConnectionInformation();
    if (!information) {
        VM_LOG_ERROR("Failed to build Connection Information Pointer.");
        error = makeVMRESTError(VMRESTErrorCode::HostNotResolved, "Failed to build Connection Information Pointer.");
        return false;
    }
    const std::string host = getHost();
    auto result = information->getConnectionInformationForHost(host, kHttpsPort, kResolveTimeoutSeconds, false,
                                                               ip::IpFamilyPreference::SystemOrder);
    // The second attempt differs only in the fourth argument. Each attempt is given its own limit
    // of 10 seconds, so the caller's thread may wait for both.
    if (result.status != ip::ConnectionInformationResult::kSuccess) {
        result = information->getConnectionInformationForHost(host, kHttpsPort, kResolveTimeoutSeconds, true,
                                                              ip::IpFamilyPreference::SystemOrder);
    }
    if (result.status != ip::ConnectionInformationResult::kSuccess) {
        VM_LOG_ERROR("Failed to deduce ip address family.");
        error = makeVMRESTError(VMRESTErrorCode::HostNotResolved, "Failed to deduce IP address family.");
        return false;
    }
    const std::string& address = result.getAddress().getAddress();
    // An IPv6 address needs brackets to stand as the host of a URL, since its colons would
    // otherwise be taken for the start of a port.
    host_.set(ip::IpUtils::isIpv6Address(address) ? "[" + address + "]" : address);
    VM_LOG_DEBUG("IP address of host: " << getHost());
    // Goes with the change of host_ from name to address; the name itself is still in
    // fullyQualifiedName_.
    verifyByName_ = true;
    return true;
}

bool VMRESTSession::isEdgeMode() const {
    try {
        const auto state = edgeState();
        // A suspended edge counts as no edge, so the host is then looked up as on a direct
        // connection.
        return state && state->isEdgeInUse() && !state->isEdgeSuspended();
    } catch (const std::logic_error&) {
        VM_LOG_DEBUG("The global edge state is in an uninitialised state");
        return false;
    }
}

bool VMRESTSession::isEdgeCredentialsInvalid() const {
    try {
        const auto state = edgeState();
        const auto edgeCredentials = state ? state->getEdgeCredentials() : nullptr;
        // Having no edge token is not the same as having a bad one: only a token that is present
        // can be reported as invalid.
        if (!edgeCredentials || edgeCredentials->token.isEmpty()) return false;
        if (edgeCredentials->verified && nowSeconds() < static_cast<std::int64_t>(edgeCredentials->expiryTime)) {
            return false;
        }
        VM_LOG_INFO("Edge SSO token is unverified or expired!");
        return true;
    } catch (const std::logic_error&) {
        VM_LOG_DEBUG("The global edge state is in an uninitialised state");
        return false;
    }
}

void VMRESTSession::setAuthenticateError() {
    const VMRESTCredentialsProviderPtr provider = credentials().provider;
    try {
        const auto state = edgeState();
        const auto edgeCredentials = state ? state->getEdgeCredentials() : nullptr;
        // With a token for the edge and a password for voicemail, the provider is not marked, so
        // the next connectToHost is not stopped by its authenticate-error check.
        if (edgeCredentials && !edgeCredentials->token.isEmpty() && !provider->getPassword().isEmpty()) {
            VM_LOG_INFO("Edge is SSO and Voicemail is Non-SSO, ignore the error");
            return;
        }
    } catch (const std::logic_error&) {
        VM_LOG_DEBUG("The global edge state is in an uninitialised state");
    }
    VM_LOG_DEBUG("set authenticate error as true");
    provider->setAuthenticateError(true);
}

void VMRESTSession::clearSessionCaches() const {
    if (const auto storage = sessionStorage()) storage->cleanAllCache();
}

// Serves as the sign-in itself, since the version request carries the credentials or the restored
// cookies. The edge mode and the address must be settled before, which connectToHost does through
// getIpAddress.
bool VMRESTSession::checkVersion(const std::string& host, ErrorPtr& error) {
    if (refusedWhileTerminating(error)) return false;
    VM_LOG_DEBUG("Checking version");
    bool restored = false;
    if (const auto storage = sessionStorage()) {
        std::vector<common::Cookie> cookies;
        // The file is compared by name, not by the address that may be in host_. Cookies of
        // another host, or ones past their time, lead to the whole cache being emptied, so that
        // nothing of the old session is mixed with the new one.
        if (storage->isSameHost(fullyQualifiedName_) && storage->getValidCookies(cookies)) {
            VM_LOG_DEBUG("use local cookies");
            VM_LOG_DEBUG(
                "left refresh time is:" << storage->getRemainingValidTime(VMRESTSessionStorage::StorageType::Cookies));
            cookieJar_->updateCookies(cookies);
            restored = true;
        } else {
            VM_LOG_DEBUG("clear local cookies, subID and ssltype");
            storage->cleanAllCache();
        }
        cachedCookies_ = restored;
    }

    VMRESTVersionPtr version;
    // The parse step writes to the local `version`, which is read right after the call, so run
    // must have finished parsing by the time it returns. Cookies are made mandatory only when they
    // were restored from the file.
    const Outcome outcome = run(
        {.host = host,
         .path = "/vmrest/version",
         .useCredentials = true,
         .cookieMandatory = restored,
         .parse = [&](const DataPtr& body, ErrorPtr& parseError) { parser_->getVersion(body, version, parseError); }},
        error);

    const ip::IpAddress& address = outcome.serverAddress;
    // Recorded before the outcome is examined, so a failed request updates the family too.
    ipFamily_ = address.isEmpty() ? kUnknownFamily : address.isIpv4Address() ? kIpv4 : kIpv6;
    // A request that failed leaves the session file as it is, while an answer that could not be
    // parsed, or one refused below, also clears it.
    if (outcome.stage == Outcome::Stage::Failed) {
        VM_LOG_DEBUG(error->getDescription());
        return false;
    }
    if (outcome.stage == Outcome::Stage::ParseFailed) {
        VM_LOG_DEBUG(error->getDescription());
        clearSessionCaches();
        return false;
    }
    // Clearing the caches keeps the next sign-in from restoring cookies of a server that was just
    // refused. It returns false so that the checks below can refuse and return in one statement.
    const auto refuse = [&](VMRESTErrorCode code, std::string description) {
        clearSessionCaches();
        error = makeVMRESTError(code, std::move(description));
        VM_LOG_DEBUG(error->getDescription());
        return false;
    };
    // Parsing without an error does not by itself prove that a record was assigned, and the next
    // check dereferences it.
    if (!version) return refuse(VMRESTErrorCode::General, "VMREST protocol error. ");
    if (version->getName() != kProtocolName) {
        return refuse(VMRESTErrorCode::General, "VMREST protocol not found for server");
    }
    const std::string text = version->getVersion();
    {
        // Stored before the minimum is tested, so getServerVersion can also name a version that
        // was turned down. The lock covers only the assignment.
        ScopedLock lock(&versionMutex_);
        serverVersion_ = text;
    }
    VM_LOG_INFO("vmrest version is " << text);
    if (!verifyVersion(text)) {
        return refuse(VMRESTErrorCode::VersionTooLow,
                      "Min Brevan connection version required is 8.5.0. Current version is  " + text);
    }
    if (onEdge_) serverCookie_.set(cookieJar_->getServerIpCookie());
    return true;
}

bool VMRESTSession::checkVersion(ErrorPtr& error) {
    if (refusedWhileTerminating(error)) return false;
    return checkVersion(getHost(), error);
}

// Needs at least three pieces, so "8.5" is refused although "8.5.0" passes. The major number
// decides unless it is 8: "9.0.1" passes without a look at its minor, "8.4.9" fails on 4 < 5.
// Comparing numbers rather than text is what lets "10.0.0" rank above 8, and a piece that is not a
// number counts as 0.
bool VMRESTSession::verifyVersion(const std::string& version) {
    VM_LOG_DEBUG("Verifying version");
    const std::vector<std::string> pieces = split(version, ".");
    if (pieces.size() < 3) return false;
    const int major = std::atoi(pieces[0].c_str());
    if (major != kMinimumMajor) return major > kMinimumMajor;
    return std::atoi(pieces[1].c_str()) >= kMinimumMinor;
}

// The exchange lets only the first caller through, so repeated or simultaneous logouts stop the
// notifications once. The error parameter is not used and stays as it was.
void VMRESTSession::logoutAndReturnError(ErrorPtr&) {
    if (terminating_.exchange(true)) {
        VM_LOG_DEBUG("already in termainate");
        return;
    }
    VM_LOG_DEBUG("Logging out");
    stopNotification();
    ipFamily_ = kUnknownFamily;
    connected_ = false;
}

void VMRESTSession::setSessionStoragePath(const std::string& path) {
    // Set up before it is installed, so that a request on another thread never sends cookies that the file kept
    // for another host, or judges them by a window that is not yet this session's.
    auto storage = std::make_shared<VMRESTSessionStorage>(path);
    // Tied to the name rather than to host_, because checkVersion compares the file with the same
    // name and host_ may by then hold an address.
    storage->setHost(fullyQualifiedName_, true);
    storage->setIntervel(kCookieValiditySeconds, VMRESTSessionStorage::StorageType::Cookies, true);
    storage->setIntervel(kSubscriptionValiditySeconds, VMRESTSessionStorage::StorageType::Subscription, true);
    sessionStorage_.set(std::move(storage));
}

std::string VMRESTSession::getServerVersion() const {
    ScopedLock lock(&versionMutex_);
    return serverVersion_;
}

}  // namespace zyn
