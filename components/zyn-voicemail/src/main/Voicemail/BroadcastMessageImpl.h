#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Voicemail/records/VoicemailDate.h"

namespace zyn {

// One broadcast message of the server. Its creator (the answer parser, or the store's first load) fills the fields
// before anyone else sees it; after that they are only read, from any thread. The audio fetch progress alone
// changes later, on the thread that obtains the audio, and is atomic for that reason. Always owned by shared
// pointers, so that the message can hand out references to itself.
class BroadcastMessageImpl : public std::enable_shared_from_this<BroadcastMessageImpl> {
public:
    BroadcastMessageImpl();
    ~BroadcastMessageImpl();
    BroadcastMessageImpl(const BroadcastMessageImpl&) = delete;
    BroadcastMessageImpl& operator=(const BroadcastMessageImpl&) = delete;

    // The key of the message and of its cached audio.
    std::string getObjectId() const { return objectId_; }
    std::string getStreamFileObjectId() const { return streamFileObjectId_; }
    // Where the audio is fetched from the server.
    std::string getVoiceFileURI() const { return voiceFileURI_; }
    std::string getSubscriberObjectId() const { return subscriberObjectId_; }
    // Empty until set.
    VoicemailDatePtr getCreationDate() const { return creationDate_; }
    VoicemailDatePtr getStartDate() const { return startDate_; }
    VoicemailDatePtr getEndDate() const { return endDate_; }
    std::string getStreamFile() const { return streamFile_; }
    // 0 until the audio is at hand, then 1.
    double getAudioAttachmentsFetchProgress() const { return audioAttachmentsFetchProgress_.load(); }
    // Its audio may be kept in the store.
    bool isCacheable() const { return true; }

    void setObjectId(std::string objectId);
    void setStreamFileObjectId(std::string streamFileObjectId);
    void setVoiceFileURI(std::string voiceFileURI);
    void setSubscriberObjectId(std::string subscriberObjectId);
    void setCreationDate(VoicemailDatePtr creationDate);
    void setStartDate(VoicemailDatePtr startDate);
    void setEndDate(VoicemailDatePtr endDate);
    void setStreamFile(std::string streamFile);
    void setAudioAttachmentsFetchProgress(double progress);

private:
    std::string objectId_;
    std::string streamFileObjectId_;
    std::string voiceFileURI_;
    std::string subscriberObjectId_;
    VoicemailDatePtr creationDate_;
    VoicemailDatePtr startDate_;
    VoicemailDatePtr endDate_;
    std::string streamFile_;
    std::atomic<double> audioAttachmentsFetchProgress_{0.0};
};

using BroadcastMessageImplPtr = std::shared_ptr<BroadcastMessageImpl>;

}  // namespace zyn
