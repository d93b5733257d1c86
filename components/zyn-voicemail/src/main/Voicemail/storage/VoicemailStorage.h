#pragma once

#include <memory>
#include <vector>

#include "Voicemail/StorageObject.h"
#include "Voicemail/records/VoicemailAttachment.h"

namespace zyn {

// The local cache of one user's messages and their audio. Every operation runs on the caller's thread and is safe
// from any thread. The store shares its objects: what it returns are the very objects it holds. No failure crosses
// this interface: a failed step is logged and the answer is false or empty. The operations that speak of a
// voicemail take broadcast messages too and tell them apart by their kind.
class VoicemailStorage {
public:
    virtual ~VoicemailStorage() = default;

    virtual bool isAvailable() = 0;
    // Voicemails and broadcast messages together.
    virtual int getStorageObjectCount() = 0;
    virtual StorageObjectSet getVoicemails() = 0;
    virtual StorageObjectSet getBroadcastMessages() = 0;
    // An object with the same storage identifier is stored.
    virtual bool isVoicemailInStorage(StorageObjectPtr object) = 0;
    // The stored object with the same storage identifier, else `object` itself.
    virtual StorageObjectPtr getStoredVoicemail(StorageObjectPtr object) = 0;
    // Nothing happens when an equal object is stored already.
    virtual void addVoicemail(StorageObjectPtr object) = 0;
    virtual void addVoicemails(const StorageObjectSet& objects) = 0;
    // Removes the stored object equal to the one given, with its audio and recipients.
    virtual void removeVoicemail(StorageObjectPtr object) = 0;
    virtual void removeVoicemails(const StorageObjectSet& objects) = 0;
    virtual void removeAllVoicemails() = 0;
    // Writes a voicemail's read flag and folder; nothing else of its row changes.
    virtual void updateVoicemailInStorage(StorageObjectPtr object) = 0;
    // Answered from memory.
    virtual bool hasCachedAudioAttachments(StorageObjectPtr object) = 0;
    // In the order they were written; only the bytes of each are kept.
    virtual std::vector<VoicemailAttachmentPtr> getAudioAttachmentsForVoicemail(StorageObjectPtr object) = 0;
    // Replaces the object's audio as a whole, or leaves it as it was; true when every attachment was written.
    virtual bool setAudioAttachmentsforVoicemail(std::vector<VoicemailAttachmentPtr> attachments,
                                                 StorageObjectPtr object) = 0;
    virtual bool removeAudioAttachmentsForVoicemail(StorageObjectPtr object) = 0;
};

using VoicemailStoragePtr = std::shared_ptr<VoicemailStorage>;

}  // namespace zyn
