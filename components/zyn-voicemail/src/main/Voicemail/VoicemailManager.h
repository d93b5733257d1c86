#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/Voicemail.h"
#include "Voicemail/VoicemailManagerObserver.h"
#include "Voicemail/VoicemailSource.h"
#include "Voicemail/VoicemailSourceObserver.h"
#include "runtime/Guarded.h"
#include "runtime/Mutex.h"
#include "runtime/ObserverSet.h"

namespace zyn {

using VoicemailSourceSet = std::set<VoicemailSourcePtr>;

// The process-wide aggregate of the component: the sources that the adapter hands in, every voicemail and
// broadcast message that they report, and the count of unread voicemails. It observes each source it holds, passes
// additions, removals, the changed count and the sources' failures on to its own observers, and fetches voicemail
// audio ahead of use when asked to. Making it brings up the component's pool and its timer tick.
//
// Safe from any thread. The voicemail set and the broadcast set each have a process-wide lock, held while the
// manager tells its observers of additions and removals; a source's merge lock, when the source holds it, is
// always taken first. Lookups go through an index by storage identifier, so they cost the same however many
// messages are held. Always owned by a shared pointer.
class VoicemailManager : public VoicemailSourceObserver, public std::enable_shared_from_this<VoicemailManager> {
public:
    // Made at the first call.
    static std::shared_ptr<VoicemailManager> getInstance();

    VoicemailManager();
    ~VoicemailManager() override;
    VoicemailManager(const VoicemailManager&) = delete;
    VoicemailManager& operator=(const VoicemailManager&) = delete;

    // Held weakly; the same observer once.
    void addObserver(std::weak_ptr<VoicemailManagerObserver> observer);
    void removeObserver(std::weak_ptr<VoicemailManagerObserver> observer);

    // Holds and observes each source that it does not hold yet, and takes over the messages of its store.
    void addVoicemailSources(const VoicemailSourceSet& sources);
    // Stops observing each source it holds and lets go of it and of its store's messages.
    void removeVoicemailSources(const VoicemailSourceSet& sources);
    VoicemailSourceSet getVoicemailSources() const;

    // With true, every voicemail held now, and every one after each refresh, fetches its audio unless the store
    // has it: the unread first, then the read, then the deleted.
    void setAutoFetchAudioAttachments(bool autoFetch);
    // Disconnects every source on the calling thread, then waits until no voicemail task is alive; from then on
    // the pool takes no task. Not from a pool worker.
    void syncStop();

    VoicemailSet getVoicemails() const;
    // As last reported: unread and not deleted, in every folder of every source.
    std::int32_t getUnreadVoicemailCount() const { return unreadCount_; }

    // ---- what the sources report ----

    void voicemailSourceStartDidFail(std::shared_ptr<VoicemailSource> source, const ErrorPtr& error) override;
    void voicemailSourceStopDidFail(std::shared_ptr<VoicemailSource> source, const ErrorPtr& error) override;
    // Prefetches and counts the unread voicemails again.
    void voicemailSourceDidUpdateVoicemails(std::shared_ptr<VoicemailSource> source) override;
    void voicemailSourceUpdateVoicemailsDidFail(std::shared_ptr<VoicemailSource> source,
                                                const ErrorPtr& error) override;
    void voicemailSourceExpungeDeletedVoicemailsDidFail(std::shared_ptr<VoicemailSource> source,
                                                        const ErrorPtr& error) override;
    void voicemailSourceDidAddVoicemails(std::shared_ptr<VoicemailSource> source, StorageObjectSet objects) override;
    void voicemailSourceDidRemoveVoicemails(std::shared_ptr<VoicemailSource> source, StorageObjectSet objects) override;
    void voicemailSourceDidAddBroadcastMessages(std::shared_ptr<VoicemailSource> source,
                                                StorageObjectSet objects) override;
    void voicemailSourceDidRemoveBroadcastMessages(std::shared_ptr<VoicemailSource> source,
                                                   StorageObjectSet objects) override;

    // ---- what the observers hear; each calls every live observer in turn ----

    void notifyVoicemailManagerDidAddVoicemails(const VoicemailSet& voicemails);
    void notifyVoicemailManagerDidRemoveVoicemails(const VoicemailSet& voicemails);
    void notifyVoicemailManagerUnreadVoicemailCountDidChange();
    void notifyVoicemailManagerVoicemailSourceFailureCase(const VoicemailSourcePtr& source, const ErrorPtr& error);
    void notifyVoicemailManagerDidAddBroadcastMessages(const BroadcastMessageSet& messages);
    void notifyVoicemailManagerDidRemoveBroadcastMessages(const BroadcastMessageSet& messages);

private:
    // A held object of each storage identifier, with the set that orders them.
    template <typename Ptr>
    struct Held {
        std::set<Ptr> objects;
        std::unordered_map<std::string, Ptr> byIdentifier;

        bool contains(const Ptr& object) const { return byIdentifier.count(object->getStorageIdentifier()) > 0; }
    };

    // Process-wide: every manager's sets are under these. Taken after a source's merge lock; the voicemail set's is
    // never held when the broadcast set's is taken, nor the other way round.
    static Mutex& voicemailSetLock();
    static Mutex& broadcastSetLock();

    // Each tells the observers of what it changed, with the set's lock held.
    void addVoicemails(const VoicemailSet& voicemails) REQUIRES(voicemailSetLock());
    void removeVoicemails(const VoicemailSet& voicemails) REQUIRES(voicemailSetLock());
    void addBroadcastMessages(const BroadcastMessageSet& messages) REQUIRES(broadcastSetLock());
    void removeBroadcastMessages(const BroadcastMessageSet& messages) REQUIRES(broadcastSetLock());
    bool containsVoicemail(const VoicemailPtr& voicemail) const REQUIRES(voicemailSetLock());
    bool containsBroadcastMessage(const BroadcastMessagePtr& message) const REQUIRES(broadcastSetLock());
    void prefetchVoicemailAudio(const VoicemailSet& voicemails);
    void recountUnread();
    // The observers alive now, ordered by address; those that expired without removing themselves are forgotten.
    std::set<VoicemailManagerObserverPtr> getObserverSnapshot() const;

    template <typename Callback, typename... Args>
    void notifyObservers(Callback callback, const Args&... args);

    Guarded<VoicemailSourceSet> sources_;
    Held<VoicemailPtr> voicemails_ GUARDED_BY(voicemailSetLock());
    Held<BroadcastMessagePtr> broadcasts_ GUARDED_BY(broadcastSetLock());
    std::atomic<bool> autoFetch_ = false;
    std::atomic<std::int32_t> unreadCount_ = 0;
    ObserverSet<VoicemailManagerObserver> observers_;
};

using VoicemailManagerPtr = std::shared_ptr<VoicemailManager>;

}  // namespace zyn
