#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Voicemail/VoicemailSourceObserver.h"
#include "coreutils/StringConversions.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailContactSearchObserver.h"
#include "framework/Dispatchers.h"
#include "logging/Log.h"
#include "services/VoicemailComposeAttachment.h"
#include "services/impl/VoicemailComposeImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailImpl.h"
#include "services/impl/VoicemailServiceImpl.h"

// Outgoing messages and the directory search. A send or forward is listed in the service's Outgoing list while it
// is under way and leaves it exactly once, marked sent or with its send error; the search hands the found contacts
// to the service's completion callbacks.
namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

const std::string kOperationEvent = "voicemail_operation";
const std::string kCounted = "true";

using ComposeList = std::shared_ptr<std::vector<std::shared_ptr<VoicemailCompose>>>;

std::shared_ptr<VoicemailServiceImpl> voicemailService(const std::shared_ptr<UnifiedFactory>& factory) {
    return factory ? std::dynamic_pointer_cast<VoicemailServiceImpl>(factory->getService<VoicemailService>()) : nullptr;
}

std::vector<std::string> copyOf(const TextList& list) {
    return list ? *list : std::vector<std::string>();
}

// The telemetry key of a send, by the invoker type that the client gives: a new message, a reply, a reply to all.
const char* sendKeyOf(int invokerType) {
    switch (invokerType) {
        case 0:
            return "sent";
        case 1:
            return "replied";
        case 2:
            return "replied_all";
        default:
            return nullptr;
    }
}

}  // namespace

// An observer of the source that one composition was handed to, owned by nothing but the composition as handed on:
// the source's task, the answer's copies and the adapter's tasks each hold the watch through their copy of it. It
// notes what the source reported of that composition. When the last copy goes, every answer that reached the
// adapter has run, so a composition still pending was dropped by the source (not started, or its pool refused the
// task) or its answer was lost (the adapter stopped observing the source at a sign-out, or Destroy dropped the
// answer's task); the watch then has it settled on the services dispatcher. Called on the source's pool workers;
// destroyed on any thread.
class VoicemailAdapter::OutgoingWatch : public zyn::VoicemailSourceObserver {
public:
    OutgoingWatch(std::weak_ptr<VoicemailAdapter> adapter, zyn::VoicemailComposePtr component)
        : adapter_(std::move(adapter)), component_(std::move(component)) {}

    ~OutgoingWatch() override {
        OutgoingOutcome outcome;
        {
            zyn::ScopedLock lock(&mutex_);
            outcome = std::move(outcome_);
        }
        const auto adapter = adapter_.lock();
        if (!adapter) return;
        const auto factory = adapter->getUnifiedFactory();
        const auto dispatcher = factory ? factory->getServicesDispatcher() : nullptr;
        if (!dispatcher) return;
        // Posted also once Destroy has begun, which drops the answers: the client still holds the service and the
        // composition, and nothing is listed after Destroy, so this is the last of its posts. The last copy goes
        // during Destroy's wait for the pool at the latest, or in a task already queued. Not through
        // m_dispatchMutex: Destroy holds it while it waits for the pool, on whose workers the last copy may go.
        dispatcher->enqueue(
            adapter->makeTask("outgoingLeftUnanswered",
                              [component = component_, outcome = std::move(outcome)](VoicemailAdapter& self) {
                                  self.outgoingLeftUnanswered(component, outcome);
                              }),
            false, true);
    }

    void voicemailSourceDidSendVoicemail(std::shared_ptr<zyn::VoicemailSource>,
                                         const zyn::VoicemailComposePtr& compose) override {
        note(compose, true, nullptr);
    }
    void voicemailSourceSendVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource>, const zyn::ErrorPtr& error,
                                             const zyn::VoicemailComposePtr& compose) override {
        note(compose, false, error);
    }
    void voicemailSourceDidForwardVoicemail(std::shared_ptr<zyn::VoicemailSource>,
                                            const zyn::VoicemailComposePtr& compose) override {
        note(compose, true, nullptr);
    }
    void voicemailSourceForwardVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource>, const zyn::ErrorPtr& error,
                                                const zyn::VoicemailComposePtr& compose) override {
        note(compose, false, error);
    }

private:
    void note(const zyn::VoicemailComposePtr& compose, bool sent, const zyn::ErrorPtr& error) {
        if (compose.get() != component_.get()) return;
        zyn::ScopedLock lock(&mutex_);
        outcome_ = {true, sent, error};
    }

    const std::weak_ptr<VoicemailAdapter> adapter_;
    const zyn::VoicemailComposePtr component_;
    zyn::Mutex mutex_;
    OutgoingOutcome outcome_ GUARDED_BY(mutex_);
};

// ---- send and forward (the client's thread) ----

zyn::VoicemailComposePtr VoicemailAdapter::makeComponentCompose(VoicemailCompose& compose) {
    auto component = std::make_shared<zyn::VoicemailCompose>();
    component->setSubject(compose.getSubject());
    component->setExclusive(compose.getExclusive());
    component->setPriority(compose.getPriority());
    component->setReadReceipt(compose.getReadReceipt());
    component->setSecure(compose.getSecure());
    component->setTo(copyOf(compose.getTo()));
    component->setCc(copyOf(compose.getCc()));
    component->setBcc(copyOf(compose.getBcc()));
    return component;
}

bool VoicemailAdapter::listOutgoing(const std::shared_ptr<VoicemailCompose>& compose,
                                    const zyn::VoicemailComposePtr& component) {
    const auto service = m_unifiedFactory ? m_unifiedFactory->getService<VoicemailService>() : nullptr;
    if (!service) {
        ZYN_LOG_WARNING(logger, "VoicemailService is NULL");
        return false;
    }
    const auto serviceImpl = std::dynamic_pointer_cast<VoicemailServiceImpl>(service);
    if (!serviceImpl) return false;
    // The entry exists before the source sees the composition, so its answer always finds it.
    zyn::ScopedLock lock(&m_outgoingMutex);
    // Destroy drops the source's answers and stops the pool, so nothing more is handed on once it has begun.
    if (m_stopping) {
        ZYN_LOG_WARNING(logger, "The voicemail feature set is destroyed; the message is not sent");
        return false;
    }
    serviceImpl->addOutgoing(compose);
    m_pendingComposes[component] = compose;
    serviceImpl->fireOutgoing(std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>(1, compose),
                              std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>());
    return true;
}

zyn::VoicemailComposePtr VoicemailAdapter::watchOutgoing(const zyn::VoicemailComposePtr& component,
                                                         const zyn::VoicemailSourcePtr& source) {
    const auto watch = std::make_shared<OutgoingWatch>(weak_from_this(), component);
    if (source) source->addObserver(watch);
    // Points to the component composition and owns the watch: the source's copies keep it alive.
    return zyn::VoicemailComposePtr(watch, component.get());
}

void VoicemailAdapter::sendVoicemail(std::shared_ptr<VoicemailCompose> compose, int invokerType) {
    ZYN_LOG_DEBUG(logger, "Sending voicemail");
    if (!compose) {
        ZYN_LOG_WARNING(logger, "VoicemailCompose is NULL");
        return;
    }
    const zyn::VoicemailComposePtr component = makeComponentCompose(*compose);
    // Without a business attachment the composition goes without one, and the source refuses it as incomplete.
    if (const auto attachment = compose->getAttachment()) {
        auto componentAttachment = std::make_shared<zyn::VoicemailComposeAttachment>();
        if (attachment->getIsFile()) {
            componentAttachment->setFilePath(attachment->getFilePath());
        } else if (const auto bytes = std::dynamic_pointer_cast<VoicemailComposeAttachmentImpl>(attachment)) {
            componentAttachment->setData(bytes->getData());
        }
        component->setAttachment(std::move(componentAttachment));
    }
    if (!listOutgoing(compose, component)) return;

    const auto source = currentSource();
    // The watched copy goes with this call: without a source, or when the source refuses it, the composition is
    // settled as not sent.
    zyn::VoicemailComposePtr handed = watchOutgoing(component, source);
    if (!source) return;
    source->sendVoicemail(std::move(handed));

    const auto telemetry = getTelemetry();
    if (!telemetry) return;
    if (const char* key = sendKeyOf(invokerType)) {
        telemetry->updateAndMarkSubmittableTelemetryBooleanData(key, kCounted, kOperationEvent);
    } else {
        ZYN_LOG_DEBUG(logger, "invaild invoker type");
    }
}

void VoicemailAdapter::forwardVoicemail(std::shared_ptr<VoicemailCompose> compose) {
    ZYN_LOG_DEBUG(logger, "Forwarding voicemail");
    if (!compose) {
        ZYN_LOG_WARNING(logger, "VoicemailCompose is NULL");
        return;
    }
    zyn::VoicemailPtr voicemail;
    if (const auto forwarded = compose->getForwardVoicemail()) {
        const std::string id = forwarded->getUniqueIdentifier();
        // The server-backed voicemail's storage identifier is its unique identifier, so the model's index finds it.
        zyn::ReadLock lock(&m_voicemailsLock);
        const auto found = m_voicemailIndex.find(id);
        const auto candidate = found != m_voicemailIndex.end() ? found->second->getZynVoicemail() : nullptr;
        if (candidate && candidate->getUniqueIdentifier() == id) voicemail = candidate;
    }
    if (!voicemail) {
        ZYN_LOG_WARNING(logger, "Message to be used for forwarding not found");
        return;
    }

    const zyn::VoicemailComposePtr component = makeComponentCompose(*compose);
    // A forward needs no recording: an attachment goes with it only when it has a file or bytes.
    const auto attachment = compose->getAttachment();
    if (attachment) {
        auto componentAttachment = std::make_shared<zyn::VoicemailComposeAttachment>();
        if (attachment->getIsFile()) {
            componentAttachment->setFilePath(attachment->getFilePath());
            component->setAttachment(std::move(componentAttachment));
        } else if (const auto bytes = std::dynamic_pointer_cast<VoicemailComposeAttachmentImpl>(attachment)) {
            const zyn::DataPtr data = bytes->getData();
            if (data && data->getBytes() && data->getSize() > 0) {
                componentAttachment->setData(data);
                component->setAttachment(std::move(componentAttachment));
            }
        }
    }
    if (!listOutgoing(compose, component)) return;

    const auto source = currentSource();
    zyn::VoicemailComposePtr handed = watchOutgoing(component, source);
    if (!source) return;
    source->forwardVoicemail(voicemail, std::move(handed));

    const auto telemetry = getTelemetry();
    if (!telemetry) return;
    telemetry->updateAndMarkSubmittableTelemetryBooleanData("forwarded", kCounted, kOperationEvent);
    if (attachment) {
        telemetry->updateAndMarkSubmittableTelemetryBooleanData("forwarded_with_recording", kCounted, kOperationEvent);
    }
}

// ---- the source's answers (services dispatcher) ----

bool VoicemailAdapter::settleOutgoing(const zyn::VoicemailComposePtr& component, bool sent,
                                      VoicemailErrorEnum::VoicemailError error) {
    const ComposeList added = std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>();
    const ComposeList removed = std::make_shared<std::vector<std::shared_ptr<VoicemailCompose>>>();
    const auto service = voicemailService(m_unifiedFactory);
    if (!service) return false;

    zyn::ScopedLock lock(&m_outgoingMutex);
    const auto entry = m_pendingComposes.find(component);
    if (entry == m_pendingComposes.end()) return false;
    const std::shared_ptr<VoicemailCompose> compose = entry->second;
    if (const auto outcome = std::dynamic_pointer_cast<VoicemailComposeBaseImpl>(compose)) {
        outcome->setSent(sent);
        if (!sent) outcome->setSendError(error);
    }
    m_pendingComposes.erase(entry);
    if (service->removeOutgoing(compose)) removed->push_back(compose);
    service->fireOutgoing(added, removed);
    return true;
}

namespace {

VoicemailErrorEnum::VoicemailError sendErrorOf(const zyn::ErrorPtr& error) {
    // The source always names its failure; an empty one still must not read as success.
    return error ? VoicemailAdapter::convertError(error) : VoicemailErrorEnum::UnknownError;
}

}  // namespace

void VoicemailAdapter::voicemailSourceDidSendVoicemail(zyn::VoicemailSourcePtr source,
                                                       const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "Voicemail source did send voicemail");
    if (settleOutgoing(compose, true, VoicemailErrorEnum::NoError)) listSentFolderAfterEarlierSource(source);
}

void VoicemailAdapter::voicemailSourceDidForwardVoicemail(zyn::VoicemailSourcePtr source,
                                                          const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "Voicemail source did forward voicemail");
    if (settleOutgoing(compose, true, VoicemailErrorEnum::NoError)) listSentFolderAfterEarlierSource(source);
}

void VoicemailAdapter::voicemailSourceSendVoicemailDidFail(zyn::VoicemailSourcePtr source, const zyn::ErrorPtr& error,
                                                           const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "Voicemail Source failed to send voicemail");
    if (settleOutgoing(compose, false, sendErrorOf(error))) listSentFolderAfterEarlierSource(source);
}

void VoicemailAdapter::voicemailSourceForwardVoicemailDidFail(zyn::VoicemailSourcePtr source,
                                                              const zyn::ErrorPtr& error,
                                                              const zyn::VoicemailComposePtr& compose) {
    ZYN_LOG_DEBUG(logger, "Voicemail source failed to forward voicemail " << (error ? error->getDescription() : ""));
    if (settleOutgoing(compose, false, sendErrorOf(error))) listSentFolderAfterEarlierSource(source);
}

void VoicemailAdapter::outgoingLeftUnanswered(zyn::VoicemailComposePtr component, OutgoingOutcome outcome) {
    // Not taken up at all: nothing reached the server, as when no one is signed in.
    const bool sent = outcome.answered && outcome.sent;
    const VoicemailErrorEnum::VoicemailError error =
        !outcome.answered ? VoicemailErrorEnum::NotRegistered
                          : (sent ? VoicemailErrorEnum::NoError : sendErrorOf(outcome.error));
    if (!settleOutgoing(component, sent, error)) return;
    if (outcome.answered) listSentFolderAfterEarlierSource(nullptr);
    if (outcome.answered) {
        ZYN_LOG_INFO(logger, "Outgoing message settled from an answer that was not handed on, sent: " << sent);
    } else {
        ZYN_LOG_WARNING(logger, "Outgoing message was not taken up by a voicemail source; it is reported as not sent");
    }
}

void VoicemailAdapter::listSentFolderAfterEarlierSource(const zyn::VoicemailSourcePtr& reporting) {
    const auto current = currentSource();
    if (!current || current == reporting) return;
    // Before the end of its first load the source may have no store to merge into yet.
    if (m_loadedSource.lock() != current) {
        m_sentListingOwed = true;
        return;
    }
    ZYN_LOG_DEBUG(logger, "Sent through an earlier sign-in: listing the sent folder");
    current->fetchSentMessagesOnDemand();
}

// ---- contact search ----

void VoicemailAdapter::resetContactSearch() {
    zyn::VoicemailContactSearchPtr dropped;  // released outside the lock
    zyn::ScopedLock lock(&m_contactSearchMutex);
    m_contactSearchMaxResults = 0;
    dropped = std::move(m_contactSearch);
    m_contactSearchSource.reset();
}

void VoicemailAdapter::search(std::string term, int maxResults) {
    if (term.empty()) {
        ZYN_LOG_DEBUG(logger, "Search not created, search term is empty.");
        return;
    }
    const auto source = currentSource();
    zyn::VoicemailContactSearchPtr replaced;  // released after the lock
    zyn::ScopedLock lock(&m_contactSearchMutex);
    m_currentSearchTerm = term;
    // A search object made on an earlier sign-in's source still holds that sign-in's session: never reused.
    const bool reusable =
        maxResults == m_contactSearchMaxResults && m_contactSearch && m_contactSearchSource.lock() == source;
    if (!reusable) {
        m_contactSearchMaxResults = maxResults;
        replaced = std::move(m_contactSearch);
        m_contactSearchSource = source;
        if (source) {
            m_contactSearch = source->createContactSearch(maxResults);
            if (m_contactSearch && m_contactSearchObserver)
                m_contactSearch->addListener(
                    std::weak_ptr<zyn::VoicemailContactSearchListener>(m_contactSearchObserver));
        }
    }
    if (!m_contactSearch) {
        ZYN_LOG_DEBUG(logger, "Search not created, m_contactSearch is NULL.");
        return;
    }
    m_contactSearch->search(term);
}

void VoicemailAdapter::voicemailContactSearchCompleted(std::string term, zyn::ErrorPtr error,
                                                       std::vector<std::shared_ptr<zyn::VoicemailContact>> contacts) {
    {
        zyn::ScopedLock lock(&m_contactSearchMutex);
        if (!QorCoreUtils::caseInsensitiveStringEquals(term, m_currentSearchTerm)) {
            ZYN_LOG_DEBUG(logger, "Searched String " << term << " is not current. Ignore");
            return;
        }
    }
    ZYN_LOG_DEBUG(logger, "Searched string " << term << " search Completed. Error: "
                                             << (error ? error->getDescription() : std::string("none")));
    const auto service = voicemailService(m_unifiedFactory);
    if (!service) return;
    const VoicemailServiceImpl::ContactList found = std::make_shared<std::vector<std::shared_ptr<VoicemailContact>>>();
    found->reserve(contacts.size());
    for (auto& contact : contacts) {
        found->push_back(std::make_shared<VoicemailContactImpl>(m_unifiedFactory, std::move(contact)));
    }
    service->notifyContactSearchCompleted(found);
}

}  // namespace ZynUnified
