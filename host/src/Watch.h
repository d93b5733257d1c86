#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Console.h"
#include "framework/Dispatchers.h"
#include "framework/PropertyNotifier.h"
#include "runtime/Condition.h"
#include "runtime/Mutex.h"
#include "services/BroadcastMessage.h"
#include "services/Voicemail.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailContact.h"
#include "services/VoicemailContactSearchCompletionCallback.h"
#include "services/VoicemailService.h"

namespace host {

using ContactList = std::shared_ptr<std::vector<std::shared_ptr<ZynUnified::VoicemailContact>>>;

// Follows what the voicemail service announces: the service's own properties, those of each voicemail and
// broadcast message it lists, and the search results. It tells the console of every change and lets the command
// thread wait for one. The service fires on its services dispatcher (the Outgoing change of a send also on the
// sending thread); the functions hold the watch's lock only to note what happened, never while they call the
// service or the console, so the lock order is: service's locks, then the watch's, then the console's. In text mode
// the counts are summed up in one line by a task of the services dispatcher once the changes before it have run.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    using Clock = std::chrono::steady_clock;

    Watch(std::shared_ptr<ZynUnified::VoicemailService> service,
          std::shared_ptr<ZynUnified::ServicesDispatcher> dispatcher, Console& console);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Connects to the service; before the client's init, so that the sign-in is seen from its start.
    void start();
    // Wakes every wait, which answers as timed out from now on. Any thread, also the signal thread.
    void stop();
    bool stopped() const;

    // ---- The first sign-in ----
    // Until the service has announced its first sign-in outcome and then nothing for a short while, so that the
    // first listing of the mailbox is complete. True when that came within `patience`.
    bool waitUntilSettled(Clock::duration patience);
    // The same without waiting.
    bool settled();
    // Whether a sign-in outcome was announced yet.
    bool outcomeSeen() const;

    // ---- Audio ----
    // How many AttachmentsState changes the object (a voicemail or a broadcast message) has announced.
    std::uint64_t audioChanges(const void* object) const;
    // Until, after `since` changes, the object announces a state in which the fetch has ended (fetched, failed);
    // that state, or empty when it did not come within `patience`.
    std::optional<int> waitForAudio(const void* object, std::uint64_t since, Clock::duration patience);
    // The attachments that a secure voicemail's Attachments change passed last, or empty.
    ZynUnified::VoicemailAttachmentList passedAttachments(const void* object) const;

    // ---- Outgoing messages ----
    std::uint64_t outgoingAdded() const;
    // The compositions added to Outgoing after the first `since`.
    std::vector<std::shared_ptr<ZynUnified::VoicemailCompose>> outgoingAddedSince(std::uint64_t since) const;
    // Until the composition leaves Outgoing. True when it did within `patience`.
    bool waitForOutgoingRemoval(const std::shared_ptr<ZynUnified::VoicemailCompose>& compose, Clock::duration patience);

    // ---- Search ----
    std::uint64_t searchResults() const;
    // Until a result comes after the first `since`; that result, or empty after `patience`.
    std::optional<ContactList> waitForSearchResult(std::uint64_t since, Clock::duration patience);

private:
    class SearchCallback;
    using Connections = std::vector<std::weak_ptr<ZynUnified::PropertyNotifierConnection>>;

    // Every change calls this under mutex_: later waits see it, and the quiet time starts again. True when the
    // first sign-in had settled before it: a person hears of changes from then on, as news.
    bool changedLocked() REQUIRES(mutex_);
    bool settledLocked() REQUIRES(mutex_);
    // Waits on changed_ until `done` holds; false after the deadline or stop(). `done` runs with mutex_ held.
    bool waitLocked(Clock::time_point deadline, const std::function<bool()>& done) REQUIRES(mutex_);
    // One wait on changed_; false when the deadline has come.
    bool waitUntilLocked(Clock::time_point deadline) REQUIRES(mutex_);

    // Service properties, each on the services dispatcher.
    void onCount(const char* name, unsigned int (ZynUnified::VoicemailService::*getter)());
    void onVoicemails(bool reset, ZynUnified::VoicemailList added, ZynUnified::VoicemailList removed);
    void onBroadcastMessages(bool reset, ZynUnified::BroadcastMessageList added,
                             ZynUnified::BroadcastMessageList removed);
    void onRegisterResult();
    void onOutgoing(bool reset, ZynUnified::VoicemailComposeList added, ZynUnified::VoicemailComposeList removed);
    void onUserInfo();
    void onSearchResult(ContactList contacts);
    // One voicemail's and one broadcast message's properties, followed from the list change that adds it to the one
    // that removes it.
    void follow(const std::shared_ptr<ZynUnified::Voicemail>& voicemail);
    void follow(const std::shared_ptr<ZynUnified::BroadcastMessage>& message);
    // Lists announce an object once; a second announcement must not double its events.
    bool isFollowed(const void* object) const;
    void forget(const void* object);
    void onAudioState(const void* object, const std::string& id, int state, const std::string& what);
    // Text mode: queues summariseCounts at the back of the services dispatcher, and runs there.
    void queueCountsSummary();
    void summariseCounts();

    const std::shared_ptr<ZynUnified::VoicemailService> service_;
    const std::shared_ptr<ZynUnified::ServicesDispatcher> dispatcher_;
    Console& console_;
    std::shared_ptr<SearchCallback> searchCallback_;
    Connections serviceConnections_;  // made by start, on the command thread, before anything fires

    mutable zyn::Mutex mutex_;  // taken after the service's locks and before the console's
    zyn::Condition changed_;    // with mutex_
    bool stopped_ GUARDED_BY(mutex_) = false;
    bool outcomeSeen_ GUARDED_BY(mutex_) = false;  // a sign-in outcome was announced
    bool settled_ GUARDED_BY(mutex_) = false;      // and then the service fell quiet
    Clock::time_point lastChange_ GUARDED_BY(mutex_);
    std::uint64_t changes_ GUARDED_BY(mutex_) = 0;  // every change announced so far
    struct Audio {
        std::uint64_t changes = 0;
        int state = 0;
        ZynUnified::VoicemailAttachmentList passed;
    };
    std::map<const void*, Audio> audio_ GUARDED_BY(mutex_);
    std::map<const void*, Connections> connections_ GUARDED_BY(mutex_);  // of each followed object
    // Every composition added, held so that its address stays its own; those of them removed again.
    std::vector<std::shared_ptr<ZynUnified::VoicemailCompose>> added_ GUARDED_BY(mutex_);
    std::set<const ZynUnified::VoicemailCompose*> removed_ GUARDED_BY(mutex_);
    const ZynUnified::VoicemailCompose* awaited_ GUARDED_BY(mutex_) = nullptr;
    std::vector<ContactList> searchResults_ GUARDED_BY(mutex_);
    // Text mode: whether a summary of the counts is queued, and how many changes had come when it was.
    bool summaryQueued_ GUARDED_BY(mutex_) = false;
    std::uint64_t changesAtSummary_ GUARDED_BY(mutex_) = 0;
    std::string lastCountsText_ GUARDED_BY(mutex_);  // what text mode last said of the counts
};

}  // namespace host
