/*
 * Follows the voicemail service, reports its changes on the console and lets a command wait for
 * them. start() connects the handlers; most of them record the change under mutex_ through
 * changedLocked(), release the lock and then write an event. The waiting methods sleep on changed_
 * and test their condition again after each wake-up, until it holds, time runs out or stop() is
 * called. Until the first listing has settled, many changes reach the console as fields without
 * text for a person. Each listed voicemail or broadcast message is followed from its arrival to
 * its removal.
 */
#include "Watch.h"

#include "Json.h"
#include "Records.h"
#include "Words.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"

namespace host {

using namespace ZynUnified;

namespace {

// After the first sign-in outcome, how long the service must stay quiet before its first listing counts as whole.
constexpr auto kQuiet = std::chrono::milliseconds(300);

// The attachments as the host shows them: size and transcription of each.
json_t* attachmentsJson(const VoicemailAttachmentList& list) {
    json_t* array = json_array();
    if (list)
        for (const auto& attachment : *list) {
            if (!attachment) continue;
            const auto data = attachment->getData();
            json_t* object = json_object();
            // An attachment whose data is not there yet is still listed, with size 0.
            put(object, "Size", jsonNumber(data ? data->getSize() : 0));
            put(object, "Transcription", jsonText(attachment->getTranscription()));
            append(array, object);
        }
    return array;
}

// Null entries are skipped, so the id function may dereference its argument. A null list gives an
// empty array.
template <typename List, typename Id>
json_t* idsJson(const List& list, Id id) {
    json_t* array = json_array();
    if (list)
        for (const auto& each : *list)
            if (each) append(array, jsonText(id(each)));
    return array;
}

// A server's text in quotes, safe for the terminal.
std::string quoted(const std::string& text) {
    return "\"" + safeText(text) + "\"";
}

// Up to this many changes get a line each; above it one line gives the number. Added and removed
// are judged apart: four added and one removed give "+ 4 voicemails" and one full line for the
// removal.
constexpr std::size_t kChangesInFull = 3;

std::size_t sizeOf(const VoicemailList& list) {
    return list ? list->size() : 0;
}

std::string voicemailsText(bool reset, const VoicemailList& added, const VoicemailList& removed) {
    std::string text;
    if (reset) text += "The list of voicemails changed; 'list' shows it.\n";
    if (sizeOf(added) > kChangesInFull) {
        text += "+ " + std::to_string(sizeOf(added)) + " voicemails\n";
    } else if (added) {
        for (const auto& voicemail : *added)
            if (voicemail)
                text += "+ " + folderText(voicemail->getFolderType()) + " voicemail from " +
                        safeText(senderText(voicemail)) + ": " + quoted(voicemail->getSubject()) + "\n";
    }
    if (sizeOf(removed) > kChangesInFull) {
        text += "- " + std::to_string(sizeOf(removed)) + " voicemails are gone from the list\n";
    } else if (removed) {
        for (const auto& voicemail : *removed)
            if (voicemail) text += "- voicemail " + quoted(voicemail->getSubject()) + " is gone\n";
    }
    return text;
}

}  // namespace

// The service's search callback; holds the watch weakly, since the service keeps its callbacks for its life.
class Watch::SearchCallback : public VoicemailContactSearchCompletionCallback {
public:
    explicit SearchCallback(std::weak_ptr<Watch> watch) : watch_(std::move(watch)) {}
    void onContactSearchCompleted(ContactList contacts) override {
        // Once the watch is gone the lock fails and the result is dropped. While the call runs,
        // the locked pointer keeps the watch alive.
        if (const auto watch = watch_.lock()) watch->onSearchResult(std::move(contacts));
    }

private:
    const std::weak_ptr<Watch> watch_;
};

Watch::Watch(std::shared_ptr<VoicemailService> service, std::shared_ptr<ServicesDispatcher> dispatcher,
             Console& console)
    : service_(std::move(service)), dispatcher_(std::move(dispatcher)), console_(console), lastChange_(Clock::now()) {}

// The service's connections go first, since their handlers are what adds entries to connections_.
// The map is then swapped out under the lock and its entries are disconnected without it, because
// the handlers take the same mutex. A connection that no longer exists is skipped.
Watch::~Watch() {
    for (const auto& connection : serviceConnections_)
        if (const auto live = connection.lock()) live->disconnect();
    std::map<const void*, Connections> followed;
    {
        zyn::ScopedLock lock(&mutex_);
        followed.swap(connections_);
    }
    for (const auto& [object, connections] : followed)
        for (const auto& connection : connections)
            if (const auto live = connection.lock()) live->disconnect();
}

void Watch::start() {
    // Empty until a shared_ptr owns this object, which is why the connecting is done here and not
    // in the constructor. The handlers hold only this weak pointer, so being connected does not
    // keep the watch alive.
    const std::weak_ptr<Watch> weak = weak_from_this();
    const auto notifiers = service_->getVoicemailServiceNotifiers();
    // Connects one count. The handler outlives this call, so it captures the name and the getter
    // by value; the name must point to text that lasts, as the literals below do.
    const auto count = [&](std::shared_ptr<PropertyNotifier> notifier, const char* name,
                           unsigned int (VoicemailService::*getter)()) {
        serviceConnections_.push_back(notifier->connect([weak, name, getter] {
            if (const auto watch = weak.lock()) watch->onCount(name, getter);
        }));
    };
    count(notifiers->getUnreadVoicemailCountNotifier(), "UnreadVoicemailCount",
          &VoicemailService::getUnreadVoicemailCount);
    count(notifiers->getTotalVoicemailCountNotifier(), "TotalVoicemailCount",
          &VoicemailService::getTotalVoicemailCount);
    count(notifiers->getDeletedVoicemailCountNotifier(), "DeletedVoicemailCount",
          &VoicemailService::getDeletedVoicemailCount);
    count(notifiers->getBroadcastMessagesCountNotifier(), "BroadcastMessagesCount",
          &VoicemailService::getBroadcastMessagesCount);
    // Reported without changedLocked(), so a change of capability neither extends the quiet period
    // nor wakes a waiting command.
    serviceConnections_.push_back(notifiers->getCapabilityNotifier()->connect([weak] {
        const auto watch = weak.lock();
        if (!watch) return;
        const Json fields = jsonObject();
        put(fields, "value", jsonNumber(watch->service_->getCapability()));
        watch->console_.event("Capability", fields, "");
    }));
    serviceConnections_.push_back(
        notifiers->getVoicemailsNotifier()->connect([weak](bool reset, VoicemailList added, VoicemailList removed) {
            if (const auto watch = weak.lock()) watch->onVoicemails(reset, std::move(added), std::move(removed));
        }));
    serviceConnections_.push_back(notifiers->getBroadcastMessagesNotifier()->connect(
        [weak](bool reset, BroadcastMessageList added, BroadcastMessageList removed) {
            if (const auto watch = weak.lock()) watch->onBroadcastMessages(reset, std::move(added), std::move(removed));
        }));
    serviceConnections_.push_back(notifiers->getRegisterResultNotifier()->connect([weak] {
        if (const auto watch = weak.lock()) watch->onRegisterResult();
    }));
    serviceConnections_.push_back(notifiers->getOutgoingNotifier()->connect(
        [weak](bool reset, VoicemailComposeList added, VoicemailComposeList removed) {
            if (const auto watch = weak.lock()) watch->onOutgoing(reset, std::move(added), std::move(removed));
        }));
    serviceConnections_.push_back(notifiers->getUserInfoNotifier()->connect([weak] {
        if (const auto watch = weak.lock()) watch->onUserInfo();
    }));
    searchCallback_ = std::make_shared<SearchCallback>(weak);
    service_->AddContactSearchCompletionCallback(searchCallback_);
}

// Wakes all waiting commands at once; they then see stopped_ and return without a result. Nothing
// here clears the flag again, so later waits fail immediately too.
void Watch::stop() {
    zyn::ScopedLock lock(&mutex_);
    stopped_ = true;
    changed_.broadcast();
}

bool Watch::stopped() const {
    zyn::ScopedLock lock(&mutex_);
    return stopped_;
}

// Records a change and tells whether the listing had settled before it, which is how callers
// decide if the change is news for a person. The caller must hold mutex_.
bool Watch::changedLocked() {
    // Asked before lastChange_ moves, or this change would itself break the quiet. With the
    // outcome seen and the last change at 0 ms, a change at 350 ms finds the listing settled; one
    // at 200 ms does not and puts off settling to 500 ms at the earliest.
    const bool settled = settledLocked();
    lastChange_ = Clock::now();
    ++changes_;
    changed_.broadcast();
    return settled;
}

// Once true, settled_ stays true, however many changes follow. No timer sets it: it is worked out
// when somebody asks, from the outcome and the time since the last change.
bool Watch::settledLocked() {
    if (!settled_ && outcomeSeen_ && Clock::now() >= lastChange_ + kQuiet) settled_ = true;
    return settled_;
}

bool Watch::waitUntilLocked(Clock::time_point deadline) {
    // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of counting as expired. The cap
    // keeps a very long patience from wrapping when it is cast to unsigned.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    return changed_.wait(mutex_, static_cast<unsigned>(std::min<std::int64_t>(left, UINT32_MAX))) ==
           zyn::Condition::kWoken;
}

// The condition is tested before the first sleep, so something that has already happened returns
// at once. A wake-up for an unrelated change only leads to another test. mutex_ must be held on
// entry, and done() runs under it.
bool Watch::waitLocked(Clock::time_point deadline, const std::function<bool()>& done) {
    while (!stopped_) {
        if (done()) return true;
        // One last test after the time is up catches a change that came together with the timeout.
        // A stop still wins over a condition that holds.
        if (!waitUntilLocked(deadline)) return !stopped_ && done();
    }
    return false;
}

// ---- waits ----

bool Watch::waitUntilSettled(Clock::duration patience) {
    // One deadline covers both phases, the wait for an outcome and the wait for quiet, so the call
    // does not take twice the patience.
    const auto deadline = Clock::now() + patience;
    zyn::ScopedLock lock(&mutex_);
    // Without any sign-in outcome in time there is no listing to settle, so the answer is false
    // and settled_ is left alone.
    if (!waitLocked(deadline, [&]() REQUIRES(mutex_) { return outcomeSeen_; })) return false;
    // Quiet for kQuiet after the last change; a service that never falls quiet is taken as it is at the deadline.
    while (!stopped_) {
        // Setting the flag at the deadline also makes later changes count as news, although the
        // service never fell quiet.
        if (settledLocked() || Clock::now() >= deadline) return settled_ = true;
        // The result is ignored because the loop tests again anyway. A change during the sleep
        // moves lastChange_, so the next round computes a later end.
        waitUntilLocked(std::min(lastChange_ + kQuiet, deadline));
    }
    return false;
}

bool Watch::settled() {
    zyn::ScopedLock lock(&mutex_);
    // Asking can itself set settled_, when the quiet period has passed since the last change.
    // After stop() the answer is false even for a settled listing.
    return !stopped_ && settledLocked();
}

bool Watch::outcomeSeen() const {
    zyn::ScopedLock lock(&mutex_);
    return outcomeSeen_;
}

// Gives the mark for waitForAudio. Taken before a fetch is started, it ensures that a change
// arriving before the wait begins is still noticed. An object without recorded changes has 0.
std::uint64_t Watch::audioChanges(const void* object) const {
    zyn::ScopedLock lock(&mutex_);
    const auto found = audio_.find(object);
    return found == audio_.end() ? 0 : found->second.changes;
}

std::optional<int> Watch::waitForAudio(const void* object, std::uint64_t since, Clock::duration patience) {
    zyn::ScopedLock lock(&mutex_);
    // Only a change after the mark counts, so an old result is not taken for the new one: with
    // since at 2, the third change is the first to be looked at. Fetching and NotFetched are steps
    // on the way, so the wait goes on through them.
    const auto ended = [&]() REQUIRES(mutex_) {
        const auto found = audio_.find(object);
        if (found == audio_.end() || found->second.changes <= since) return false;
        const int state = found->second.state;
        return state != AttachmentsStateEnum::Fetching && state != AttachmentsStateEnum::NotFetched;
    };
    if (!waitLocked(Clock::now() + patience, ended)) return {};
    // The lock is still held from the successful test, so the entry exists and the index inserts
    // nothing.
    return audio_[object].state;
}

VoicemailAttachmentList Watch::passedAttachments(const void* object) const {
    zyn::ScopedLock lock(&mutex_);
    const auto found = audio_.find(object);
    return found == audio_.end() ? nullptr : found->second.passed;
}

// added_ only grows, so its size serves as a mark: taken before a send, it lets outgoingAddedSince
// return just what came later. With a mark of 2 and five entries, the last three are returned.
std::uint64_t Watch::outgoingAdded() const {
    zyn::ScopedLock lock(&mutex_);
    return added_.size();
}

std::vector<std::shared_ptr<VoicemailCompose>> Watch::outgoingAddedSince(std::uint64_t since) const {
    zyn::ScopedLock lock(&mutex_);
    if (since >= added_.size()) return {};
    return {added_.begin() + static_cast<std::ptrdiff_t>(since), added_.end()};
}

bool Watch::waitForOutgoingRemoval(const std::shared_ptr<VoicemailCompose>& compose, Clock::duration patience) {
    zyn::ScopedLock lock(&mutex_);
    // Tells onOutgoing to leave the sentence about this message to the waiting command. There is
    // one such pointer, so it serves one waiting command at a time.
    awaited_ = compose.get();
    const bool removed =
        waitLocked(Clock::now() + patience, [&]() REQUIRES(mutex_) { return removed_.count(compose.get()) > 0; });
    awaited_ = nullptr;
    return removed;
}

std::uint64_t Watch::searchResults() const {
    zyn::ScopedLock lock(&mutex_);
    return searchResults_.size();
}

// An empty optional means that time ran out or the watch was stopped; a search without matches
// gives an empty list instead.
std::optional<ContactList> Watch::waitForSearchResult(std::uint64_t since, Clock::duration patience) {
    zyn::ScopedLock lock(&mutex_);
    if (!waitLocked(Clock::now() + patience, [&]() REQUIRES(mutex_) { return searchResults_.size() > since; })) {
        return {};
    }
    // The first result after the mark, not the latest, so further results arriving before this
    // thread wakes don't replace it.
    return searchResults_[since];
}

// ---- the service's changes ----

void Watch::onCount(const char* name, unsigned int (VoicemailService::*getter)()) {
    // The service is asked before mutex_ is taken, so no call into it runs under the lock.
    const unsigned int value = (*service_.*getter)();
    bool queue = false;
    {
        zyn::ScopedLock lock(&mutex_);
        // A script hears of each count as it changes; a person reads one line of them all once they have settled.
        if (changedLocked() && !console_.json() && !summaryQueued_) {
            // One summary task at a time is enough, as it reads all the counts. The change number
            // kept beside the flag lets that task see whether anything happened since.
            summaryQueued_ = queue = true;
            changesAtSummary_ = changes_;
        }
    }
    const Json fields = jsonObject();
    put(fields, "value", jsonNumber(value));
    console_.event(name, fields, "");
    if (queue) queueCountsSummary();
}

void Watch::queueCountsSummary() {
    const std::weak_ptr<Watch> weak = weak_from_this();
    dispatcher_->enqueue(
        [weak] {
            if (const auto watch = weak.lock()) watch->summariseCounts();
        },
        "voicemail-host counts", false, false);
}

// The service changes its counts one after the other, and one step (a sign-out, a purge) may take several tasks of
// the services dispatcher, so the counts are read only once a pass through its queue has brought no change: every
// task queued before this one has run, and none of them changed anything since the last look. Read between two
// tasks, the counts are as some moment had them.
void Watch::summariseCounts() {
    // If the task was queued at change 7 and finds 9, it stores 9 and queues itself again; when
    // the next pass still finds 9, the line is written.
    bool again = false;
    {
        zyn::ScopedLock lock(&mutex_);
        again = changes_ != changesAtSummary_;
        changesAtSummary_ = changes_;
        // Stays true while the task is queued again, so that onCount does not add a second one.
        summaryQueued_ = again;
    }
    // Changes ran ahead of this task: look again behind whatever they queued.
    if (again) return queueCountsSummary();
    // Built without the lock, since it calls the service four times.
    const std::string text = countsText(*service_) + ".";
    {
        zyn::ScopedLock lock(&mutex_);
        // A person needs the line only once the counts have changed.
        if (text == lastCountsText_) return;
        lastCountsText_ = text;
    }
    console_.note(text);
}

void Watch::onVoicemails(bool reset, VoicemailList added, VoicemailList removed) {
    // Done before mutex_ is taken below, because follow and forget lock it themselves. Additions
    // come first, so an entry found in both lists ends up forgotten.
    if (added)
        for (const auto& voicemail : *added)
            if (voicemail) follow(voicemail);
    if (removed)
        for (const auto& voicemail : *removed)
            if (voicemail) forget(voicemail.get());
    bool toPerson = false;
    {
        zyn::ScopedLock lock(&mutex_);
        toPerson = changedLocked();
    }
    const auto id = [](const std::shared_ptr<Voicemail>& voicemail) { return voicemail->getUniqueIdentifier(); };
    const Json fields = jsonObject();
    if (reset) put(fields, "reset", jsonBool(true));
    put(fields, "added", idsJson(added, id));
    put(fields, "removed", idsJson(removed, id));
    // The first listing is the mailbox itself, which 'list' shows; later changes are news, a few at a time in
    // full, more (a new sign-in) in a number.
    std::string text;
    // The event's fields are complete either way; only the text depends on the listing having
    // settled.
    if (toPerson) text = voicemailsText(reset, added, removed);
    console_.event("Voicemails", fields, text);
}

void Watch::onBroadcastMessages(bool reset, BroadcastMessageList added, BroadcastMessageList removed) {
    if (added)
        for (const auto& message : *added)
            if (message) follow(message);
    if (removed)
        for (const auto& message : *removed)
            if (message) forget(message.get());
    bool toPerson = false;
    {
        zyn::ScopedLock lock(&mutex_);
        toPerson = changedLocked();
    }
    const auto id = [](const std::shared_ptr<BroadcastMessage>& message) { return message->getUniqueIdentifier(); };
    const Json fields = jsonObject();
    if (reset) put(fields, "reset", jsonBool(true));
    put(fields, "added", idsJson(added, id));
    put(fields, "removed", idsJson(removed, id));
    std::string text;
    // Unlike voicemails, broadcast messages get a line each, whatever their number.
    if (toPerson && added)
        for (const auto& message : *added)
            if (message) text += "+ broadcast message of " + dateText(message->getStartDate()) + "\n";
    if (toPerson && removed)
        for (const auto& message : *removed)
            if (message) text += "- broadcast message of " + dateText(message->getStartDate()) + " is gone\n";
    console_.event("BroadcastMessages", fields, text);
}

void Watch::onRegisterResult() {
    const int result = service_->getRegisterResult();
    {
        zyn::ScopedLock lock(&mutex_);
        // A failed sign-in is an outcome just as a successful one is, so waitUntilSettled does not
        // sit out its patience after a refusal. NotRegistered means signed out and does not count.
        if (result != VoicemailErrorEnum::NotRegistered) outcomeSeen_ = true;
        // The answer is not used: a person is told of sign-in results whether or not the listing
        // has settled.
        changedLocked();
    }
    const Json fields = jsonObject();
    put(fields, "value", jsonNumber(result));
    std::string text;
    if (result == VoicemailErrorEnum::NoError) {
        const auto user = service_->getUserInfo();
        text = "Signed in" + (user ? " as " + safeText(contactText(user)) : std::string()) + ".";
    } else if (result == VoicemailErrorEnum::NotRegistered) {
        text = "Signed out.";
    } else {
        text = "Sign-in failed: " + errorText(result) + ".";
    }
    console_.event("RegisterResult", fields, text);
}

void Watch::onOutgoing(bool reset, VoicemailComposeList added, VoicemailComposeList removed) {
    const VoicemailCompose* awaited = nullptr;
    {
        zyn::ScopedLock lock(&mutex_);
        // Read under the same lock that records the removal. The waiting command clears awaited_
        // as soon as it wakes, so a later read could find null and the outcome would be told
        // twice.
        awaited = awaited_;
        if (added)
            for (const auto& compose : *added)
                if (compose) added_.push_back(compose);
        if (removed)
            for (const auto& compose : *removed)
                if (compose) removed_.insert(compose.get());
        changedLocked();
    }
    const Json fields = jsonObject();
    if (reset) put(fields, "reset", jsonBool(true));
    json_t* addedJson = json_array();
    json_t* removedJson = json_array();
    std::string text;
    if (added)
        for (const auto& compose : *added) append(addedJson, composeJson(compose));
    if (removed)
        for (const auto& compose : *removed) {
            append(removedJson, composeJson(compose));
            // The command that waits for it tells the outcome itself.
            if (!compose || compose.get() == awaited) continue;
            // Leaving the outgoing list ends a message either way; Sent tells success from
            // failure. The text goes out even before the listing has settled.
            text += compose->getSent() ? "Sent " + quoted(compose->getSubject()) + ".\n"
                                       : "Sending " + quoted(compose->getSubject()) +
                                             " failed: " + errorText(compose->getSendError()) + ".\n";
        }
    put(fields, "added", addedJson);
    put(fields, "removed", removedJson);
    console_.event("Outgoing", fields, text);
}

void Watch::onUserInfo() {
    const auto user = service_->getUserInfo();
    {
        zyn::ScopedLock lock(&mutex_);
        // Counts as activity: it extends the quiet period, but the event carries no text for a
        // person.
        changedLocked();
    }
    const Json fields = jsonObject();
    put(fields, "value", contactJson(user));
    console_.event("UserInfo", fields, "");
}

void Watch::onSearchResult(ContactList contacts) {
    zyn::ScopedLock lock(&mutex_);
    // A null list is stored as an empty one, so whoever receives it can use it without a test.
    // Every result takes a place in the vector, which is what waitForSearchResult counts by.
    searchResults_.push_back(contacts ? std::move(contacts)
                                      : std::make_shared<std::vector<std::shared_ptr<VoicemailContact>>>());
    changedLocked();
}

// ---- one voicemail, one broadcast message ----

void Watch::follow(const std::shared_ptr<Voicemail>& voicemail) {
    // A second set of connections would report each change twice, and would replace the first set
    // in the map without disconnecting it.
    if (isFollowed(voicemail.get())) return;
    const std::weak_ptr<Watch> weak = weak_from_this();
    // The handlers hang on the voicemail's own notifiers, so a strong pointer in them could keep
    // the voicemail alive through itself.
    const std::weak_ptr<Voicemail> weakVoicemail = voicemail;
    // The address is only compared as a map key, never dereferenced.
    const void* key = voicemail.get();
    const auto notifiers = voicemail->getVoicemailNotifiers();
    // Read and Deleted differ only in getter and wording, so one function builds both handlers.
    // The value is read when the handler runs, so it is the current one.
    const auto flag = [&](std::shared_ptr<PropertyNotifier> notifier, const char* name, bool (Voicemail::*getter)(),
                          const char* yes, const char* no) {
        return notifier->connect([weak, weakVoicemail, name, getter, yes, no] {
            const auto watch = weak.lock();
            const auto voicemail = weakVoicemail.lock();
            if (!watch || !voicemail) return;
            const bool value = (*voicemail.*getter)();
            bool toPerson = false;
            {
                zyn::ScopedLock lock(&watch->mutex_);
                toPerson = watch->changedLocked();
            }
            const Json fields = jsonObject();
            put(fields, "id", jsonText(voicemail->getUniqueIdentifier()));
            put(fields, "value", jsonBool(value));
            watch->console_.event(
                name, fields,
                toPerson ? quoted(voicemail->getSubject()) + " is " + (value ? yes : no) + "." : std::string());
        });
    };
    Connections connections;
    connections.push_back(flag(notifiers->getReadNotifier(), "Read", &Voicemail::getRead, "read", "unread"));
    connections.push_back(
        flag(notifiers->getDeletedNotifier(), "Deleted", &Voicemail::getDeleted, "deleted", "no longer deleted"));
    connections.push_back(notifiers->getAttachmentsStateNotifier()->connect([weak, weakVoicemail, key] {
        const auto watch = weak.lock();
        const auto voicemail = weakVoicemail.lock();
        if (!watch || !voicemail) return;
        watch->onAudioState(key, voicemail->getUniqueIdentifier(), voicemail->getAttachmentsState(),
                            quoted(voicemail->getSubject()));
    }));
    connections.push_back(notifiers->getAttachmentsNotifier()->connect(
        [weak, weakVoicemail, key](bool reset, VoicemailAttachmentList added, VoicemailAttachmentList removed) {
            const auto watch = weak.lock();
            const auto voicemail = weakVoicemail.lock();
            if (!watch || !voicemail) return;
            {
                zyn::ScopedLock lock(&watch->mutex_);
                // Replaced only when a list of additions comes, so passedAttachments still returns
                // the last one after the attachments are removed again.
                if (added) watch->audio_[key].passed = added;
                watch->changedLocked();
            }
            const Json fields = jsonObject();
            put(fields, "id", jsonText(voicemail->getUniqueIdentifier()));
            if (reset) put(fields, "reset", jsonBool(true));
            put(fields, "added", attachmentsJson(added));
            put(fields, "removed", attachmentsJson(removed));
            watch->console_.event("Attachments", fields, "");
        }));
    // Locked only to store the finished set; connecting was done without the lock.
    zyn::ScopedLock lock(&mutex_);
    connections_[key] = std::move(connections);
}

void Watch::follow(const std::shared_ptr<BroadcastMessage>& message) {
    // Same scheme as for a voicemail, but only the state of the audio is followed. Both kinds
    // share the maps, keyed by address.
    if (isFollowed(message.get())) return;
    const std::weak_ptr<Watch> weak = weak_from_this();
    const std::weak_ptr<BroadcastMessage> weakMessage = message;
    const void* key = message.get();
    Connections connections;
    connections.push_back(
        message->getBroadcastMessageNotifiers()->getAttachmentsStateNotifier()->connect([weak, weakMessage, key] {
            const auto watch = weak.lock();
            const auto message = weakMessage.lock();
            if (!watch || !message) return;
            watch->onAudioState(key, message->getUniqueIdentifier(), message->getAttachmentsState(),
                                "the broadcast message of " + dateText(message->getStartDate()));
        }));
    zyn::ScopedLock lock(&mutex_);
    connections_[key] = std::move(connections);
}

bool Watch::isFollowed(const void* object) const {
    zyn::ScopedLock lock(&mutex_);
    return connections_.count(object) > 0;
}

// Undoes follow; an object that is not followed is left alone, so a repeated removal does no harm.
void Watch::forget(const void* object) {
    Connections connections;
    {
        zyn::ScopedLock lock(&mutex_);
        const auto found = connections_.find(object);
        if (found == connections_.end()) return;
        connections = std::move(found->second);
        connections_.erase(found);
        // The audio record must go together with the connections: a new object may get the same
        // address and would otherwise start with the old state and count.
        audio_.erase(object);
    }
    // The handlers take mutex_, so the connections are moved out first and ended after the lock is
    // released.
    for (const auto& connection : connections)
        if (const auto live = connection.lock()) live->disconnect();
}

void Watch::onAudioState(const void* object, const std::string& id, int state, const std::string& what) {
    bool toPerson = false;
    {
        zyn::ScopedLock lock(&mutex_);
        auto& audio = audio_[object];
        // Counted even when the state stays the same, so that waitForAudio notices a second
        // failure in a row: the state is still FetchFailed, but the count has gone from 3 to 4.
        ++audio.changes;
        audio.state = state;
        toPerson = changedLocked();
    }
    const Json fields = jsonObject();
    put(fields, "id", jsonText(id));
    put(fields, "value", jsonNumber(state));
    // Fetching and fetched come with every new voicemail; a person hears only of failures.
    const bool failed = state == AttachmentsStateEnum::Undefined || state == AttachmentsStateEnum::FetchFailed;
    console_.event("AttachmentsState", fields,
                   failed && toPerson ? "The audio of " + what + " " + audioFailureText(state) + "." : "");
}

}  // namespace host
