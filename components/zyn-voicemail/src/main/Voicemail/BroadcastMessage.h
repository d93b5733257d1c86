#pragma once

#include <memory>
#include <string>

#include "Voicemail/BroadcastMessageObserver.h"
#include "Voicemail/StorageObject.h"
#include "Voicemail/records/VoicemailDate.h"

namespace zyn {

class VoicemailSource;

// One broadcast message of the voicemail server: a recording that the server plays to every user. Its storage
// identifier is its object id. Always owned by shared pointers.
class BroadcastMessage : public StorageObject {
public:
    StorageObjectType getStorageObjectType() const override { return StorageObjectType::BroadcastMessage; }
    std::string getStorageIdentifier() const override { return getObjectId(); }

    virtual std::string getObjectId() const = 0;
    virtual std::string getStreamFileObjectId() const = 0;
    // Where the audio is fetched from the server.
    virtual std::string getVoiceFileURI() const = 0;
    virtual std::string getSubscriberObjectId() const = 0;
    // Empty until set.
    virtual VoicemailDatePtr getCreationDate() const = 0;
    virtual VoicemailDatePtr getStartDate() const = 0;
    virtual VoicemailDatePtr getEndDate() const = 0;
    virtual std::string getStreamFile() const = 0;
    // Ask the source and return at once; the outcome reaches the observers later.
    virtual void markAsHeard() = 0;
    virtual void fetchAudioAttachments() = 0;
    // Held weakly; the same observer once.
    virtual void addObserver(std::weak_ptr<BroadcastMessageObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<BroadcastMessageObserver> observer) = 0;
    virtual std::weak_ptr<VoicemailSource> getSource() const = 0;
    virtual void setSource(std::weak_ptr<VoicemailSource> source) = 0;
    // Asks the source's store; reads no file.
    virtual bool hasCachedAudioAttachments() = 0;
};

using BroadcastMessagePtr = std::shared_ptr<BroadcastMessage>;

}  // namespace zyn
