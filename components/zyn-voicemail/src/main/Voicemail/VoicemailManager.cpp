/*
 * Gathers the messages of all held sources into two process-wide sets and keeps the unread count.
 * A source enters through addVoicemailSources, which takes over its store and then observes it;
 * from there its reports arrive as callbacks that change a set under that set's lock and pass the
 * real changes on to the observers. A finished update also starts the audio prefetch and the
 * recount. Removal runs the other way and shares the voicemail lock with the add callback, so a
 * late report cannot bring a source's voicemails back.
 */
#include "Voicemail/VoicemailManager.h"

#include <vector>

#include "VMTimer/VMTimerController.h"
#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "runtime/Mutex.h"
#include "runtime/NeverDestroyed.h"

namespace zyn {

// Shared by every manager of the process, and never destroyed: sources report to the manager until the end.
Mutex& VoicemailManager::voicemailSetLock() {
    static NeverDestroyed<Mutex> lock;
    return *lock;
}

Mutex& VoicemailManager::broadcastSetLock() {
    static NeverDestroyed<Mutex> lock;
    return *lock;
}

namespace {

// Receipts have no audio worth fetching ahead of use.
bool isReceipt(const std::string& type) {
    return type == "NDR" || type == "DR" || type == "RR";
}

// Narrows a mixed set of storage objects to one kind. The dynamic cast yields an empty pointer for
// a null entry or another kind, and those are left out, so callers get no null from here.
template <typename Ptr>
std::set<Ptr> ofKind(const StorageObjectSet& objects) {
    std::set<Ptr> found;
    for (const auto& object : objects)
        if (auto cast = std::dynamic_pointer_cast<typename Ptr::element_type>(object)) found.insert(std::move(cast));
    return found;
}

}  // namespace

std::shared_ptr<VoicemailManager> VoicemailManager::getInstance() {
    static Mutex creating;
    static std::shared_ptr<VoicemailManager> instance;
    // Held across both the test and the creation, so that two first callers cannot each make a
    // manager. The static pointer then keeps the one instance alive.
    ScopedLock lock(&creating);
    if (!instance) instance = std::make_shared<VoicemailManager>();
    return instance;
}

VoicemailManager::VoicemailManager() {
    componentLogger();
    VM_LOG_INFO("Creating instance of VoicemailManager");
    VoicemailUtils::getInstance();
    VMTimerController::getInstance();
}

VoicemailManager::~VoicemailManager() = default;

void VoicemailManager::addObserver(std::weak_ptr<VoicemailManagerObserver> observer) {
    observers_.add(observer);
}

void VoicemailManager::removeObserver(std::weak_ptr<VoicemailManagerObserver> observer) {
    observers_.remove(observer);
}

// ---- sources ----

void VoicemailManager::addVoicemailSources(const VoicemailSourceSet& sources) {
    for (const auto& source : sources) {
        // The insertion is both test and claim: of two threads adding the same source, one sees
        // true and goes on while the other skips it. It also has to precede any report, because
        // the add callbacks refuse a source that is not in this set.
        if (!source || !sources_.with([&](VoicemailSourceSet& held) { return held.insert(source).second; })) continue;
        if (const VoicemailStoragePtr storage = source->getStorage()) {
            const auto voicemails = ofKind<VoicemailPtr>(storage->getVoicemails());
            {
                ScopedLock lock(&voicemailSetLock());
                addVoicemails(voicemails);
            }
            const auto messages = ofKind<BroadcastMessagePtr>(storage->getBroadcastMessages());
            // Taken only after the block above has given up the voicemail lock, as the two set
            // locks are never nested. It ends with this branch, so the source is not called with
            // it held.
            ScopedLock lock(&broadcastSetLock());
            addBroadcastMessages(messages);
        }
        source->addObserver(shared_from_this());
    }
}

void VoicemailManager::removeVoicemailSources(const VoicemailSourceSet& sources) {
    for (const auto& source : sources) {
        // Only a first look. Another thread may remove the same source before the lock below is
        // taken, which is why the entry is searched for again there.
        if (!source || !sources_.with([&](const VoicemailSourceSet& held) { return held.count(source) > 0; })) continue;
        source->removeObserver(shared_from_this());
        const VoicemailStoragePtr storage = source->getStorage();
        VoicemailSet voicemails = storage ? ofKind<VoicemailPtr>(storage->getVoicemails()) : VoicemailSet();
        // Released outside the locks: it may be the last reference to the source.
        VoicemailSourcePtr released;
        {
            // Let go and emptied in one step under the set's lock, against a report of the source still on its way.
            // A merge tells of its new voicemails before it writes them to the store: those that the source has
            // told of go by their source, and what it tells of from now on is not taken in.
            ScopedLock lock(&voicemailSetLock());
            sources_.with([&](VoicemailSourceSet& held) {
                if (const auto entry = held.find(source); entry != held.end()) released = held.extract(entry).value();
            });
            // Collected first and removed afterwards, since removeVoicemails erases from the very
            // set this loop walks. A voicemail already found in the store is not doubled, because
            // the target is a set.
            for (const auto& held : voicemails_.objects)
                if (held->getSource().lock() == source) voicemails.insert(held);
            removeVoicemails(voicemails);
        }
        if (storage) {
            const auto messages = ofKind<BroadcastMessagePtr>(storage->getBroadcastMessages());
            ScopedLock lock(&broadcastSetLock());
            removeBroadcastMessages(messages);
        }
    }
}

VoicemailSourceSet VoicemailManager::getVoicemailSources() const {
    return sources_.get();
}

void VoicemailManager::syncStop() {
    VM_LOG_DEBUG("Entering.");
    // Walks a copy of the source set, so the set's guard is not held while a source disconnects.
    // All sources are disconnected before the wait begins.
    for (const auto& source : getVoicemailSources()) source->syncDisconnect();
    VM_LOG_DEBUG("About to wait remaining tasks completition.");
    VoicemailUtils::getInstance()->waitRemainingTasksCompletition();
    VM_LOG_DEBUG("Exiting.");
}

// ---- voicemails and broadcast messages ----

VoicemailSet VoicemailManager::getVoicemails() const {
    ScopedLock lock(&voicemailSetLock());
    return voicemails_.objects;
}

bool VoicemailManager::containsVoicemail(const VoicemailPtr& voicemail) const {
    // Compares storage identifiers, not pointers: another object with the same identifier counts
    // as held.
    return voicemails_.contains(voicemail);
}

bool VoicemailManager::containsBroadcastMessage(const BroadcastMessagePtr& message) const {
    return broadcasts_.contains(message);
}

// Takes in what is new and reports just that. Given three voicemails, one null and one whose
// identifier is already held, the observers hear of one; when nothing is new they hear nothing.
// The index and the ordered set must change together, or lookups and listings would disagree.
void VoicemailManager::addVoicemails(const VoicemailSet& voicemails) {
    VoicemailSet added;
    for (const auto& voicemail : voicemails) {
        if (!voicemail || containsVoicemail(voicemail)) continue;
        voicemails_.byIdentifier.emplace(voicemail->getStorageIdentifier(), voicemail);
        voicemails_.objects.insert(voicemail);
        added.insert(voicemail);
    }
    if (!added.empty()) notifyVoicemailManagerDidAddVoicemails(added);
}

void VoicemailManager::removeVoicemails(const VoicemailSet& voicemails) {
    VoicemailSet removed;
    for (const auto& voicemail : voicemails) {
        if (!voicemail) continue;
        const auto held = voicemails_.byIdentifier.find(voicemail->getStorageIdentifier());
        if (held == voicemails_.byIdentifier.end()) continue;
        // Erases the object the index holds, which may be a different one from the argument with
        // the same identifier. This must come before the index entry goes, because that erasure
        // invalidates the iterator.
        voicemails_.objects.erase(held->second);
        voicemails_.byIdentifier.erase(held);
        removed.insert(voicemail);
    }
    if (!removed.empty()) notifyVoicemailManagerDidRemoveVoicemails(removed);
}

void VoicemailManager::addBroadcastMessages(const BroadcastMessageSet& messages) {
    BroadcastMessageSet added;
    for (const auto& message : messages) {
        if (!message || containsBroadcastMessage(message)) continue;
        broadcasts_.byIdentifier.emplace(message->getStorageIdentifier(), message);
        broadcasts_.objects.insert(message);
        added.insert(message);
    }
    if (!added.empty()) notifyVoicemailManagerDidAddBroadcastMessages(added);
}

// Works like removeVoicemails: matching is by identifier, unknown messages are passed over, and
// the observers receive the caller's objects rather than the held ones.
void VoicemailManager::removeBroadcastMessages(const BroadcastMessageSet& messages) {
    BroadcastMessageSet removed;
    for (const auto& message : messages) {
        if (!message) continue;
        const auto held = broadcasts_.byIdentifier.find(message->getStorageIdentifier());
        if (held == broadcasts_.byIdentifier.end()) continue;
        broadcasts_.objects.erase(held->second);
        broadcasts_.byIdentifier.erase(held);
        removed.insert(message);
    }
    if (!removed.empty()) notifyVoicemailManagerDidRemoveBroadcastMessages(removed);
}

// ---- audio ahead of use, and the unread count ----

void VoicemailManager::setAutoFetchAudioAttachments(bool autoFetch) {
    // Stored before the walk, which returns at once when the flag is false. Turning it off
    // therefore stops further requests but recalls none already made.
    autoFetch_ = autoFetch;
    prefetchVoicemailAudio(getVoicemails());
}

void VoicemailManager::prefetchVoicemailAudio(const VoicemailSet& voicemails) {
    if (!autoFetch_) return;
    // Deleted is tested before read, so an unread voicemail that is deleted goes to the last list,
    // not the first.
    std::vector<VoicemailPtr> unread, read, deleted;
    for (const auto& voicemail : voicemails) {
        const auto source = voicemail->getSource().lock();
        // Nothing is remembered about a voicemail passed over here; its source's next finished
        // update brings it up again if it is still in the store.
        if (!source || !source->isStarted() || voicemail->hasCachedAudioAttachments() || !voicemail->isCacheable() ||
            isReceipt(voicemail->getMessageType()))
            continue;
        (voicemail->isDeleted() ? deleted : voicemail->isRead() ? read : unread).push_back(voicemail);
    }
    // This sets the order of asking only. Each request returns at once, and its outcome arrives
    // later.
    for (const auto* list : {&unread, &read, &deleted})
        for (const auto& voicemail : *list) voicemail->fetchAudioAttachments();
}

// Counts from scratch instead of adjusting by differences. With one read, one unread and one
// unread but deleted voicemail the result is 1.
void VoicemailManager::recountUnread() {
    std::int32_t count = 0;
    {
        ScopedLock lock(&voicemailSetLock());
        for (const auto& voicemail : voicemails_.objects)
            if (!voicemail->isRead() && !voicemail->isDeleted()) ++count;
    }
    // The exchange stores the new count and returns the old one in a single atomic step. Going
    // from 4 to 3 notifies once; a second recount that also finds 3 stays silent. The set's lock
    // is already released here.
    if (unreadCount_.exchange(count) != count) notifyVoicemailManagerUnreadVoicemailCountDidChange();
}

// ---- source callbacks ----

void VoicemailManager::voicemailSourceStartDidFail(std::shared_ptr<VoicemailSource> source, const ErrorPtr& error) {
    notifyVoicemailManagerVoicemailSourceFailureCase(source, error);
}

void VoicemailManager::voicemailSourceStopDidFail(std::shared_ptr<VoicemailSource> source, const ErrorPtr& error) {
    notifyVoicemailManagerVoicemailSourceFailureCase(source, error);
}

void VoicemailManager::voicemailSourceDidUpdateVoicemails(std::shared_ptr<VoicemailSource> source) {
    // The flag first: without prefetch the copy of the store's whole set is needless.
    if (const VoicemailStoragePtr storage = autoFetch_ ? source->getStorage() : nullptr)
        prefetchVoicemailAudio(ofKind<VoicemailPtr>(storage->getVoicemails()));
    // The only place that starts a recount: additions and removals leave the count as it is until
    // a source reports a finished update.
    recountUnread();
}

void VoicemailManager::voicemailSourceUpdateVoicemailsDidFail(std::shared_ptr<VoicemailSource> source,
                                                              const ErrorPtr& error) {
    notifyVoicemailManagerVoicemailSourceFailureCase(source, error);
}

void VoicemailManager::voicemailSourceExpungeDeletedVoicemailsDidFail(std::shared_ptr<VoicemailSource> source,
                                                                      const ErrorPtr& error) {
    notifyVoicemailManagerVoicemailSourceFailureCase(source, error);
}

void VoicemailManager::voicemailSourceDidAddVoicemails(std::shared_ptr<VoicemailSource> source,
                                                       StorageObjectSet objects) {
    // Not from a source let go: its report may have set out before the manager stopped listening.
    ScopedLock lock(&voicemailSetLock());
    // Checked with the set's lock held, the same lock under which removal drops the source. A
    // report thus either gets in first and has its voicemails swept out by the removal, or comes
    // later and is refused.
    if (!sources_.with([&](const VoicemailSourceSet& held) { return held.count(source) > 0; })) return;
    addVoicemails(ofKind<VoicemailPtr>(objects));
}

void VoicemailManager::voicemailSourceDidRemoveVoicemails(std::shared_ptr<VoicemailSource> /*source*/,
                                                          StorageObjectSet objects) {
    ScopedLock lock(&voicemailSetLock());
    // Needs no test of the source, since identifiers that are not held are passed over.
    removeVoicemails(ofKind<VoicemailPtr>(objects));
}

void VoicemailManager::voicemailSourceDidAddBroadcastMessages(std::shared_ptr<VoicemailSource> source,
                                                              StorageObjectSet objects) {
    // As for voicemails. The broadcast merge writes the store first, so the removal finds there what came before.
    ScopedLock lock(&broadcastSetLock());
    if (!sources_.with([&](const VoicemailSourceSet& held) { return held.count(source) > 0; })) return;
    addBroadcastMessages(ofKind<BroadcastMessagePtr>(objects));
}

void VoicemailManager::voicemailSourceDidRemoveBroadcastMessages(std::shared_ptr<VoicemailSource> /*source*/,
                                                                 StorageObjectSet objects) {
    ScopedLock lock(&broadcastSetLock());
    removeBroadcastMessages(ofKind<BroadcastMessagePtr>(objects));
}

// ---- observers ----

std::set<VoicemailManagerObserverPtr> VoicemailManager::getObserverSnapshot() const {
    const auto live = observers_.snapshot();
    return {live.begin(), live.end()};
}

template <typename Callback, typename... Args>
void VoicemailManager::notifyObservers(Callback callback, const Args&... args) {
    // Throws std::bad_weak_ptr when no shared pointer owns the manager, so one built on the stack
    // could not notify.
    const auto self = shared_from_this();
    // The snapshot owns its observers for the whole round, so one that is removed or released
    // meanwhile still gets this call.
    for (const auto& observer : getObserverSnapshot()) std::invoke(callback, *observer, self, args...);
}

void VoicemailManager::notifyVoicemailManagerDidAddVoicemails(const VoicemailSet& voicemails) {
    notifyObservers(&VoicemailManagerObserver::voicemailManagerDidAddVoicemails, voicemails);
}

void VoicemailManager::notifyVoicemailManagerDidRemoveVoicemails(const VoicemailSet& voicemails) {
    notifyObservers(&VoicemailManagerObserver::voicemailManagerDidRemoveVoicemails, voicemails);
}

void VoicemailManager::notifyVoicemailManagerUnreadVoicemailCountDidChange() {
    notifyObservers(&VoicemailManagerObserver::voicemailManagerUnreadVoicemailCountDidChange);
}

// Failed starts, stops, updates and expunges all end here. The observer gets the source and the
// error, but the call itself does not say which of the four it was.
void VoicemailManager::notifyVoicemailManagerVoicemailSourceFailureCase(const VoicemailSourcePtr& source,
                                                                        const ErrorPtr& error) {
    notifyObservers(&VoicemailManagerObserver::voicemailManagerVoicemailSourceFailureCase, source, error);
}

void VoicemailManager::notifyVoicemailManagerDidAddBroadcastMessages(const BroadcastMessageSet& messages) {
    notifyObservers(&VoicemailManagerObserver::voicemailManagerDidAddBroadcastMessages, messages);
}

void VoicemailManager::notifyVoicemailManagerDidRemoveBroadcastMessages(const BroadcastMessageSet& messages) {
    notifyObservers(&VoicemailManagerObserver::voicemailManagerDidRemoveBroadcastMessages, messages);
}

}  // namespace zyn
