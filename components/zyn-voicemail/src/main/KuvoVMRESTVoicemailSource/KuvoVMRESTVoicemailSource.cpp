/*
 * Drives one voicemail source from creation through sign-in to sign-out, mostly by turning calls
 * into tasks for a worker pool. start queues a task that ends in connect, which signs the session
 * in, installs the store, announces the start, launches the notification channel and fetches the
 * messages; stop leads to disconnect in the same way. The session calls back with server events,
 * which are queued per message so that one message's events stay in order. Whether the source is
 * started is read from the session and not kept in a field. The timer manager belongs to the
 * source and is lent to its session.
 */
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"

#include <algorithm>
#include <sstream>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailContactSearch.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailNotification.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceTasks.h"
#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTVoicemailConfigurationManager.h"
#include "Voicemail/records/Decimal.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/StringUtils.h"

// The source's life: construction, configuration, connect and disconnect, the session's callbacks and the small
// accessors.
namespace zyn {

namespace {

// Servers after this one keep no deleted folder to poll.
const std::string kNewestServerWithDeletedPolling = "10.4.9999";
// Seconds; the floor for the two folder polls and the keep-alive.
constexpr std::int32_t kShortestInterval = 60;

}  // namespace

KuvoVMRESTVoicemailSource::KuvoVMRESTVoicemailSource() : timerManager_(std::make_shared<VMTimerManager>()) {
    VM_LOG_DEBUG("Creating source.");
}

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
// from the start, because createSession and setPoll take a weak pointer to the source.
std::shared_ptr<KuvoVMRESTVoicemailSource> KuvoVMRESTVoicemailSource::create() {
    return std::shared_ptr<KuvoVMRESTVoicemailSource>(new KuvoVMRESTVoicemailSource());
}

// Unlike disconnect, this sends no stop notice of its own and drops a sign-out error. The timers
// go first, so they are disabled before the session signs out.
KuvoVMRESTVoicemailSource::~KuvoVMRESTVoicemailSource() {
    VM_LOG_DEBUG("Entering");
    disconnected_ = true;
    disableTimers();
    // A source let go while still signed in signs out, so that its notification thread is not left polling for
    // nobody and the release below does not wait for a channel that never ends.
    if (const auto session = session_.get(); session && notification_.get() && session->isConnected()) {
        ErrorPtr error;
        session->logoutAndReturnError(error);
    }
    VM_LOG_DEBUG("Exiting");
}

// Valid only while a shared pointer owns the source, so neither the constructor nor the destructor
// may call it.
std::shared_ptr<KuvoVMRESTVoicemailSource> KuvoVMRESTVoicemailSource::sharedFromThis() {
    return std::static_pointer_cast<KuvoVMRESTVoicemailSource>(shared_from_this());
}

// ---- configuration ----

void KuvoVMRESTVoicemailSource::createSession(std::string server, VMRESTCredentialsProviderPtr credentialsProvider) {
    // Weak, so that the session, which the source owns, does not own the source in return.
    const std::weak_ptr<VMRESTSessionObserver> self = sharedFromThis();
    // The replaced session may live on in other hands; without this step its callbacks would still
    // reach the source.
    if (const VMRESTSessionPtr old = session_.get()) old->removeObserver(self);
    const auto session = std::make_shared<VMRESTSession>(server, std::move(credentialsProvider));
    session_.set(session);
    session->setTimerManager(timerManager_);
    session->addObserver(self);
}

void KuvoVMRESTVoicemailSource::setSessionStorageFile(const std::string& path) {
    if (const auto session = session_.get()) session->setSessionStoragePath(path);
}

void KuvoVMRESTVoicemailSource::setUseBroadcast(bool useBroadcast) {
    useBroadcast_ = useBroadcast;
}

void KuvoVMRESTVoicemailSource::setIsUsingSentbox(bool usingSentbox) {
    VM_LOG_DEBUG(this << "::setIsUsingSentbox" << (usingSentbox ? "true" : "false"));
    usingSentbox_ = usingSentbox;
}

// Raises the interval to at least 60 seconds: 15 becomes 60, while 300 stays 300. The timer fires
// once per arming, so a poll that is to go on must be armed again.
void KuvoVMRESTVoicemailSource::setPoll(TimerType type, std::int32_t seconds,
                                        void (KuvoVMRESTVoicemailSource::*poll)()) {
    // Weakly: a poll that the pool has already taken up must not keep a source alive that is being let go.
    timerManager_->setTimer(
        type, std::max(seconds, kShortestInterval),
        [weak = std::weak_ptr(sharedFromThis()), poll] {
            // The locked pointer keeps the source alive for the whole poll; if the source is
            // already gone, the poll does nothing.
            if (const auto source = weak.lock()) (source.get()->*poll)();
        },
        false);
}

void KuvoVMRESTVoicemailSource::setPollingInterval(std::int32_t seconds) {
    VM_LOG_DEBUG(this << "::pollingInterval " << seconds);
    setPoll(TimerType::DeletedPolling, seconds, &KuvoVMRESTVoicemailSource::fetchDeletedMessages);
}

void KuvoVMRESTVoicemailSource::setSentMessagesPollingInterval(std::int32_t seconds) {
    VM_LOG_DEBUG(this << "::pollingInterval " << seconds);
    // With the sentbox off nothing is armed, and a timer armed earlier is left as it is.
    // setIsUsingSentbox therefore has to come before this call.
    if (!usingSentbox_) return;
    setPoll(TimerType::SentPolling, seconds, &KuvoVMRESTVoicemailSource::fetchSentMessages);
}

// Changes the interval alone; what the timer does when it fires is not set here. A value of 20
// becomes 60.
void KuvoVMRESTVoicemailSource::setSessionKeepAliveInterval(std::int32_t seconds) {
    const std::int32_t interval = std::max(seconds, kShortestInterval);
    VM_LOG_DEBUG(this << "::sessionKeepAliveInterval " << interval);
    timerManager_->setTimerInterval(TimerType::KeepAlive, interval);
}

bool KuvoVMRESTVoicemailSource::getSessionStatusFlag() {
    const auto session = session_.get();
    return session && session->isFailoverDisabled();
}

// Compares part by part as numbers, and the first difference decides. "10.5.1" is newer, since 5
// exceeds 4 in the second part; "10.4.12" is not, since 12 is below 9999. A version with fewer
// than three parts counts as not newer, and a fourth part is ignored because the reference has
// three.
void KuvoVMRESTVoicemailSource::checkServerVersion(std::string serverVersion) {
    const std::vector<std::string> server = split(serverVersion, ".");
    const std::vector<std::string> reference = split(kNewestServerWithDeletedPolling, ".");
    bool newer = false;
    if (server.size() >= 3 && reference.size() >= 3) {
        for (std::size_t part = 0; part < std::min(server.size(), reference.size()); ++part) {
            const auto ours = readDecimal<std::int64_t>(server[part]);
            const auto theirs = readDecimal<std::int64_t>(reference[part]);
            if (ours == theirs) continue;
            newer = ours > theirs;
            break;
        }
    }
    newerServer_ = newer;
    if (newer) timerManager_->stopTimer(TimerType::DeletedPolling);
}

// ---- VoicemailSource ----

bool KuvoVMRESTVoicemailSource::isSourceType(const std::string& type) const {
    return type == "KuvoVMRESTVoicemailSource";
}

// Turns true inside connect as soon as the session is signed in, before the observers hear of the
// start, and false again once the session is no longer connected.
bool KuvoVMRESTVoicemailSource::isStarted() {
    const auto session = session_.get();
    return session && session->isConnected();
}

void KuvoVMRESTVoicemailSource::start() {
    VM_LOG_DEBUG(this << "::start");
    if (isStarted()) {
        VM_LOG_WARNING(this << "::start failed as source is already started");
        return;
    }
    // Uses plain queue, since queueWhenStarted would refuse a source that is not started yet. Two
    // quick calls can both get this far; connect checks again.
    queue<KuvoVMRESTConnectHandler>();
}

void KuvoVMRESTVoicemailSource::stop() {
    VM_LOG_DEBUG(this << "::stop");
    queueWhenStarted<KuvoVMRESTDisconnectHandler>({"::stop failed as source is not started yet"});
}

void KuvoVMRESTVoicemailSource::syncDisconnect() {
    VM_LOG_DEBUG(this << "::syncDisconnect Entering");
    if (isStarted()) disconnect();
    VM_LOG_DEBUG(this << "::syncDisconnect Exiting");
}

// Meant to follow stop or syncDisconnect. The sign-out has to come before the release, and its
// error is dropped.
void KuvoVMRESTVoicemailSource::syncStopNotifications() {
    VM_LOG_DEBUG(this << "::syncStopNotifications About to wait notification thread completition");
    // A connect task that was still on its way when the stop found nothing started signs in afterwards; only a
    // sign-out ends its channel, and the join below would wait for it for ever.
    if (const auto session = session_.get(); session && notification_.get() && session->isConnected()) {
        ErrorPtr error;
        session->logoutAndReturnError(error);
    }
    // Released here, outside the guard's lock; the last reference joins the thread.
    notification_.exchange({});
    VM_LOG_DEBUG(this << "::syncStopNotifications Exiting");
}

void KuvoVMRESTVoicemailSource::cancelAllHtppRequests() {
    VM_LOG_DEBUG(this << "%p:cancelAllHtppRequests");
    if (const auto session = session_.get()) session->cancelAllRequests();
}

std::shared_ptr<VoicemailContactSearch> KuvoVMRESTVoicemailSource::createContactSearch(std::int32_t maxResults) {
    const auto session = session_.get();
    if (!session) return VoicemailSource::createContactSearch(maxResults);
    return std::make_shared<KuvoVMRESTVoicemailContactSearch>(maxResults, session);
}

std::int32_t KuvoVMRESTVoicemailSource::getTransportProtocol() {
    const auto session = session_.get();
    return session ? session->getIpAddressType() : 2;
}

// Builds a new manager on each call, bound to the session of that moment; one obtained earlier
// keeps the old session after createSession.
std::shared_ptr<VoicemailConfigurationManager> KuvoVMRESTVoicemailSource::getConfigurationManager() {
    const auto session = session_.get();
    if (!session) return VoicemailSource::getConfigurationManager();
    return std::make_shared<VMRESTVoicemailConfigurationManager>(session);
}

// ---- connect and disconnect ----

void KuvoVMRESTVoicemailSource::connect() {
    const VMRESTSessionPtr session = session_.get();
    // Catches the second of two queued connect tasks, which would otherwise sign in again and
    // start another notification channel.
    if (session && session->isConnected()) {
        VM_LOG_WARNING("session is already connected. To force re-connect, please stop sources first.");
        return;
    }
    VM_LOG_DEBUG(this << "::connect");
    ErrorPtr error;
    VoicemailContactPtr user;
    // The first failure decides: no session, a failed sign-in, a failed user request or an answer
    // without a user all reach failStart with error set. connectToHost runs inside the condition,
    // so the user is requested only after a successful sign-in.
    if (!session) {
        error = makeVMRESTError(VMRESTErrorCode::General, "No server session.");
    } else if (session->connectToHost(error); !error) {
        user = session->getUserInfo(error);
        // The server answered without a user: a start that cannot go on.
        if (!error && !user) error = makeVMRESTError(VMRESTErrorCode::BadAnswer, "The server named no user.");
    }
    if (error) {
        failStart(error);
        return;
    }
    // Done before fetchAllMessages arms the polls, so that the server's version is already known
    // there.
    checkServerVersion(session->getServerVersion());
    // The provider is held weakly. If it is gone, the storage stays as it was, and checkForStorage
    // reports a missing one to the workers that ask.
    if (const auto provider = getStorageProvider().lock()) setStorage(provider->provideStorage());
    notifyVoicemailSourceDidStart(user);
    // Checked again because the observers have just run and may have disconnected the source; a
    // signed-out session gets no channel.
    if (isStarted()) notification_.set(std::make_shared<KuvoVMRESTVoicemailNotification>(session));
    fetchAllMessages();
    // Sent whatever the outcome of the fetch, which returns no result here.
    notifyVoicemailSourceDidFinishFetchingVoicemails();
}

// The error must not be null.
void KuvoVMRESTVoicemailSource::failStart(ErrorPtr& error) {
    VM_LOG_ERROR(this << "::Failed for with error: returning error code(" << error->getCode() << ") description("
                      << error->getDescription() << ")");
    // The sign-in may have succeeded before the user request failed, and a failed start must not
    // leave the session signed in.
    if (isStarted()) session_.get()->logoutAndReturnError(error);
    notifyVoicemailSourceStartDidFail(error);
}

void KuvoVMRESTVoicemailSource::disableTimers() {
    timerManager_->disableTimers(TimerMask::Polling);
    timerManager_->disableTimer(TimerType::KeepAlive);
    timerManager_->disableTimer(TimerType::DeletedPolling);
    timerManager_->disableTimer(TimerType::BroadcastPolling);
}

// Without a session there is nothing to sign out, and the stop is reported as successful. The
// notification thread is not released here; syncStopNotifications does that.
void KuvoVMRESTVoicemailSource::disconnect() {
    VM_LOG_DEBUG(this << "::disconnect");
    disconnected_ = true;
    disableTimers();
    ErrorPtr error;
    if (const auto session = session_.get()) session->logoutAndReturnError(error);
    if (!error) {
        notifyVoicemailSourceDidStop();
        return;
    }
    logFailure(error);
    notifyVoicemailSourceStopDidFail(error);
}

// On false the storage is null and the observers have already been told, so the caller only has to
// return.
bool KuvoVMRESTVoicemailSource::checkForStorage(VoicemailStoragePtr& storage) {
    storage = getStorage();
    if (storage) return true;
    VM_LOG_ERROR("ERROR Storage pointer is NULL, invalidating voicemail source");
    notifyVoicemailSourceDidBecomeInvalid(
        makeVMRESTError(VMRESTErrorCode::StorageMissing, "Pointer to voicemail storage is NULL."));
    return false;
}

void KuvoVMRESTVoicemailSource::logFailure(const ErrorPtr& error, const char* function, const char* file, int line) {
    // Tested first, so that no text is built when error logging is off.
    if (!ZynLog_isEnabled(componentLogger(), ZynLogLevel::Error)) return;
    std::ostringstream text;
    text << this << "::Failed  with error:  " << error->getCode() << " : " << error->getDescription();
    logAs(ZynLogLevel::Error, function, file, line, text.view());
}

// ---- the session's callbacks ----

void KuvoVMRESTVoicemailSource::vmrestSessionNewUpdateNotification(const VMRESTSessionPtr& /*session*/,
                                                                   const std::string& messageId,
                                                                   ZynVMRESTEventType event) {
    VM_LOG_DEBUG(this << "::Before enqueing ");
    {
        // The lock covers only the queue of events and is released before the task is queued.
        ScopedLock lock(&eventsMutex_);
        // Creates an empty queue for a message that has none. With events A then B for one
        // message, A makes the size 1 and is queued as a task; B makes it 2 and waits for A's
        // task.
        auto& waiting = pendingEvents_[messageId];
        waiting.push_back(event);
        // An earlier event of this message is queued or running; its task queues this one when it is done.
        if (waiting.size() > 1) return;
    }
    if (queue<KuvoVMRESTUpdateVoicemailEventHandler>(event, messageId)) return;
    ScopedLock lock(&eventsMutex_);
    // The pool refused the task. A leftover entry would make later events of this message wait for
    // a task that never runs, so it is dropped with all that joined it.
    pendingEvents_.erase(messageId);
}

void KuvoVMRESTVoicemailSource::applyQueuedEvent(const std::string& messageId, ZynVMRESTEventType event) {
    updateVoicemailEvent(messageId, event);
    ZynVMRESTEventType next;
    {
        ScopedLock lock(&eventsMutex_);
        const auto waiting = pendingEvents_.find(messageId);
        if (waiting == pendingEvents_.end()) return;
        // The finished event leaves the front only now. While it was being applied it kept the
        // entry non-empty, so an event arriving meanwhile waited instead of starting a second
        // task.
        waiting->second.pop_front();
        if (waiting->second.empty()) {
            // Removing the empty entry lets the message's next event start a task again.
            pendingEvents_.erase(waiting);
            return;
        }
        // Copied under the lock but left at the front, where it marks the message as busy until
        // its own task has applied it.
        next = waiting->second.front();
    }
    // The next event is a task of its own, so that a long run of one message's events does not hold a worker.
    if (queue<KuvoVMRESTUpdateVoicemailEventHandler>(next, messageId)) return;
    ScopedLock lock(&eventsMutex_);
    pendingEvents_.erase(messageId);
}

void KuvoVMRESTVoicemailSource::vmrestSessionNotificationFailure(const VMRESTSessionPtr& /*session*/,
                                                                 const ErrorPtr& error) {
    VM_LOG_DEBUG(this << "::Before enqueing ");
    // The result is ignored: when the pool is stopping, the failure goes unreported.
    queue<KuvoVMRESTNotificationFailureEventHandler>(error);
}

void KuvoVMRESTVoicemailSource::vmrestSessionRenewSubscription() {
    VM_LOG_DEBUG(this << "Reload Voicemails");
    reloadVoicemails();
}

void KuvoVMRESTVoicemailSource::vmrestSessionNotificationDidStart() {
    VM_LOG_DEBUG("vmrestSessionNotificationDidStart");
    queue<KuvoVMRESTStartNotificationEventHandler>();
}

void KuvoVMRESTVoicemailSource::vmrestSessionNotificationStartDidFail(const ErrorPtr& error) {
    VM_LOG_DEBUG("Start notification failed");
    queue<KuvoVMRESTStartNotificationDidFail>(error);
}

// Not queued, unlike the channel's news above: the observers run inside the session's call, on its
// thread.
void KuvoVMRESTVoicemailSource::vmrestSessionGetSubscriptionIDFailed(const ErrorPtr& error) {
    VM_LOG_DEBUG("notifyVoicemailSourceDidBecomeInvalid");
    notifyVoicemailSourceDidBecomeInvalid(error);
}

void KuvoVMRESTVoicemailSource::vmrestSessionRenewSubscriptionFailed(const ErrorPtr& error) {
    VM_LOG_DEBUG("notifyVoicemailSourceDidBecomeInvalid");
    notifyVoicemailSourceDidBecomeInvalid(error);
}

void KuvoVMRESTVoicemailSource::vmrestSessionRefreshSessionFailed(const ErrorPtr& error) {
    VM_LOG_INFO("notifyVoicemailSourceDidBecomeInvalid");
    notifyVoicemailSourceDidBecomeInvalid(error);
}

}  // namespace zyn
