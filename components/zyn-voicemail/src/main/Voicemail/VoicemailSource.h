#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "VMREST/VoicemailMailboxInfo.h"
#include "Voicemail/StorageObject.h"
#include "Voicemail/Voicemail.h"
#include "Voicemail/VoicemailSourceObserver.h"
#include "Voicemail/VoicemailStorageProvider.h"
#include "Voicemail/records/VoicemailCompose.h"
#include "Voicemail/records/VoicemailContact.h"
#include "Voicemail/records/VoicemailDate.h"
#include "Voicemail/storage/VoicemailStorage.h"
#include "runtime/Data.h"
#include "runtime/Error.h"
#include "runtime/Guarded.h"
#include "runtime/Mutex.h"
#include "runtime/ObserverSet.h"

namespace zyn {

class VoicemailContactSearch;
class VoicemailConfigurationManager;

// One mailbox on one voicemail server. The base holds what every source shares: its observers and the fan-out to
// them, its local store with the exchange of one store for the next, and the provider that makes a store on every
// connect. Always owned by shared pointers.
//
// The operations return at once and report through the observers later. The notify functions call each live
// observer in turn on the calling thread, with no lock of the observer set held, so observers may add and remove
// observers; `setStorage` notifies with the store mutex held.
class VoicemailSource : public std::enable_shared_from_this<VoicemailSource> {
public:
    virtual ~VoicemailSource();

    virtual bool isSourceType(const std::string& type) const = 0;
    // Under the store mutex; empty before the first store.
    VoicemailStoragePtr getStorage();
    // Held weakly. Set before the source starts.
    void setStorageProvider(std::shared_ptr<VoicemailStorageProvider> provider);
    std::weak_ptr<VoicemailStorageProvider> getStorageProvider() const;
    virtual bool isStarted() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Stops on the calling thread.
    virtual void syncDisconnect() = 0;
    virtual void syncStopNotifications() = 0;
    virtual void reloadVoicemails() = 0;
    virtual void cancelAllHtppRequests() = 0;
    // Writes the voicemail's read flag and folder to the store, later.
    virtual void updateVoicemailInStorage(VoicemailPtr voicemail) = 0;
    virtual void fetchDeletedMessagesOnDemand() = 0;
    virtual void expungeDeletedVoicemails() = 0;
    virtual std::shared_ptr<VoicemailContactSearch> createContactSearch(std::int32_t maxResults);
    virtual bool supportsRecordedName() const { return true; }
    virtual void fetchRecordedName() = 0;
    virtual void setRecordedName(const std::string& wavPath) = 0;
    virtual bool supportsStandardGreeting() const { return true; }
    virtual void fetchStandardGreeting() = 0;
    virtual void setStandardGreeting(const std::string& wavPath) = 0;
    virtual bool supportsAlternateGreeting() const { return true; }
    virtual void fetchAlternateGreeting() = 0;
    virtual void setAlternateGreeting(const std::string& wavPath) = 0;
    virtual void enableAlternateGreeting(VoicemailDatePtr expiry) = 0;
    virtual void disableAlternateGreeting() = 0;
    virtual void fetchIsAlternateGreetingEnabled() = 0;
    virtual void fetchMailboxInfo() = 0;
    virtual bool supportsSendVoicemail() const { return true; }
    virtual void sendVoicemail(VoicemailComposePtr composition) = 0;
    virtual bool supportsForwardVoicemail() const { return true; }
    virtual void forwardVoicemail(VoicemailPtr voicemail, VoicemailComposePtr composition) = 0;
    // The address family of the server connection: 0 IPv4, 1 IPv6, 2 none yet.
    virtual std::int32_t getTransportProtocol() = 0;
    virtual bool supportsConfigurationManager() const = 0;
    virtual std::shared_ptr<VoicemailConfigurationManager> getConfigurationManager();

    // Makes `storage` the source's store: the old store's messages are reported removed, the new store's added and
    // given this source, in that order, with the store mutex held. The same store again changes nothing.
    void setStorage(VoicemailStoragePtr storage);

    // The same observer is held once.
    void addObserver(VoicemailSourceObserverPtr observer);
    void removeObserver(VoicemailSourceObserverPtr observer);
    // The observers alive now, ordered by address; those that expired without removing themselves are forgotten.
    std::set<VoicemailSourceObserverPtr> getObserverSnapshot() const;

    void notifyVoicemailSourceDidStart(const VoicemailContactPtr& user);
    void notifyVoicemailSourceStartDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidStop();
    void notifyVoicemailSourceStopDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidUpdateVoicemails();
    void notifyVoicemailSourceUpdateVoicemailsDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidExpungeDeletedVoicemails();
    void notifyVoicemailSourceExpungeDeletedVoicemailsDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidAddVoicemails(StorageObjectSet objects);
    void notifyVoicemailSourceReservedNotification10(StorageObjectSet objects);
    void notifyVoicemailSourceReservedNotification11(StorageObjectSet objects);
    void notifyVoicemailSourceReservedNotification12(StorageObjectSet objects);
    void notifyVoicemailSourceReservedNotification13(std::shared_ptr<void> value,
                                                     std::vector<std::shared_ptr<void>> values);
    void notifyVoicemailSourceReservedNotification14(std::shared_ptr<void> value, std::int32_t number);
    void notifyVoicemailSourceDidRemoveVoicemails(StorageObjectSet objects);
    void notifyVoicemailSourceDidAddBroadcastMessages(StorageObjectSet objects);
    void notifyVoicemailSourceDidRemoveBroadcastMessages(StorageObjectSet objects);
    void notifyVoicemailSourceDidFetchRecordedName(const DataPtr& audio);
    void notifyVoicemailSourceFetchRecordedNameDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidSetRecordedName();
    void notifyVoicemailSourceSetRecordedNameDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidFetchStandardGreeting(const DataPtr& audio);
    void notifyVoicemailSourceFetchStandardGreetingDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidSetStandardGreeting();
    void notifyVoicemailSourceSetStandardGreetingDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidFetchAlternateGreeting(const DataPtr& audio);
    void notifyVoicemailSourceFetchAlternateGreetingDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidSetAlternateGreeting();
    void notifyVoicemailSourceSetAlternateGreetingDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidEnableAlternateGreeting();
    void notifyVoicemailSourceEnableAlternateGreetingDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidDisableAlternateGreeting();
    void notifyVoicemailSourceDisableAlternateGreetingDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidFetchIsAlternateGreetingEnabled(bool enabled);
    void notifyVoicemailSourceFetchIsAlternateGreetingEnabledDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidSendVoicemail(const VoicemailComposePtr& composition);
    void notifyVoicemailSourceSendVoicemailDidFail(const ErrorPtr& error, const VoicemailComposePtr& composition);
    void notifyVoicemailSourceDidForwardVoicemail(const VoicemailComposePtr& composition);
    void notifyVoicemailSourceForwardVoicemailDidFail(const ErrorPtr& error, const VoicemailComposePtr& composition);
    void notifyVoicemailSourceDidBecomeInvalid(const ErrorPtr& error);
    void notifyVoicemailSourceDidFetchMailboxInfo(const VoicemailMailboxInfoPtr& info);
    void notifyVoicemailSourceFetchMailboxInfoDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidFinishFetchingVoicemails();
    void notifyVoicemailSourceFinishFetchingVoicemailsDidFail(const ErrorPtr& error);
    void notifyVoicemailSourceDidStartNotification();
    void notifyVoicemailSourceStartNotificationDidFail(const ErrorPtr& error);

private:
    // Each observer of the snapshot in turn, with no lock held. Without an owner (while it is being destroyed) the
    // source cannot name itself, so nobody is told.
    template <typename Callback, typename... Args>
    void notifyObservers(Callback callback, const Args&... args) {
        const std::set<VoicemailSourceObserverPtr> observers = getObserverSnapshot();
        if (observers.empty()) return;
        const auto self = weak_from_this().lock();
        if (!self) return;
        for (const auto& observer : observers) std::invoke(callback, *observer, self, args...);
    }

    ObserverSet<VoicemailSourceObserver> observers_;
    Mutex storageMutex_;  // recursive: an observer of the exchange may ask for the store
    VoicemailStoragePtr storage_ GUARDED_BY(storageMutex_);
    Guarded<std::weak_ptr<VoicemailStorageProvider>> storageProvider_;
};

using VoicemailSourcePtr = std::shared_ptr<VoicemailSource>;

}  // namespace zyn
