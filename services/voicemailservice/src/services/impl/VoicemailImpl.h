#pragma once

#include <atomic>
#include <memory>

#include "Voicemail/Voicemail.h"
#include "services/VoicemailBaseImpl.h"

namespace ZynUnified {

// The voicemail that the client holds, made from a component voicemail on the services dispatcher. Read and
// Deleted are read live from the component; setting them asks the component, on the background dispatcher, to
// change the state on the server. The change comes back through updateProperties, which the feature set runs on the
// services dispatcher. The other properties are fixed when the object is made. Always owned by a shared pointer.
class ZYN_VOICEMAIL_EXPORT VoicemailImpl : public VoicemailBaseImpl,
                                           public std::enable_shared_from_this<VoicemailImpl> {
public:
    VoicemailImpl(std::shared_ptr<UnifiedFactory> factory, std::shared_ptr<zyn::Voicemail> voicemail);
    ~VoicemailImpl() override;

    bool getRead() override;
    // Stores nothing and announces nothing: the new state arrives through updateProperties.
    void setRead(bool read) override;
    bool getDeleted() override;
    void setDeleted(bool deleted) override;
    // Asked of the feature set on each call.
    unsigned int getAudioAttachmentsCount() override;
    // New attachment objects from the local store on each call; the stored list for a secure message, or when
    // the store cannot be reached.
    std::shared_ptr<std::vector<std::shared_ptr<VoicemailAttachment>>> getAttachments() override;
    bool isEqual(std::shared_ptr<Voicemail> other) override;
    void fetchAudioAttachments() override;

    std::shared_ptr<zyn::Voicemail> getZynVoicemail() const { return voicemail_; }
    // Whether the service's unread count leaves this voicemail out. On the services dispatcher.
    bool getExcludedFromUnreadCount() const { return excludedFromUnreadCount_; }
    void setExcludedFromUnreadCount(bool excluded) { excludedFromUnreadCount_ = excluded; }
    // Reads Read and Deleted of `voicemail` (the component's report) into the stored properties and announces
    // those that changed. `deltaUnread` and `deltaDeleted` get the change of the service's counts: -1, 0 or +1.
    // On the services dispatcher.
    void updateProperties(std::shared_ptr<zyn::Voicemail> voicemail, int* deltaUnread, int* deltaDeleted);

    // The bodies of the tasks that setRead and setDeleted post; on the background dispatcher.
    void markRead(bool read);
    void markDeleted(bool deleted);

private:
    const std::shared_ptr<zyn::Voicemail> voicemail_;
    std::atomic<bool> excludedFromUnreadCount_ = false;
};

}  // namespace ZynUnified
