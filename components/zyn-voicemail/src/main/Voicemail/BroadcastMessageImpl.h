#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/records/VoicemailAttachment.h"
#include "Voicemail/records/VoicemailDate.h"
#include "runtime/Error.h"
#include "runtime/Guarded.h"
#include "runtime/ObserverSet.h"

namespace zyn {

// One broadcast message of the server. Its creator (the answer parser, or the store's first load) fills the fields
// before anyone else sees it; after that they are only read, from any thread. The audio fetch progress changes
// later, on the thread that obtains the audio, and is atomic for that reason; the source link has a lock of its
// own. Observers are called from a snapshot with no lock held, on the thread that calls the notify function.
// Always owned by shared pointers, so that the message can hand out references to itself.
class BroadcastMessageImpl : public BroadcastMessage, public std::enable_shared_from_this<BroadcastMessageImpl> {
public:
    BroadcastMessageImpl();
    ~BroadcastMessageImpl() override;
    BroadcastMessageImpl(const BroadcastMessageImpl&) = delete;
    BroadcastMessageImpl& operator=(const BroadcastMessageImpl&) = delete;

    // The key of the message and of its cached audio.
    std::string getObjectId() const override { return objectId_; }
    std::string getStreamFileObjectId() const override { return streamFileObjectId_; }
    std::string getVoiceFileURI() const override { return voiceFileURI_; }
    std::string getSubscriberObjectId() const override { return subscriberObjectId_; }
    VoicemailDatePtr getCreationDate() const override { return creationDate_; }
    VoicemailDatePtr getStartDate() const override { return startDate_; }
    VoicemailDatePtr getEndDate() const override { return endDate_; }
    std::string getStreamFile() const override { return streamFile_; }
    // 0 until the audio is at hand, then 1.
    double getAudioAttachmentsFetchProgress() const { return audioAttachmentsFetchProgress_.load(); }
    // Every broadcast message's audio may be kept.
    bool isCacheable() const override { return true; }

    void markAsHeard() override;
    void fetchAudioAttachments() override;
    void addObserver(std::weak_ptr<BroadcastMessageObserver> observer) override;
    void removeObserver(std::weak_ptr<BroadcastMessageObserver> observer) override;
    std::weak_ptr<VoicemailSource> getSource() const override { return source_.get(); }
    void setSource(std::weak_ptr<VoicemailSource> source) override { source_.set(std::move(source)); }
    bool hasCachedAudioAttachments() override;

    void setObjectId(std::string objectId);
    void setStreamFileObjectId(std::string streamFileObjectId);
    void setVoiceFileURI(std::string voiceFileURI);
    void setSubscriberObjectId(std::string subscriberObjectId);
    void setCreationDate(VoicemailDatePtr creationDate);
    void setStartDate(VoicemailDatePtr startDate);
    void setEndDate(VoicemailDatePtr endDate);
    void setStreamFile(std::string streamFile);
    void setAudioAttachmentsFetchProgress(double progress);

    // Called by the source with the outcome of its work; each calls every live observer in turn.
    void notifyWillFetchAudioAttachments();
    void notifyDidFetchAudioAttachments(std::vector<VoicemailAttachmentPtr> attachments);
    void notifyFetchAudioAttachmentsDidFail(const ErrorPtr& error);
    void notifyDidMarkAsHeard();
    void notifyMarkedAsHeardDidFail(const ErrorPtr& error);

private:
    // Without an owner (while it is being destroyed) the message cannot name itself, so nobody is told.
    template <typename Callback, typename... Args>
    void notifyObservers(Callback callback, const Args&... args) {
        if (const BroadcastMessagePtr self = weak_from_this().lock()) observers_.notify(callback, self, args...);
    }

    std::string objectId_;
    std::string streamFileObjectId_;
    std::string voiceFileURI_;
    std::string subscriberObjectId_;
    VoicemailDatePtr creationDate_;
    VoicemailDatePtr startDate_;
    VoicemailDatePtr endDate_;
    std::string streamFile_;
    std::atomic<double> audioAttachmentsFetchProgress_{0.0};
    ObserverSet<BroadcastMessageObserver> observers_;
    Guarded<std::weak_ptr<VoicemailSource>> source_;
};

using BroadcastMessageImplPtr = std::shared_ptr<BroadcastMessageImpl>;

}  // namespace zyn
