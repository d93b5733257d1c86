#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTMessageOperations.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceMerge.h"
#include "VMREST/VMRESTConversions.h"
#include "VMREST/VMRESTCredentialsProvider.h"
#include "VMREST/VMRESTMessage.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionObserver.h"
#include "VMTimer/VMTimerManager.h"
#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/VoicemailSource.h"
#include "logging/Log.h"
#include "runtime/Guarded.h"
#include "runtime/Mutex.h"

namespace zyn {

class KuvoVMRESTVoicemailNotification;
class KuvoVMRESTVoicemailSource;

// A recording's download while it is queued or running, so that a second request for the same recording meanwhile
// (the prefetch after every refresh, the user's own) joins the one on its way instead of downloading it again; its
// observers hear the one outcome. Released when the download has ended, or when its task is let go unrun. Safe
// from any thread.
class DownloadClaim {
public:
    DownloadClaim(std::weak_ptr<KuvoVMRESTVoicemailSource> source, std::string recording);
    ~DownloadClaim();
    DownloadClaim(const DownloadClaim&) = delete;
    DownloadClaim& operator=(const DownloadClaim&) = delete;
    // At most once; later calls do nothing.
    void release();

private:
    const std::weak_ptr<KuvoVMRESTVoicemailSource> source_;
    const std::string recording_;
    std::atomic<bool> released_ = false;
};
using DownloadClaimPtr = std::shared_ptr<DownloadClaim>;

// One signed-in mailbox on one voicemail server: the only server-backed voicemail source. The adapter creates and
// configures it, hands it a session with createSession and starts it; a source lives through one connection and is
// never started again once stopped.
//
// Every public operation returns at once: it checks that the source is started and queues one task on the
// voicemail pool (a task of KuvoVMRESTVoicemailSourceTasks.h), which holds the source until it is destroyed. The
// workers below run on pool workers, several at a time; they ask the server synchronously, change the store and
// the message objects only once the server has accepted, and notify the observers on that worker.
//
// Locks: the process-wide voicemail merge lock orders the list merges and the event changes of every source; the
// broadcast merge lock the broadcast merges. Observers run with the merge lock held where the workers say so; both
// are recursive. The store has its own locks, taken inside each store call. The other fields are atomic or guarded,
// so every member may be called from any thread.
class KuvoVMRESTVoicemailSource : public VMRESTSessionObserver,
                                  public VoicemailSource,
                                  public KuvoVMRESTMessageOperations {
public:
    static std::shared_ptr<KuvoVMRESTVoicemailSource> create();
    ~KuvoVMRESTVoicemailSource() override;
    KuvoVMRESTVoicemailSource(const KuvoVMRESTVoicemailSource&) = delete;
    KuvoVMRESTVoicemailSource& operator=(const KuvoVMRESTVoicemailSource&) = delete;

    // ---- configuration, before start ----

    // Replaces the session by a new one for `server`; the source observes it and lends it its timers.
    void createSession(std::string server, VMRESTCredentialsProviderPtr credentialsProvider);
    void setSessionStorageFile(const std::string& path);
    void setUseBroadcast(bool useBroadcast);
    void setIsUsingSentbox(bool usingSentbox);
    // The deleted-folder and sent-folder polls, each at least every 60 seconds.
    void setPollingInterval(std::int32_t seconds);
    void setSentMessagesPollingInterval(std::int32_t seconds);
    // At least 60 seconds.
    void setSessionKeepAliveInterval(std::int32_t seconds);
    // The session signed in with cached cookies: the adapter then allows no fail-over.
    bool getSessionStatusFlag();
    VMRESTSessionPtr getSession() const { return session_.get(); }
    // A server newer than 10.4.9999 has no deleted-folder poll and no listing after an expunge.
    bool isNewerServer() const { return newerServer_; }
    void checkServerVersion(std::string serverVersion);
    std::shared_ptr<KuvoVMRESTVoicemailSource> sharedFromThis();

    // ---- VoicemailSource ----

    // "KuvoVMRESTVoicemailSource", exactly.
    bool isSourceType(const std::string& type) const override;
    bool isStarted() override;
    void start() override;
    void stop() override;
    // Disconnects on the calling thread when started.
    void syncDisconnect() override;
    // Lets the notification thread go and waits until it has ended, unless it is the caller. A session that is
    // still signed in is signed out first, since nothing else would end its channel.
    void syncStopNotifications() override;
    void reloadVoicemails() override;
    // Every request in flight fails at once, so that its worker returns.
    void cancelAllHtppRequests() override;
    // Queues the write of the read flag and folder, also when not started; a voicemail that the store does not
    // hold has no row to change and queues nothing.
    void updateVoicemailInStorage(VoicemailPtr voicemail) override;
    void fetchDeletedMessagesOnDemand() override;
    void expungeDeletedVoicemails() override;
    std::shared_ptr<VoicemailContactSearch> createContactSearch(std::int32_t maxResults) override;
    void fetchRecordedName() override;
    void setRecordedName(const std::string& wavPath) override;
    void fetchStandardGreeting() override;
    void setStandardGreeting(const std::string& wavPath) override;
    void fetchAlternateGreeting() override;
    void setAlternateGreeting(const std::string& wavPath) override;
    void enableAlternateGreeting(VoicemailDatePtr expiry) override;
    void disableAlternateGreeting() override;
    void fetchIsAlternateGreetingEnabled() override;
    void fetchMailboxInfo() override;
    void sendVoicemail(VoicemailComposePtr composition) override;
    void forwardVoicemail(VoicemailPtr voicemail, VoicemailComposePtr composition) override;
    std::int32_t getTransportProtocol() override;
    bool supportsConfigurationManager() const override { return false; }
    std::shared_ptr<VoicemailConfigurationManager> getConfigurationManager() override;

    // ---- the messages' operations ----

    void markVoicemailRead(KuvoVMRESTVoicemailPtr voicemail) override;
    void markVoicemailUnread(KuvoVMRESTVoicemailPtr voicemail) override;
    void deleteVoicemail(KuvoVMRESTVoicemailPtr voicemail) override;
    void undeleteVoicemail(KuvoVMRESTVoicemailPtr voicemail) override;
    void markUrgent(KuvoVMRESTVoicemailPtr voicemail) override;
    void markNormal(KuvoVMRESTVoicemailPtr voicemail) override;
    // Audio that the store holds is delivered at once on the calling thread, also when not started.
    void fetchAudioAttachmentsForVoicemail(KuvoVMRESTVoicemailPtr voicemail) override;
    void fetchAttachmentURIForVoicemail(KuvoVMRESTVoicemailPtr voicemail) override;
    void markBroadcastMessageAsHeard(BroadcastMessagePtr message) override;
    void fetchAudioAttachmentsForBroadcastMessage(BroadcastMessagePtr message) override;

    // ---- what the session reports (VMRESTSessionObserver) ----

    // On the notification thread: the channel's news becomes pool tasks. Events of one message are applied one
    // after another in the order they arrive; events of different messages run side by side.
    void vmrestSessionNewUpdateNotification(const VMRESTSessionPtr& session, const std::string& messageId,
                                            ZynVMRESTEventType event) override;
    void vmrestSessionNotificationFailure(const VMRESTSessionPtr& session, const ErrorPtr& error) override;
    void vmrestSessionRenewSubscription() override;
    void vmrestSessionNotificationDidStart() override;
    void vmrestSessionNotificationStartDidFail(const ErrorPtr& error) override;
    // On the worker that saw the failure: the source is reported invalid at once.
    void vmrestSessionGetSubscriptionIDFailed(const ErrorPtr& error) override;
    void vmrestSessionRenewSubscriptionFailed(const ErrorPtr& error) override;
    void vmrestSessionRefreshSessionFailed(const ErrorPtr& error) override;

    // ---- workers, each run by its task on a pool worker ----

    // Signs in, reads the user, installs a new store (its cached messages reach the observers first), starts the
    // notification thread and refreshes everything.
    void connect();
    // Disables the timers and signs out; also on the caller's thread through syncDisconnect.
    void disconnect();
    // The store, or false after reporting the source invalid.
    bool checkForStorage(VoicemailStoragePtr& storage);
    // "::Failed  with error:  ", the code and the description, at error level, under the name of the worker that
    // calls.
    void logFailure(const ErrorPtr& error, const char* function = __builtin_FUNCTION(),
                    const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // The full refresh: broadcast messages, then the three folders merged in one pass; then the polls are armed.
    void fetchAllMessages();
    // The merge of one full listing into the store. `error` is the listing's; `listing` is the number it drew on
    // the change clock as it began.
    void fetchMessages(std::vector<VMRESTMessagePtr> messages, ErrorPtr& error, std::uint64_t listing);
    void fetchBroadcastMessages();
    // Removes the deleted voicemails that the server's deleted folder no longer holds.
    void fetchDeletedMessages();
    // Adds the sent messages that the store lacks and refreshes the stored ones.
    void fetchSentMessages();
    void fetchSentMessagesOnDemand();
    // The stored voicemail with this message id.
    KuvoVMRESTVoicemailPtr getVoicemailFromStorage(std::string messageId) REQUIRES(voicemailMergeLock());

    // One server event. A change of a message that the store does not hold (a listing on its way has not added it
    // yet, or missed it as it moved between two folders) fetches the message, so that no announced change is lost.
    void updateVoicemailEvent(const std::string& messageId, ZynVMRESTEventType event);
    // The event, then the next one queued behind it for the same message.
    void applyQueuedEvent(const std::string& messageId, ZynVMRESTEventType event);
    void writeVoicemailToStorage(VoicemailPtr voicemail);

    void setRead(bool read, KuvoVMRESTVoicemailPtr voicemail);
    void setDeleted(bool deleted, KuvoVMRESTVoicemailPtr voicemail);
    void setUrgent(bool urgent, KuvoVMRESTVoicemailPtr voicemail);
    void setHeard(BroadcastMessagePtr message);
    void expunge();

    // `claim` is the recording's download claim; it is released once the download has ended (its audio cached, or
    // not to be), before the observers hear of it.
    void fetchBodyForVoicemail(KuvoVMRESTVoicemailPtr voicemail, DownloadClaimPtr claim);
    void fetchBodyForBroadcastMessage(BroadcastMessagePtr message, DownloadClaimPtr claim);
    void fetchURIsForVoicemail(KuvoVMRESTVoicemailPtr voicemail);

    void handleGetVoiceName();
    void handleSetVoiceName(const std::string& wavPath);
    void handleGetStandardGreeting();
    void handleSetStandardGreeting(const std::string& wavPath);
    void handleGetAlternateGreeting();
    void handleSetAlternateGreeting(const std::string& wavPath);
    void handleEnableAlternateGreeting(VoicemailDatePtr expiry);
    void handleDisableAlternateGreeting();
    void handleGetIsAlternateGreetingEnabled();
    void handleGetMailboxInfo();

    void sendMessage(VoicemailComposePtr composition);
    void forwardMessage(VoicemailComposePtr composition, VoicemailPtr voicemail);

private:
    KuvoVMRESTVoicemailSource();

    // Where a public operation was called, for its refusal line.
    struct Refusal {
        Refusal(const char* text, const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                int line = __builtin_LINE())
            : text(text), function(function), file(file), line(line) {}
        const char* text;
        const char* function;
        const char* file;
        int line;
    };

    // Queues a task of this source with the call's values; false when the pool is stopping.
    template <typename Task, typename... Held>
    bool queue(Held... held);
    // Every public operation: on a source that is not started the call is logged and dropped.
    template <typename Task, typename... Held>
    void queueWhenStarted(const Refusal& refusal, Held... held);
    void logRefusal(const Refusal& refusal);
    // A line under the name of the source's member `function`, for the steps that log on behalf of their caller.
    void logAs(ZynLogLevel level, const char* function, const char* file, int line, std::string_view text);

    friend class DownloadClaim;

    // ---- the change clock ----
    // Every listing draws a number as it begins, and every change applied to a voicemail (by a worker once the
    // server has accepted it, by an event, or by a merge) stamps what it touched of the voicemail, its read state,
    // its place or its priority, with one (KuvoVMRESTVoicemail::lastChange), all from the one clock of this source.
    // A merge never overwrites what changed after its listing began, never removes a voicemail whose place changed
    // after it began, and never adds again a message removed after it began: a listing never takes back what changed
    // after it began. Stamps are given and compared under the voicemail merge lock, so a change and the merges it
    // races are ordered by that lock.

    // A listing's number; the listing counts as on its way until endListing.
    std::uint64_t beginListing() EXCLUDES(listingsMutex_);
    void endListing(std::uint64_t listing) EXCLUDES(listingsMutex_);
    // A listing from its number to the end of its merge.
    struct Listing {
        explicit Listing(KuvoVMRESTVoicemailSource& source) : source(source), number(source.beginListing()) {}
        ~Listing() { source.endListing(number); }
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;
        KuvoVMRESTVoicemailSource& source;
        const std::uint64_t number;
    };
    // These aspects of the voicemail changed now.
    void stampChange(KuvoVMRESTVoicemail& voicemail, std::initializer_list<VoicemailAspect> aspects)
        REQUIRES(voicemailMergeLock());
    // The aspect changed after `listing` began, or a change of it is on its way to the server.
    static bool changedSince(const KuvoVMRESTVoicemail& voicemail, std::uint64_t listing, VoicemailAspect aspect)
        REQUIRES(voicemailMergeLock());
    // The message left the store at `change`, so that no listing that began before adds it again.
    void noteRemoved(const std::string& messageId, std::uint64_t change) REQUIRES(voicemailMergeLock())
        EXCLUDES(listingsMutex_);
    void noteRemoved(const StorageObjectSet& removed, std::uint64_t change) REQUIRES(voicemailMergeLock())
        EXCLUDES(listingsMutex_);
    bool removedSince(const std::string& messageId, std::uint64_t listing) const REQUIRES(voicemailMergeLock());
    // The server's record of one message, asked for now and applied as a listing of that one message: added when
    // the store lacks it, else applied to the stored voicemail unless that changed after the request began. A
    // single message's record does not say its folder; a change event that asked for it says whether it is in the
    // deleted folder (`deleted`) and may say whether it is read, and adds no receipt, as no listing does.
    enum class Fetched { Applied, Gone, Failed };
    Fetched applyFetchedMessage(const VoicemailStoragePtr& storage, const std::string& messageId,
                                std::optional<bool> deleted = {}, std::optional<bool> read = {})
        EXCLUDES(voicemailMergeLock());

    // Claims the download of the recording with this storage identifier; empty when one is queued or running.
    DownloadClaimPtr claimDownload(const std::string& recording) EXCLUDES(downloadsMutex_);
    void releaseDownload(const std::string& recording) EXCLUDES(downloadsMutex_);

    void failStart(ErrorPtr& error);
    // One of the polls of the deleted and sent folders: at least every 60 seconds, once per arming.
    void setPoll(TimerType type, std::int32_t seconds, void (KuvoVMRESTVoicemailSource::*poll)());
    // The update and addition phases of the folder merges. `withFolderName` is false for the sent poll. Its lines
    // go out under the name of the merge that calls.
    // A message listed twice (moved between two requests of one listing) is taken as its later listing has it.
    void mergeListed(const VoicemailStoragePtr& storage, const std::vector<VMRESTMessagePtr>& listed,
                     bool withFolderName, std::uint64_t listing, const char* caller = __builtin_FUNCTION())
        REQUIRES(voicemailMergeLock());
    // A listed message of the store as the merges and the fetch of one message apply it: each aspect that changed
    // after the listing began stays as it is, in the voicemail and in its record.
    struct Applied {
        bool folderName;
        bool imapUid;
    };
    void refreshStored(const KuvoVMRESTVoicemailPtr& stored, const VMRESTMessagePtr& listed, Applied applied,
                       std::uint64_t listing) REQUIRES(voicemailMergeLock());
    void disableTimers();

    const std::shared_ptr<VMTimerManager> timerManager_;
    std::atomic<bool> disconnected_ = false;
    Guarded<std::shared_ptr<KuvoVMRESTVoicemailNotification>> notification_;
    Guarded<VMRESTSessionPtr> session_;
    std::atomic<bool> useBroadcast_ = false;
    std::atomic<bool> usingSentbox_ = true;
    std::atomic<bool> newerServer_ = false;
    std::atomic<std::uint64_t> changeClock_ = 0;
    // The listings on their way, by number (listingsMutex_, a leaf lock), and the messages removed while one was:
    // an entry is kept while a listing that began before its removal is on its way.
    mutable Mutex listingsMutex_;
    std::multiset<std::uint64_t> listingsOnTheirWay_ GUARDED_BY(listingsMutex_);
    std::unordered_map<std::string, std::uint64_t> removedAt_ GUARDED_BY(voicemailMergeLock());
    // Full refreshes run on any pool worker, so two can overlap and the listing that began first can be answered
    // last. refreshMerged_ is the number of the latest full listing merged; an earlier one is
    // older than what the store holds and is not merged at all, so that it adds no message the later one did not
    // list.
    std::uint64_t refreshMerged_ GUARDED_BY(voicemailMergeLock()) = 0;

    // The recordings whose download is queued or running, by storage identifier (downloadsMutex_, a leaf lock).
    Mutex downloadsMutex_;
    std::unordered_set<std::string> downloads_ GUARDED_BY(downloadsMutex_);

    // The events of each message that wait for its earlier ones; the front is the one queued or running. A message
    // has an entry while one of its events is queued or running.
    Mutex eventsMutex_;
    std::unordered_map<std::string, std::deque<ZynVMRESTEventType>> pendingEvents_ GUARDED_BY(eventsMutex_);
};

using KuvoVMRESTVoicemailSourcePtr = std::shared_ptr<KuvoVMRESTVoicemailSource>;

}  // namespace zyn
