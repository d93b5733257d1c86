#include <memory>
#include <string>
#include <vector>

#include "VMREST/VMRESTErrors.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "logging/Log.h"
#include "services/impl/VoicemailAttachmentImpl.h"
#include "services/impl/VoicemailImpl.h"

// The audio of the model's voicemails. The service side reads a voicemail's cached audio from the store whenever
// the client asks, except a secure voicemail's, which the store never holds: that audio reaches the client only
// from here, kept on the model voicemail (IN_MEMORY) or handed over once with a change of its Attachments
// (ON_DEMAND). The three reports run on the services dispatcher.
namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

// Every other value of the policy, the same word in other letter cases included, keeps the audio in memory.
constexpr const char* kOnDemandPolicy = "ON_DEMAND";

std::string uniqueIdentifier(const zyn::VoicemailPtr& voicemail) {
    return voicemail ? voicemail->getUniqueIdentifier() : std::string();
}

}  // namespace

bool VoicemailAdapter::isStoreFailure(const zyn::ErrorPtr& error) {
    return error && error->getDomain() == zyn::kVMRESTErrorDomain &&
           error->getCode() == static_cast<std::int32_t>(zyn::VMRESTErrorCode::StorageWriteFailed);
}

unsigned int VoicemailAdapter::getAudioAttachmentsCount(std::shared_ptr<Voicemail> voicemail) {
    // Held throughout, so that a sign-in cannot replace the source while its store is read.
    zyn::ScopedLock lock(&m_sourceMutex);
    if (!m_pZynVoicemailSource) {
        ZYN_LOG_WARNING(logger, "Voicemail source doesn't exist anymore");
        return 0;
    }
    const auto storage = m_pZynVoicemailSource->getStorage();
    if (!storage) {
        ZYN_LOG_WARNING(logger, "Voicemail storage doesn't exist anymore");
        return 0;
    }
    const auto impl = std::dynamic_pointer_cast<VoicemailImpl>(voicemail);
    const auto component = impl ? impl->getZynVoicemail() : nullptr;
    if (!component) {
        ZYN_LOG_WARNING(logger, "Voicemail doesn't exist anymore");
        return 0;
    }
    return static_cast<unsigned int>(storage->getAudioAttachmentsForVoicemail(component).size());
}

void VoicemailAdapter::voicemailWillFetchAudioAttachments(zyn::VoicemailPtr voicemail) {
    ZYN_LOG_DEBUG(logger, "Will fetch audio attachments for voicemail " << uniqueIdentifier(voicemail));
    const auto held = lookUpVoicemail(voicemail);
    if (!held) return;
    held->setAttachmentsState(AttachmentsStateEnum::Fetching);
    held->fireAttachmentsState();
}

void VoicemailAdapter::voicemailDidFetchAudioAttachments(
    zyn::VoicemailPtr voicemail, std::vector<std::shared_ptr<zyn::VoicemailAttachment>> attachments) {
    ZYN_LOG_DEBUG(logger, "Did fetch audio attachments for voicemail "
                              << uniqueIdentifier(voicemail) << ", number of attachments: " << attachments.size());
    auto list = std::make_shared<std::vector<std::shared_ptr<VoicemailAttachment>>>();
    for (const auto& attachment : attachments) {
        list->push_back(std::make_shared<VoicemailAttachmentImpl>(m_unifiedFactory, attachment));
    }
    const auto held = lookUpVoicemail(voicemail);
    if (!held) {
        ZYN_LOG_WARNING(logger,
                        "Qor voicemail object with unique identifier " << uniqueIdentifier(voicemail) << " not found!");
        return;
    }
    held->setAttachmentsState(AttachmentsStateEnum::Fetched);
    if (held->getSecure()) {
        if (secureAttachmentsPolicy() == kOnDemandPolicy) {
            ZYN_LOG_DEBUG(logger,
                          "Attachments fetching policy for secure voicemail is ON_DEMAND - firing async callback to "
                          "pass attachments to application");
            held->fireAttachments(list, std::make_shared<std::vector<std::shared_ptr<VoicemailAttachment>>>());
        } else {
            ZYN_LOG_DEBUG(logger,
                          "Attachments fetching policy for secure voicemail is IN_MEMORY - setting attachments on Qor "
                          "voicemail object");
            held->setAttachments(list);
        }
    }
    held->fireAttachmentsState();
}

void VoicemailAdapter::voicemailFetchAudioAttachmentsDidFail(zyn::VoicemailPtr voicemail, const zyn::ErrorPtr& error) {
    ZYN_LOG_DEBUG(logger, "Fetching audio attachments for voicemail " << uniqueIdentifier(voicemail) << " failed");
    const auto held = lookUpVoicemail(voicemail);
    if (!held) {
        ZYN_LOG_WARNING(logger,
                        "Qor voicemail object with unique identifier " << uniqueIdentifier(voicemail) << " not found!");
        return;
    }
    if (isStoreFailure(error)) {
        ZYN_LOG_WARNING(logger, "Failure in storing attachment to storage.");
        held->setAttachmentsState(AttachmentsStateEnum::FetchFailed);
    } else {
        held->setAttachmentsState(AttachmentsStateEnum::Undefined);
    }
    held->fireAttachmentsState();
}

}  // namespace ZynUnified
