#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSourceTasks.h"
#include "VMREST/VMRESTErrors.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "VoicemailUtils/ComponentLog.h"

// The audio of voicemails and broadcast messages, with a voicemail's transcriptions, and a voicemail's attachment
// locations. Audio that the store holds is handed over at once on the caller's thread; the rest is downloaded on a
// pool worker, one attachment after the other in the server's order.
namespace zyn {

namespace {

// A delivery receipt's transcriptions are its content: they travel as attachments of their own, and its errors do
// not hold back what arrived.
constexpr const char* kReceiptType = "NDR";
// A receipt's first three parts are its own; a transcription after them belongs to the audio part that follows.
constexpr std::size_t kReceiptOwnParts = 3;

ErrorPtr storageWriteFailed() {
    return makeVMRESTError(VMRESTErrorCode::StorageWriteFailed, "Failed to write attachments on storage.");
}

}  // namespace

// ---- one download of a recording at a time ----

DownloadClaim::DownloadClaim(std::weak_ptr<KuvoVMRESTVoicemailSource> source, std::string recording)
    : source_(std::move(source)), recording_(std::move(recording)) {}

DownloadClaim::~DownloadClaim() {
    release();
}

void DownloadClaim::release() {
    if (released_.exchange(true)) return;
    if (const auto source = source_.lock()) source->releaseDownload(recording_);
}

DownloadClaimPtr KuvoVMRESTVoicemailSource::claimDownload(const std::string& recording) {
    {
        ScopedLock lock(&downloadsMutex_);
        if (!downloads_.insert(recording).second) return {};
    }
    return std::make_shared<DownloadClaim>(sharedFromThis(), recording);
}

void KuvoVMRESTVoicemailSource::releaseDownload(const std::string& recording) {
    ScopedLock lock(&downloadsMutex_);
    downloads_.erase(recording);
}

void KuvoVMRESTVoicemailSource::fetchAudioAttachmentsForVoicemail(KuvoVMRESTVoicemailPtr voicemail) {
    VM_LOG_DEBUG(this << "::fetchAudioAttachmentsForVoicemail for voicemail:" << voicemail->getUniqueIdentifier());
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;
    if (auto cached = storage->getAudioAttachmentsForVoicemail(voicemail); !cached.empty()) {
        voicemail->setAudioAttachmentsFetchProgress(1.0);
        voicemail->notifyVoicemailDidFetchAudioAttachments(std::move(cached));
        return;
    }
    // Its observers hear the outcome of the download on its way.
    DownloadClaimPtr claim = claimDownload(voicemail->getStorageIdentifier());
    if (!claim) {
        VM_LOG_DEBUG(this << "::fetchAudioAttachmentsForVoicemail: the audio is being fetched already");
        return;
    }
    queueWhenStarted<KuvoVMRESTFetchVoicemailBodyHandler>(
        {"::fetchAudioAttachmentsForVoicemail failed as source is not started yet"}, std::move(voicemail),
        std::move(claim));
}

void KuvoVMRESTVoicemailSource::fetchAudioAttachmentsForBroadcastMessage(BroadcastMessagePtr message) {
    VM_LOG_DEBUG(this << "::fetchAudioAttachmentsForBroadcastMessage for broadcast:" << message->getObjectId());
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;
    if (auto cached = storage->getAudioAttachmentsForVoicemail(message); !cached.empty()) {
        if (const auto impl = std::dynamic_pointer_cast<BroadcastMessageImpl>(message)) {
            impl->setAudioAttachmentsFetchProgress(1.0);
            impl->notifyDidFetchAudioAttachments(std::move(cached));
        }
        return;
    }
    DownloadClaimPtr claim = claimDownload(message->getStorageIdentifier());
    if (!claim) {
        VM_LOG_DEBUG(this << "::fetchAudioAttachmentsForBroadcastMessage: the audio is being fetched already");
        return;
    }
    queueWhenStarted<KuvoVMRESTFetchBroadcastMessageBodyHandler>(
        {"::fetchAudioAttachmentsForBroadcastMessage failed as source is not started yet"}, std::move(message),
        std::move(claim));
}

void KuvoVMRESTVoicemailSource::fetchBodyForVoicemail(KuvoVMRESTVoicemailPtr voicemail, DownloadClaimPtr claim) {
    voicemail->notifyVoicemailWillFetchAudioAttachments();
    const VMRESTSessionPtr session = session_.get();
    ErrorPtr error;
    std::vector<VMRESTAttachmentPtr> descriptors =
        session->fetchAttachmentsForMessage(voicemail->getUniqueIdentifier(), error);
    if (error) {
        logFailure(error);
        descriptors.clear();
    }
    const bool receipt = voicemail->getMessageType() == kReceiptType;
    std::vector<VoicemailAttachmentPtr> attachments;
    std::shared_ptr<KuvoVMRESTVoicemailAttachment> current;
    // A transcription waits for the audio part after it, which then travels on the transcription's attachment.
    bool pending = false;
    for (std::size_t position = 0; position < descriptors.size(); ++position) {
        const VMRESTAttachment& descriptor = *descriptors[position];
        const VoicemailAttachmentType type = attachmentTypeFromContentType(descriptor);
        if (type == VoicemailAttachmentType::Other) continue;
        if (type == VoicemailAttachmentType::Audio) {
            if (!pending) current = std::make_shared<KuvoVMRESTVoicemailAttachment>();
            pending = false;
        } else {
            if (!receipt || position >= kReceiptOwnParts) pending = true;
            current = std::make_shared<KuvoVMRESTVoicemailAttachment>();
            current->setIsTranscription(true);
        }
        const DataPtr data = session->getAttachmentData(descriptor.getURI(), error);
        if (error || !data) break;
        if (type == VoicemailAttachmentType::Audio) {
            current->setData(data);
            attachments.push_back(current);
            continue;
        }
        current->setTranscription(std::string(data->view()));
        if (receipt) {
            current->setData(data);
            attachments.push_back(current);
        }
    }

    // The download has ended once its audio is cached, or, where it is not, as its observers hear of it: a fetch
    // from then on finds the audio in the store, or downloads it anew.
    const auto ended = [&] {
        if (claim) claim->release();
    };
    if (error && !receipt) {
        logFailure(error);
        ended();
        voicemail->notifyVoicemailFetchAudioAttachmentsDidFail(error);
        return;
    }
    if (attachments.empty()) {
        VM_LOG_ERROR(this << "::Expected voicemail attachments, but none found. audioAttachments.size() = "
                          << attachments.size());
        ended();
        voicemail->notifyVoicemailFetchAudioAttachmentsDidFail(
            makeVMRESTError(VMRESTErrorCode::General, "Zero voicemail attachments found."));
        return;
    }
    voicemail->setAudioAttachmentsFetchProgress(1.0);
    // Secure audio is played, never kept.
    if (!voicemail->isCacheable()) {
        ended();
        voicemail->notifyVoicemailDidFetchAudioAttachments(attachments);
        return;
    }
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;
    const bool cached = storage->setAudioAttachmentsforVoicemail(attachments, voicemail);
    ended();
    if (cached) {
        voicemail->notifyVoicemailDidFetchAudioAttachments(attachments);
    } else {
        voicemail->notifyVoicemailFetchAudioAttachmentsDidFail(storageWriteFailed());
    }
}

void KuvoVMRESTVoicemailSource::fetchBodyForBroadcastMessage(BroadcastMessagePtr message, DownloadClaimPtr claim) {
    const auto impl = std::dynamic_pointer_cast<BroadcastMessageImpl>(message);
    if (!impl) return;
    impl->notifyWillFetchAudioAttachments();
    auto attachment = std::make_shared<KuvoVMRESTVoicemailAttachment>();
    ErrorPtr error;
    const DataPtr data = session_.get()->getAttachmentData(message->getVoiceFileURI(), error);
    if (error || !data) {
        if (!error) error = makeVMRESTError(VMRESTErrorCode::BadAnswer, "No audio in the answer.");
        logFailure(error);
        if (claim) claim->release();
        impl->notifyFetchAudioAttachmentsDidFail(error);
        return;
    }
    attachment->setData(data);
    const std::vector<VoicemailAttachmentPtr> attachments{attachment};
    impl->setAudioAttachmentsFetchProgress(1.0);
    VoicemailStoragePtr storage;
    if (!checkForStorage(storage)) return;
    const bool cached = storage->setAudioAttachmentsforVoicemail(attachments, message);
    if (claim) claim->release();
    if (cached) {
        impl->notifyDidFetchAudioAttachments(attachments);
    } else {
        impl->notifyFetchAudioAttachmentsDidFail(storageWriteFailed());
    }
}

void KuvoVMRESTVoicemailSource::fetchURIsForVoicemail(KuvoVMRESTVoicemailPtr voicemail) {
    ErrorPtr error;
    const std::vector<VMRESTAttachmentPtr> descriptors =
        session_.get()->fetchAttachmentsForMessage(voicemail->getUniqueIdentifier(), error);
    if (error) {
        voicemail->notifyVoicemailFetchAttachmentURIDidFail(error);
        return;
    }
    std::vector<VoicemailAttachmentURIPtr> uris;
    for (const auto& descriptor : descriptors) {
        auto uri = std::make_shared<KuvoVMRESTVoicemailAttachmentURI>();
        uri->setURI(descriptor->getURI());
        uri->setContentType(descriptor->getContentType());
        uris.push_back(std::move(uri));
    }
    if (!uris.empty()) {
        voicemail->notifyVoicemailDidFetchAttachmentURI(std::move(uris));
        return;
    }
    VM_LOG_ERROR(this << "::Expected voicemail attachments, but none found. attachmentURISize.size() = "
                      << uris.size());
    voicemail->notifyVoicemailFetchAttachmentURIDidFail(
        makeVMRESTError(VMRESTErrorCode::General, "Zero voicemail attachment URI found."));
}

}  // namespace zyn
