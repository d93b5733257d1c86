/*
 * Swaps a source's store and turns its events into observer calls. A notify method does no more
 * than pair one event with the matching observer member function; the template `notifyObservers`
 * takes the snapshot, puts the source in front of the arguments and makes the calls. `setStorage`
 * is the method with an order of its own: it uses those same notify methods to report the old
 * store's messages gone before the new store's arrive. The store mutex guards only the store
 * pointer and its exchange, so adding an observer or setting the provider does not take it.
 */
#include "Voicemail/VoicemailSource.h"

#include "Voicemail/BroadcastMessage.h"

namespace zyn {

// The base destructor drops the store without reporting its messages as removed. An owner that
// wants observers to hear of that calls `setStorage` with an empty pointer while the source is
// still shared.
VoicemailSource::~VoicemailSource() = default;

// The returned pointer is copied while the lock is held, so the caller's store stays alive even if
// an exchange replaces it a moment later. A caller that needs one consistent store keeps this
// result instead of asking twice.
VoicemailStoragePtr VoicemailSource::getStorage() {
    ScopedLock lock(&storageMutex_);
    return storage_;
}

// Stored as a weak pointer, so whoever created the provider has to keep it alive for as long as
// the source may connect.
void VoicemailSource::setStorageProvider(std::shared_ptr<VoicemailStorageProvider> provider) {
    storageProvider_.set(provider);
}

// The result may already have expired. Lock it, and test the outcome, before each use.
std::weak_ptr<VoicemailStorageProvider> VoicemailSource::getStorageProvider() const {
    return storageProvider_.get();
}

// The default is an empty pointer whatever limit is asked for, so callers test the result. A
// source with a contact search overrides this.
std::shared_ptr<VoicemailContactSearch> VoicemailSource::createContactSearch(std::int32_t /*maxResults*/) {
    return {};
}

// Empty by default, while `supportsConfigurationManager` has no default at all. A source that
// answers true there must override this as well, or its callers get an empty pointer.
std::shared_ptr<VoicemailConfigurationManager> VoicemailSource::getConfigurationManager() {
    return {};
}

// Empty message sets are not reported. Going from a store with 3 voicemails and no broadcasts to
// one with 2 voicemails and 1 broadcast gives each observer three calls: 3 voicemails removed, 2
// voicemails added, 1 broadcast added. An empty `storage` produces the removals alone and leaves
// the source without a store.
void VoicemailSource::setStorage(VoicemailStoragePtr storage) {
    VoicemailStoragePtr old;  // released after the lock, with what may be the last reference to the old store
    // Held to the end, callbacks included, so two exchanges cannot mix their removals and
    // additions. Another thread calling `getStorage` waits until the last observer has returned,
    // and an observer must therefore not wait for such a thread.
    ScopedLock lock(&storageMutex_);
    if (storage == storage_) return;
    if (storage_) {
        // Reported before the pointer changes, so an observer that calls `getStorage` from a
        // removal callback still gets the store the messages came from.
        if (auto voicemails = storage_->getVoicemails(); !voicemails.empty())
            notifyVoicemailSourceDidRemoveVoicemails(voicemails);
        if (auto broadcasts = storage_->getBroadcastMessages(); !broadcasts.empty())
            notifyVoicemailSourceDidRemoveBroadcastMessages(broadcasts);
    }
    // Has to come before the additions are reported, so that observers asking for the store from
    // those callbacks find the new one.
    old = std::exchange(storage_, std::move(storage));
    if (!storage_) return;
    // Throws `std::bad_weak_ptr` if no shared pointer owns the source, so a constructor cannot
    // install a store through this method.
    const VoicemailSourcePtr self = shared_from_this();
    if (auto voicemails = storage_->getVoicemails(); !voicemails.empty()) {
        // Each voicemail learns its source before anyone hears of it, so an observer can act on it
        // at once. The cast passes over an object of another type, which stays in the reported set
        // all the same.
        for (const auto& object : voicemails)
            if (const auto voicemail = std::dynamic_pointer_cast<Voicemail>(object)) voicemail->setSource(self);
        notifyVoicemailSourceDidAddVoicemails(voicemails);
    }
    if (auto broadcasts = storage_->getBroadcastMessages(); !broadcasts.empty()) {
        for (const auto& object : broadcasts)
            if (const auto broadcast = std::dynamic_pointer_cast<BroadcastMessage>(object)) broadcast->setSource(self);
        notifyVoicemailSourceDidAddBroadcastMessages(broadcasts);
    }
}

// An observer added from within a callback misses the round under way, which walks a snapshot
// taken earlier, and hears the next one.
void VoicemailSource::addObserver(VoicemailSourceObserverPtr observer) {
    observers_.add(observer);
}

// A round already under way may still call the observer once after this returns, because its
// snapshot holds a strong reference.
void VoicemailSource::removeObserver(VoicemailSourceObserverPtr observer) {
    observers_.remove(observer);
}

// The strong references in the result keep every listed observer alive until the caller drops the
// set. Address order can differ from run to run, so no observer may count on being called before
// another.
std::set<VoicemailSourceObserverPtr> VoicemailSource::getObserverSnapshot() const {
    const auto live = observers_.snapshot();
    return {live.begin(), live.end()};
}

// The arguments after the member pointer must match the callback's parameters in number and order,
// leaving out the leading source, which `notifyObservers` supplies. A mismatch does not compile.
void VoicemailSource::notifyVoicemailSourceDidStart(const VoicemailContactPtr& user) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidStart, user);
}

void VoicemailSource::notifyVoicemailSourceStartDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceStartDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidStop() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidStop);
}

void VoicemailSource::notifyVoicemailSourceStopDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceStopDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidUpdateVoicemails() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidUpdateVoicemails);
}

void VoicemailSource::notifyVoicemailSourceUpdateVoicemailsDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceUpdateVoicemailsDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidExpungeDeletedVoicemails() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidExpungeDeletedVoicemails);
}

void VoicemailSource::notifyVoicemailSourceExpungeDeletedVoicemailsDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceExpungeDeletedVoicemailsDidFail, error);
}

// The callback takes its set by value, so each call copies it: 3 observers mean 3 copies, and one
// that edits its set does not affect the next. The copies share the same message objects.
void VoicemailSource::notifyVoicemailSourceDidAddVoicemails(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidAddVoicemails, objects);
}

void VoicemailSource::notifyVoicemailSourceReservedNotification10(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceReservedNotification10, objects);
}

void VoicemailSource::notifyVoicemailSourceReservedNotification11(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceReservedNotification11, objects);
}

void VoicemailSource::notifyVoicemailSourceReservedNotification12(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceReservedNotification12, objects);
}

// Both arguments are type-erased: the shared pointers keep the objects alive, but a receiver has
// to know the real type to cast back to.
void VoicemailSource::notifyVoicemailSourceReservedNotification13(std::shared_ptr<void> value,
                                                                  std::vector<std::shared_ptr<void>> values) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceReservedNotification13, value, values);
}

void VoicemailSource::notifyVoicemailSourceReservedNotification14(std::shared_ptr<void> value, std::int32_t number) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceReservedNotification14, value, number);
}

void VoicemailSource::notifyVoicemailSourceDidRemoveVoicemails(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidRemoveVoicemails, objects);
}

void VoicemailSource::notifyVoicemailSourceDidAddBroadcastMessages(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidAddBroadcastMessages, objects);
}

void VoicemailSource::notifyVoicemailSourceDidRemoveBroadcastMessages(StorageObjectSet objects) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidRemoveBroadcastMessages, objects);
}

void VoicemailSource::notifyVoicemailSourceDidFetchRecordedName(const DataPtr& audio) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidFetchRecordedName, audio);
}

void VoicemailSource::notifyVoicemailSourceFetchRecordedNameDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceFetchRecordedNameDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidSetRecordedName() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidSetRecordedName);
}

void VoicemailSource::notifyVoicemailSourceSetRecordedNameDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceSetRecordedNameDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidFetchStandardGreeting(const DataPtr& audio) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidFetchStandardGreeting, audio);
}

void VoicemailSource::notifyVoicemailSourceFetchStandardGreetingDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceFetchStandardGreetingDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidSetStandardGreeting() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidSetStandardGreeting);
}

void VoicemailSource::notifyVoicemailSourceSetStandardGreetingDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceSetStandardGreetingDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidFetchAlternateGreeting(const DataPtr& audio) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidFetchAlternateGreeting, audio);
}

void VoicemailSource::notifyVoicemailSourceFetchAlternateGreetingDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceFetchAlternateGreetingDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidSetAlternateGreeting() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidSetAlternateGreeting);
}

void VoicemailSource::notifyVoicemailSourceSetAlternateGreetingDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceSetAlternateGreetingDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidEnableAlternateGreeting() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidEnableAlternateGreeting);
}

void VoicemailSource::notifyVoicemailSourceEnableAlternateGreetingDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceEnableAlternateGreetingDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidDisableAlternateGreeting() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidDisableAlternateGreeting);
}

void VoicemailSource::notifyVoicemailSourceDisableAlternateGreetingDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDisableAlternateGreetingDidFail, error);
}

// Here `enabled` being false is a successful answer. Not being able to find out goes through the
// failure method below.
void VoicemailSource::notifyVoicemailSourceDidFetchIsAlternateGreetingEnabled(bool enabled) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidFetchIsAlternateGreetingEnabled, enabled);
}

void VoicemailSource::notifyVoicemailSourceFetchIsAlternateGreetingEnabledDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceFetchIsAlternateGreetingEnabledDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidSendVoicemail(const VoicemailComposePtr& composition) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidSendVoicemail, composition);
}

// The failure passes the error first and then the composition, which lets an observer tell which
// request failed.
void VoicemailSource::notifyVoicemailSourceSendVoicemailDidFail(const ErrorPtr& error,
                                                                const VoicemailComposePtr& composition) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceSendVoicemailDidFail, error, composition);
}

void VoicemailSource::notifyVoicemailSourceDidForwardVoicemail(const VoicemailComposePtr& composition) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidForwardVoicemail, composition);
}

void VoicemailSource::notifyVoicemailSourceForwardVoicemailDidFail(const ErrorPtr& error,
                                                                   const VoicemailComposePtr& composition) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceForwardVoicemailDidFail, error, composition);
}

void VoicemailSource::notifyVoicemailSourceDidBecomeInvalid(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidBecomeInvalid, error);
}

void VoicemailSource::notifyVoicemailSourceDidFetchMailboxInfo(const VoicemailMailboxInfoPtr& info) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidFetchMailboxInfo, info);
}

void VoicemailSource::notifyVoicemailSourceFetchMailboxInfoDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceFetchMailboxInfoDidFail, error);
}

// Separate from `notifyVoicemailSourceDidUpdateVoicemails`: neither method triggers the other, so
// the caller sends each one it means.
void VoicemailSource::notifyVoicemailSourceDidFinishFetchingVoicemails() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidFinishFetchingVoicemails);
}

void VoicemailSource::notifyVoicemailSourceFinishFetchingVoicemailsDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceFinishFetchingVoicemailsDidFail, error);
}

void VoicemailSource::notifyVoicemailSourceDidStartNotification() {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceDidStartNotification);
}

void VoicemailSource::notifyVoicemailSourceStartNotificationDidFail(const ErrorPtr& error) {
    notifyObservers(&VoicemailSourceObserver::voicemailSourceStartNotificationDidFail, error);
}

}  // namespace zyn
