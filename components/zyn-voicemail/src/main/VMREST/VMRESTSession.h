#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VMREST/VMRESTAttachment.h"
#include "VMREST/VMRESTCredentialsProvider.h"
#include "VMREST/VMRESTMessage.h"
#include "VMREST/VMRESTSessionObserver.h"
#include "VMREST/VMRESTSessionStorage.h"
#include "VMREST/VoicemailMailboxInfo.h"
#include "VMTimer/VMTimerManager.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/VoicemailConfiguration.h"
#include "Voicemail/records/VoicemailContact.h"
#include "Voicemail/records/VoicemailDate.h"
#include "connectionHTTP/CookieSet.h"
#include "connectionHTTP/NotificationClient.h"
#include "netutils/Http.h"
#include "runtime/Data.h"
#include "runtime/Error.h"
#include "runtime/Guarded.h"
#include "runtime/Mutex.h"
#include "runtime/ObserverSet.h"
#include "runtime/SecureString.h"

namespace zyn {

class VMRESTParseXML;

// The client side of one voicemail server's REST interface (under "/vmrest/"), for one voicemail source. Always owned
// by a shared pointer: it hands references to itself to its tasks and timer callbacks.
//
// Every operation runs synchronously on the calling thread (a voicemail pool worker, the contact search's thread,
// the notification thread) and may run beside the others on the same session. Failures come back in `error`, which
// the caller passes empty: an operation only ever sets it. Once the session is terminating (after
// logoutAndReturnError) the operations with a stop check refuse with code 15 and send nothing; the others still send.
//
// Secrets (password, token, PIN, cookie values) are never logged: bodies that may hold personal data pass through
// the scrubber, and URLs that carry a PIN or a password are neither logged nor kept.
//
// The session also runs the server's notification channel: the notification client calls it back, as its observer,
// on the channel's long-poll thread; the cookie jar tells it of a new server session while the channel runs.
class VMRESTSession : public NotificationClientObserver,
                      public voicemail::CookieSetObserver,
                      public std::enable_shared_from_this<VMRESTSession> {
public:
    using RequestPtr = std::shared_ptr<http::Request>;
    // Where a request stands in the list of requests in flight; valid until its exchange ends.
    using RequestHandle = std::list<RequestPtr>::iterator;
    using HeaderListPtr = std::shared_ptr<http::HeaderList>;

    // `host` is the server's fully qualified name; `provider` is never empty.
    VMRESTSession(const std::string& host, VMRESTCredentialsProviderPtr provider);
    ~VMRESTSession() override;
    VMRESTSession(const VMRESTSession&) = delete;
    VMRESTSession& operator=(const VMRESTSession&) = delete;

    // ---- life cycle and sign-in ----

    // Held weakly; the same observer once.
    void addObserver(const std::weak_ptr<VMRESTSessionObserver>& observer);
    void removeObserver(const std::weak_ptr<VMRESTSessionObserver>& observer);
    // The live observers; the callers call them outside every lock.
    std::vector<VMRESTSessionObserverPtr> getObservers() const;

    // Resolves the server, refuses expired or refused credentials without a request, and checks the server's
    // version with the user's credentials. True once signed in.
    bool connectToHost(ErrorPtr& error);
    // The version check of sign-in and keep-alive against `host`: restores the session file's cookies or clears its
    // caches, then accepts only "vmrest" at 8.5.0 or later.
    bool checkVersion(const std::string& host, ErrorPtr& error);
    // The same against the session's host.
    bool checkVersion(ErrorPtr& error);
    // At least 8.5, with at least three dotted pieces.
    static bool verifyVersion(const std::string& version);
    // Puts the server's address in place of its name, unless the edge is in use.
    bool getIpAddress(ErrorPtr& error);
    bool isEdgeMode() const;
    bool isEdgeCredentialsInvalid() const;
    // After a 401: marks the provider's authenticate error, unless the edge signs in with its own token while the
    // voicemail uses a password.
    void setAuthenticateError();
    // Ends the session for good; `error` is neither read nor changed.
    void logoutAndReturnError(ErrorPtr& error);
    // Loads the session file at `path` and makes it the session's.
    void setSessionStoragePath(const std::string& path);

    // The address family of the last version answer: 0 IPv4, 1 IPv6, 2 unknown.
    std::int32_t getIpAddressType() const { return ipFamily_.load(); }
    std::string getServerVersion() const;
    bool isConnected() const { return connected_.load(); }
    // True when the last version check signed in with the session file's cookies.
    bool isFailoverDisabled() const { return cachedCookies_.load(); }
    // The text between "https://" and the path of every URL.
    std::string getHost() const { return host_.get(); }
    // The "ZRLSERVERIP" cookie of the last sign-in on the edge; empty otherwise.
    common::Cookie getServerCookie() const { return serverCookie_.get(); }

    // ---- request pipeline: every exchange of the session ----

    // Registers a request in the list of requests in flight. Only `useCredentials` sends the user name and password
    // (the version request); `cookieMandatory` sends the cookies while the session file holds valid ones. A request
    // made while the voicemail pool stops is cancelled at once.
    RequestHandle createBasicHttpRequest(const std::string& url, const HeaderListPtr& headers, bool longTimeout,
                                         const std::string& body, http::Method method, bool useCredentials,
                                         bool cookieMandatory);
    // Runs the request on this thread and takes it out of the list. A response that sets "REQUEST_TOKEN_KEY" gives
    // its cookies to the jar and the session file and queues the keep-alive's restart.
    http::HttpClientResult executeHttpRequest(RequestHandle handle, http::Response& response);
    // Sends the file as the body.
    http::HttpClientResult uploadFile(RequestHandle handle, http::Response& response, const std::string& path);
    // True for a status of 200 to 299. Otherwise `error` holds an "httpClient.ErrorDomain" error for a transport
    // failure (replacing what it held) or, when it was empty, an "http.ErrorDomain" error for the status. A 401 is
    // taken as the answer to the user's credentials.
    bool handleResponse(http::HttpClientResult result, const http::Response& response, ErrorPtr& error);
    // Re-codes `error` into "vmrest.ErrorDomain", preferring the error details in `body`. Errors of other domains
    // stay as they are.
    void makeErrorFromResponse(const DataPtr& body, ErrorPtr& error);
    // From any thread: every request in flight ends as cancelled.
    void cancelAllRequests();

    static bool UTF8ToISO88591(const std::string& in, std::string& out);
    static bool UTF8ToISO88591Secure(const SecureString& in, SecureString& out);
    // `in` itself when it cannot be converted.
    static std::string UTF8ToISO88591OrCopy(const std::string& in);

    // ---- keep-alive and subscription timers ----

    // Held weakly; the source owns it.
    void setTimerManager(const std::shared_ptr<VMTimerManager>& manager);
    // Arms the one-shot keep-alive, unless it was started 20 seconds ago or less.
    void restartSessionTimer() EXCLUDES(timerArmingMutex_);
    // Arms the one-shot subscription renewal, unless it was started 20 seconds ago or less.
    void restartSubscriptionTimer() EXCLUDES(timerArmingMutex_);
    // The keep-alive: the version check again; a failure makes the source invalid.
    void refreshSessionFunc();
    void refreshSubscriptionFunc();
    // The server gave "JSESSIONID" a new value: queues a renewal of the subscription.
    void cookieListDidChange() override;

    // ---- notification control ----

    // Runs the notification channel on the calling thread (the source's notification thread): chooses HTTPS or
    // HTTP, obtains the subscription, arms its renewal and blocks in the long poll. Returns when the channel ends,
    // or when a server-advised retry carries it on on a thread of the client's own. Reports only to the observers.
    void startNotification() EXCLUDES(startMutex_, clientMutex_);
    // Ends the notification channel for good, disables both timers and stops writing the session file. Only
    // logoutAndReturnError calls it; any thread.
    void stopNotification() EXCLUDES(clientMutex_, timerArmingMutex_);
    // Whether the server offers the notification channel over HTTPS. An answer that cannot be read, and a server
    // without the check (404), mean HTTP without an error.
    bool checkSSLNotifications(ErrorPtr& error);
    // Asks the server for a new subscription id; returns the session's subscription id.
    std::string getSubscriptionID(ErrorPtr& error);
    // Renews the notification subscription, and moves a running channel onto it; returns the session's
    // subscription id.
    std::string renewSubscription(ErrorPtr& error);
    void setSourceInvalid(bool invalid);
    std::string getSubscriptionId() const { return subscriptionId_.get(); }

    // The notification client's callbacks, on the channel's thread.
    void notificationClientNewUpdateNotification(json_t* event) override;
    void notificationClientNotificationFailure(const DataPtr& lastBody, ErrorPtr& error) override;
    void notificationClientRenewSubscription() override;
    void notificationClientNotificationDidStart() override;
    void notificationClientNotificationStartDidFail(const ErrorPtr& error) override;

    // ---- mailbox reads ----

    std::vector<VMRESTMessagePtr> searchForInboxVoiceMessages(ErrorPtr& error);
    std::vector<VMRESTMessagePtr> searchForDeletedVoiceMessages(ErrorPtr& error);
    std::vector<VMRESTMessagePtr> searchForSentVoiceMessages(ErrorPtr& error);
    // Inbox, deleted, sent, as asked; the first folder that fails ends the search with what came before it. Sends
    // nothing when `error` is already set.
    std::vector<VMRESTMessagePtr> searchForAllVoiceMessages(ErrorPtr& error, bool includeInbox, bool includeSent,
                                                            bool includeDeleted);
    std::vector<BroadcastMessageImplPtr> searchForAllBroadcastMessages(ErrorPtr& error);
    // With its recipients; its Folder always reads "Inbox".
    VMRESTMessagePtr getMessage(const std::string& messageId, ErrorPtr& error);
    // Fills in the recipients, one request per message, up to the first failure.
    void getRecipientsForMsgList(std::vector<VMRESTMessagePtr>& messages, ErrorPtr& error);
    std::vector<VMRESTAttachmentPtr> fetchAttachmentsForMessage(const std::string& messageId, ErrorPtr& error);
    // `uri` is a path on the server ("/vmrest/..."); anything else is refused without a request. Returns the body
    // also after a failure: judge by `error`.
    DataPtr getAttachmentData(const std::string& uri, ErrorPtr& error);
    VoicemailContactPtr getUserInfo(ErrorPtr& error);
    VoicemailMailboxInfoPtr getMailboxInfo(ErrorPtr& error);
    bool getIsAlternateGreetingEnabled(ErrorPtr& error);
    DataPtr getStandardGreeting(ErrorPtr& error);
    DataPtr getAlternateGreeting(ErrorPtr& error);
    DataPtr getRecordedName(ErrorPtr& error);
    // `name` in UTF-8; every hit.
    std::vector<VoicemailContactPtr> searchContactByName(const std::string& name, ErrorPtr& error);

    // ---- mailbox updates and uploads ----

    void deleteVoicemail(const std::string& messageId, bool deleted, ErrorPtr& error);
    void readVoicemail(const std::string& messageId, bool read, ErrorPtr& error);
    void urgentVoicemail(const std::string& messageId, bool urgent, ErrorPtr& error);
    // Empties the deleted folder.
    void expungeMessages(ErrorPtr& error);
    void markBroadcastMessageAsHeard(const std::string& objectId, ErrorPtr& error);
    void enableAlternateGreeting(VoicemailDatePtr expires, ErrorPtr& error);
    void disableAlternateGreeting(ErrorPtr& error);
    // WAV files.
    void setAlternateGreeting(const std::string& path, ErrorPtr& error);
    void setStandardGreeting(const std::string& path, ErrorPtr& error);
    void setRecordedName(const std::string& path, ErrorPtr& error);
    // Code 20 unless the file can be opened.
    static void checkIfFileExists(const std::string& path, ErrorPtr& error);

    // ---- send and forward ----

    // The audio is the WAV file at `filePath` when `isFile`, else `buffer`. `subject` arrives with its backslashes
    // doubled.
    void sendVoicemail(const std::string& subject, bool priority, bool exclusive, bool secure, bool readReceipt,
                       const std::string& filePath, const DataPtr& buffer, bool isFile, std::vector<std::string> to,
                       std::vector<std::string> cc, std::vector<std::string> bcc, ErrorPtr& error);
    // Without a path or a buffer the message is forwarded without new audio.
    void forwardVoicemail(std::string messageId, const std::string& subject, bool priority, bool exclusive, bool secure,
                          bool readReceipt, const std::string& filePath, const DataPtr& buffer, bool isFile,
                          std::vector<std::string> to, std::vector<std::string> cc, std::vector<std::string> bcc,
                          ErrorPtr& error);
    // Code 20 for an empty buffer.
    static void checkAttachmentBuffer(const DataPtr& buffer, ErrorPtr& error);

    // ---- user settings ----

    // Only ConfigType::User can be read. Errors stay in the domains of the exchange.
    VoicemailConfigurationPtr fetchConfiguration(ConfigType type, ErrorPtr& error);
    // Empty on success. Errors stay in the domains of the exchange. After a password change the session signs in
    // with the new password.
    ErrorPtr updateConfiguration(const VoicemailConfigurationPtr& configuration);
    // From now on the session's credentials are the user name with this password, without single sign-on.
    void setNewPassword(const SecureString& password);

private:
    // How long the session file keeps the server's cookies after the answer that set them.
    static constexpr std::int32_t kCookieValiditySeconds = 1788;

    // The credentials provider and the password that basic authentication sends, in ISO-8859-1 where it converts;
    // they change together. Basic authentication sends the user name read with that password, not the provider's
    // current one: a session is one user's, and a user switched meanwhile must not get the old user's password.
    struct Credentials {
        VMRESTCredentialsProviderPtr provider;
        SecureString basicPassword;
        std::string basicUsername;
    };

    enum class ParseErrors { Kept, Recoded };
    enum class StatusErrors { Recoded, Kept };
    // What a request showed the server of the user: a 401 judges the credentials only when they were sent.
    enum class Sent { Credentials, CookiesOnly };

    // One exchange as the operation frame runs it: stop check, trace, URL, local checks, request, exchange, body
    // copy, status check, parse and error re-coding. Every mailbox, settings and send operation describes itself
    // with one of these.
    struct Operation {
        bool stopCheck = false;
        // A debug line: the text and its detail before the URL is built, or the text and the URL after.
        const char* trace = nullptr;
        std::string_view traceDetail;
        bool traceUrl = false;
        // Empty: the session's host.
        std::string_view host;
        // After "https://" + host.
        std::string path;
        // Appended to the URL after the trace.
        std::string_view suffix;
        // Local checks, given an empty error: false refuses without a request, with the error when it set one.
        std::function<bool(ErrorPtr& error)> check;
        http::Method method = http::Method::Get;
        // The value of the one extra "Content-Type" header, when there is one.
        const char* contentType = nullptr;
        std::string body;
        bool longTimeout = false;
        bool useCredentials = false;
        bool cookieMandatory = true;
        // A multipart request, whose parts this adds.
        std::function<void(http::MultiformRequest& request)> parts;
        // Last changes to the request before it is sent.
        std::function<void(http::Request& request)> prepare;
        // When set, the exchange uploads this file as the body.
        std::string uploadPath;
        // The URL carries secrets: wiped after the exchange.
        bool secretUrl = false;
        // Reads a successful answer; sets its error on content it cannot use.
        std::function<void(const DataPtr& body, ErrorPtr& error)> parse;
        ParseErrors parseErrors = ParseErrors::Kept;
        StatusErrors statusErrors = StatusErrors::Recoded;
    };

    struct Outcome {
        enum class Stage { Refused, Failed, ParseFailed, Succeeded };
        Stage stage = Stage::Refused;
        // The answer's body, also after a failure; empty when no request was sent.
        DataPtr body;
        http::HttpClientResult result = http::HttpClientResult::Failed;
        std::int32_t status = 0;
        ip::IpAddress serverAddress;

        bool succeeded() const { return stage == Stage::Succeeded; }
    };

    Outcome run(const Operation& operation, ErrorPtr& error);
    bool handleResponse(http::HttpClientResult result, const http::Response& response, ErrorPtr& error, Sent sent);
    // After a 401 to a request without credentials: the server has forgotten its session (a restart, an idle
    // expiry), which says nothing of the credentials. The version request with them makes a new one.
    void signInAgain();
    // The stop check: true, with code 15 in `error`, once the session is terminating.
    bool refusedWhileTerminating(ErrorPtr& error) const;
    // The options that every request of the session carries: peer name, credentials, time-outs, TLS.
    void configureRequest(http::Request& request, bool longTimeout, bool useCredentials);
    RequestHandle registerRequest(RequestPtr request);
    void unregisterRequest(RequestHandle handle);
    RequestHandle createMultipartRequest(const std::string& url,
                                         const std::function<void(http::MultiformRequest&)>& parts, bool longTimeout,
                                         bool useCredentials);
    void sendOrForwardMessage(const char* trace, std::string path, const std::string& subject, bool priority,
                              bool exclusive, bool secure, bool readReceipt, const std::string& filePath,
                              const DataPtr& buffer, bool isFile, const std::vector<std::string>& to,
                              const std::vector<std::string>& cc, const std::vector<std::string>& bcc,
                              std::function<bool(ErrorPtr&)> audioCheck, ErrorPtr& error);
    void uploadAudio(const char* announcement, const char* path, const std::string& file, ErrorPtr& error);
    std::vector<VMRESTMessagePtr> searchFolder(VMRESTFolder folder, ErrorPtr& error);
    // The query value escaped byte by byte; false when libcurl cannot.
    bool escapeQueryValue(const std::string& value, std::string& escaped) const;

    Credentials credentials() const { return credentials_.get(); }
    VMRESTSessionStoragePtr sessionStorage() const { return sessionStorage_.get(); }
    void clearSessionCaches() const;
    bool isSourceInvalid() const { return sourceInvalid_.get(); }
    // The refusal of the notification requests while the source is invalid: true after logging it.
    bool refusedWhileSourceInvalid() const;
    // The server's answer to the SSL check; empty when the check was not sent.
    std::optional<bool> askSSLNotifications(ErrorPtr& error);
    // The SSL choice of a start: the session file's, else the server's answer, which the file then keeps.
    bool chooseSecureNotifications(ErrorPtr& error);
    std::function<void()> keepAliveCallback();
    std::function<void()> renewalCallback();

    // True when the last checkVersion restored the session file's cookies.
    std::atomic<bool> cachedCookies_ = false;
    Guarded<std::weak_ptr<VMTimerManager>> timerManager_;
    Guarded<VMRESTSessionStoragePtr> sessionStorage_;
    const std::shared_ptr<const VMRESTParseXML> parser_;
    // The server name, or the address that sign-in resolved it to.
    Guarded<std::string> host_;
    const std::string fullyQualifiedName_;
    // The host holds an address: certificates are verified against the fully qualified name.
    std::atomic<bool> verifyByName_ = false;
    std::atomic<std::int32_t> ipFamily_ = 2;
    Guarded<Credentials> credentials_;
    std::atomic<bool> connected_ = false;
    std::atomic<bool> notificationStopped_ = false;
    std::atomic<bool> onEdge_ = false;
    const voicemail::CookieSetPtr cookieJar_;
    Guarded<common::Cookie> serverCookie_;
    const std::shared_ptr<netutils::NetUtilsFactory> networkFactory_;
    Guarded<bool> sourceInvalid_;
    ObserverSet<VMRESTSessionObserver> observers_;
    // Serialises creating and stopping the notification client, and guards the pointer to it. Taken before
    // timerArmingMutex_.
    Mutex clientMutex_ ACQUIRED_BEFORE(timerArmingMutex_);
    // The client of the latest start; kept after a stop.
    NotificationClientPtr notificationClient_ GUARDED_BY(clientMutex_);
    Guarded<std::string> subscriptionId_;
    // The requests in flight, for cancelAllRequests.
    Mutex pendingMutex_;
    std::list<RequestPtr> pendingRequests_ GUARDED_BY(pendingMutex_);
    // A libcurl easy handle, only for curl_easy_escape.
    void* const escapingHandle_;
    mutable Mutex versionMutex_;
    std::string serverVersion_ GUARDED_BY(versionMutex_);
    std::atomic<bool> terminating_ = false;
    // A sign-in after a lost server session is under way; requests that lose it meanwhile start no other.
    std::atomic<bool> signingInAgain_ = false;
    // Makes re-arming a session timer and disabling them at the end of the notifications one step each, so that a
    // restart that passed its terminating test cannot arm a timer after the sign-out disabled them.
    Mutex timerArmingMutex_;
    // Serialises the first half of starting the notification channel; the destructor waits for it.
    Mutex startMutex_;
};

using VMRESTSessionPtr = std::shared_ptr<VMRESTSession>;

}  // namespace zyn
