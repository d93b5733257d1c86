#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Voicemail/VoicemailManager.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailObserverFromZyn.h"
#include "logging/Log.h"
#include "services/VoicemailServiceBaseImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailImpl.h"

// The voicemail model: which component voicemails the client sees, and the service's three counts, which always
// equal what the model's voicemails add up to. Every member that changes the model runs on the services dispatcher;
// the getters run on the client's threads under the read lock.
namespace ZynUnified {
namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

using VoicemailList = std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>>;
using MessageType = VoicemailMessageTypeEnum::VoicemailMessageType;

VoicemailList newList() {
    return std::make_shared<std::vector<std::shared_ptr<Voicemail>>>();
}

// Read receipts and non-delivery reports take no part in the unread and deleted counts.
bool isCountedType(MessageType type) {
    return type != VoicemailMessageTypeEnum::RR && type != VoicemailMessageTypeEnum::NDR;
}

// The service's storage class; empty without a service, or with one of another class, whose properties the
// adapter leaves alone.
std::shared_ptr<VoicemailServiceBaseImpl> serviceStorage(const std::shared_ptr<UnifiedFactory>& factory) {
    return factory ? std::dynamic_pointer_cast<VoicemailServiceBaseImpl>(factory->getService<VoicemailService>())
                   : nullptr;
}

std::int64_t delta(std::uint32_t before, std::uint32_t after) {
    return static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
}

// Each sets the service's property to the model's figure and announces it, when the two differ. Telemetry follows
// the total and the deleted count of adds, removals and expunges only, so the change report passes none.
bool publishTotal(VoicemailServiceBaseImpl& service, std::uint32_t total, VoicemailServiceTelemetry* telemetry) {
    if (service.getTotalVoicemailCount() == total) return false;
    if (telemetry) telemetry->setTotalCount(static_cast<std::int32_t>(total));
    service.setTotalVoicemailCount(total);
    service.fireTotalVoicemailCount();
    return true;
}

bool publishDeleted(VoicemailServiceBaseImpl& service, std::uint32_t deleted, VoicemailServiceTelemetry* telemetry) {
    if (service.getDeletedVoicemailCount() == deleted) return false;
    if (telemetry) telemetry->setDeletedCount(static_cast<std::int32_t>(deleted));
    service.setDeletedVoicemailCount(deleted);
    service.fireDeletedVoicemailCount();
    return true;
}

bool publishUnread(VoicemailServiceBaseImpl& service, std::uint32_t unread) {
    if (service.getUnreadVoicemailCount() == unread) return false;
    service.setUnreadVoicemailCount(unread);
    service.fireUnreadVoicemailCount();
    return true;
}

}  // namespace

// Read and Deleted as the model stored them, that is as the component last reported them, not as the component
// holds them at this moment: a change on its way is counted when its report arrives. So an add, every change and the
// removal of one voicemail move the counts by amounts that always cancel out.
VoicemailAdapter::ModelCounts VoicemailAdapter::countsOf(VoicemailImpl& voicemail) {
    const MessageType type = voicemail.getVoicemailMessageType();
    const bool read = voicemail.VoicemailBaseImpl::getRead();
    const bool deleted = voicemail.VoicemailBaseImpl::getDeleted();
    ModelCounts counts;
    counts.total = type == VoicemailMessageTypeEnum::NDR ? 0 : 1;
    if (isCountedType(type)) {
        counts.unread = !read && !deleted ? 1 : 0;
        counts.deleted = deleted ? 1 : 0;
    }
    return counts;
}

std::shared_ptr<VoicemailImpl> VoicemailAdapter::findVoicemail(const zyn::VoicemailPtr& voicemail) const {
    if (!voicemail) return nullptr;
    const auto found = m_voicemailIndex.find(voicemail->getStorageIdentifier());
    return found == m_voicemailIndex.end() ? nullptr : found->second;
}

std::shared_ptr<VoicemailImpl> VoicemailAdapter::lookUpVoicemail(const zyn::VoicemailPtr& voicemail) {
    zyn::ReadLock lock(&m_voicemailsLock);
    return findVoicemail(voicemail);
}

bool VoicemailAdapter::allowedMessageType(const std::string& text, MessageType& type) {
    zyn::ScopedLock lock(&m_messageTypesMutex);
    const auto found = m_messageTypes.find(text);
    if (found == m_messageTypes.end() || !found->second.allowed) return false;
    type = found->second.type;
    return true;
}

// The source starts its notification channel before its first full load of the mailbox, so the channel's start
// may come before the load's additions; those were in the mailbox already and are no news.
bool VoicemailAdapter::isReceivedVoicemail(const zyn::VoicemailPtr& voicemail) const {
    const auto loaded = m_loadedSource.lock();
    return loaded && voicemail->getSource().lock() == loaded;
}

void VoicemailAdapter::purgeDeletedVoicemails() {
    ZYN_LOG_DEBUG(logger, "Purging deleted voicemails");
    const auto source = currentSource();
    if (source) source->expungeDeletedVoicemails();
}

void VoicemailAdapter::fetchDeletedVoicemailsOnDemand() {
    ZYN_LOG_DEBUG(logger, "Fetching deleted voicemails on demand");
    const auto source = currentSource();
    if (source) source->fetchDeletedMessagesOnDemand();
}

unsigned int VoicemailAdapter::getUnreadVoicemailCount() {
    zyn::ReadLock lock(&m_voicemailsLock);
    unsigned int count = 0;
    for (const auto& voicemail : m_voicemails) {
        if (!voicemail->getRead() && !voicemail->getDeleted()) ++count;
    }
    return count;
}

unsigned int VoicemailAdapter::getTotalVoicemailCount() {
    zyn::ReadLock lock(&m_voicemailsLock);
    unsigned int count = 0;
    for (const auto& voicemail : m_voicemails) {
        if (voicemail->getVoicemailMessageType() != VoicemailMessageTypeEnum::NDR) ++count;
    }
    return count;
}

unsigned int VoicemailAdapter::getDeletedVoicemailCount() {
    zyn::ReadLock lock(&m_voicemailsLock);
    unsigned int count = 0;
    for (const auto& voicemail : m_voicemails) {
        if (voicemail->getDeleted()) ++count;
    }
    return count;
}

VoicemailCapabilityEnum::VoicemailCapability VoicemailAdapter::getCapability() {
    return VoicemailCapabilityEnum::Undefined;
}

std::shared_ptr<std::vector<std::shared_ptr<Voicemail>>> VoicemailAdapter::getVoicemails() {
    auto voicemails = newList();
    zyn::ReadLock lock(&m_voicemailsLock);
    voicemails->assign(m_voicemails.begin(), m_voicemails.end());
    return voicemails;
}

void VoicemailAdapter::allowVoicemailMessageType(MessageType type, bool allowed) {
    ZYN_LOG_DEBUG(logger, "Set msgType[" << type << "] = " << allowed);
    std::string text;
    for (const auto& name : VoicemailMessageTypeEnum::kNames) {
        if (name.type == type) text = name.text;
    }
    // A type without a name governs the component voicemails whose type text is empty.
    const auto entryType = text.empty() ? static_cast<MessageType>(0) : type;
    zyn::ScopedLock lock(&m_messageTypesMutex);
    m_messageTypes.try_emplace(text, MessageTypeEntry{entryType, allowed}).first->second.allowed = allowed;
}

void VoicemailAdapter::voicemailManagerDidAddVoicemails(std::shared_ptr<zyn::VoicemailManager> /*manager*/,
                                                        zyn::VoicemailSet voicemails) {
    ZYN_LOG_DEBUG(logger, "Voicemail manager did add voicemails - size: " << voicemails.size());
    const auto telemetry = getTelemetry();
    auto added = newList();
    ModelCounts before;
    ModelCounts after;
    {
        zyn::WriteLock lock(&m_voicemailsLock);
        before = m_modelCounts;
        for (const auto& component : voicemails) {
            if (!component) continue;
            MessageType type{};
            if (!allowedMessageType(component->getMessageType(), type)) continue;
            if (findVoicemail(component)) continue;  // already in the model
            // Observed before the model voicemail takes the component's state, so that every change after that
            // state reaches the model as a report of its own.
            component->addObserver(m_voicemailObserver);
            const auto voicemail = std::make_shared<VoicemailImpl>(m_unifiedFactory, component);
            voicemail->setVoicemailMessageType(type);
            m_voicemails.insert(voicemail);
            m_voicemailIndex.emplace(component->getStorageIdentifier(), voicemail);
            const ModelCounts counts = countsOf(*voicemail);
            m_modelCounts.add(counts);
            if (isCountedType(type)) {
                if (telemetry) {
                    if (voicemail->getSecure()) telemetry->setSecureCount(telemetry->getSecureCount() + 1);
                    if (counts.unread && isReceivedVoicemail(component)) {
                        telemetry->setReceivedCount(telemetry->getReceivedCount() + 1);
                    }
                }
                if (!counts.unread) voicemail->setExcludedFromUnreadCount(true);
            }
            added->push_back(voicemail);
        }
        after = m_modelCounts;
    }
    ZYN_LOG_DEBUG(logger, "Delta unread = " << delta(before.unread, after.unread)
                                            << " , Delta deleted = " << delta(before.deleted, after.deleted));

    const auto service = serviceStorage(m_unifiedFactory);
    if (!service) return;
    if (!added->empty()) service->fireVoicemails(added, newList());
    publishTotal(*service, after.total, telemetry.get());
    publishDeleted(*service, after.deleted, telemetry.get());
    publishUnread(*service, after.unread);
}

void VoicemailAdapter::voicemailManagerDidRemoveVoicemails(std::shared_ptr<zyn::VoicemailManager> /*manager*/,
                                                           zyn::VoicemailSet voicemails) {
    ZYN_LOG_DEBUG(logger, "Voicemail manager did remove voicemails - size: " << voicemails.size());
    const auto telemetry = getTelemetry();
    auto removed = newList();
    ModelCounts before;
    ModelCounts after;
    {
        zyn::WriteLock lock(&m_voicemailsLock);
        before = m_modelCounts;
        // Whatever its type: the filter decides what enters the model, not what may leave it.
        for (const auto& component : voicemails) {
            const auto voicemail = findVoicemail(component);
            if (!voicemail) continue;
            m_modelCounts.subtract(countsOf(*voicemail));
            if (const auto held = voicemail->getZynVoicemail()) held->removeObserver(m_voicemailObserver);
            m_voicemailIndex.erase(component->getStorageIdentifier());
            m_voicemails.erase(voicemail);
            removed->push_back(voicemail);
            if (telemetry && voicemail->getSecure()) telemetry->setSecureCount(telemetry->getSecureCount() - 1);
        }
        after = m_modelCounts;
    }
    ZYN_LOG_DEBUG(logger, "Ready to notify voicemail purged");

    const auto service = serviceStorage(m_unifiedFactory);
    if (!service) return;
    publishTotal(*service, after.total, telemetry.get());
    if (!removed->empty()) service->fireVoicemails(newList(), removed);
    ZYN_LOG_DEBUG(logger, "delta deleted = " << delta(before.deleted, after.deleted));
    ZYN_LOG_DEBUG(logger, "delta unread = " << delta(before.unread, after.unread));
    if (publishDeleted(*service, after.deleted, telemetry.get())) {
        ZYN_LOG_DEBUG(logger, "Deleted count after removing is " << after.deleted);
    }
    if (publishUnread(*service, after.unread)) ZYN_LOG_DEBUG(logger, "Unread count after removing is " << after.unread);
}

void VoicemailAdapter::voicemailManagerUnreadVoicemailCountDidChange(
    std::shared_ptr<zyn::VoicemailManager> /*manager*/) {}

void VoicemailAdapter::voicemailManagerVoicemailSourceFailureCase(std::shared_ptr<zyn::VoicemailManager> /*manager*/,
                                                                  zyn::VoicemailSourcePtr /*source*/,
                                                                  const zyn::ErrorPtr& /*error*/) {}

void VoicemailAdapter::voicemailDidChange(zyn::VoicemailPtr voicemail) {
    ZYN_LOG_DEBUG(logger, "Voicemail did " << (voicemail ? voicemail->getUniqueIdentifier() : "") << " change");
    const auto held = lookUpVoicemail(voicemail);
    if (!held) return;
    // Every type follows its changes, so that its Read and Deleted stay true; the counting rules decide what the
    // change does to the counts. Only this dispatcher changes the model, so the entry stays while it is updated,
    // and its observers are told with no lock held.
    const ModelCounts before = countsOf(*held);
    int deltaUnread = 0;
    int deltaDeleted = 0;
    held->updateProperties(voicemail, &deltaUnread, &deltaDeleted);
    const ModelCounts now = countsOf(*held);
    ZYN_LOG_DEBUG(logger, "DeltaUnread : " << delta(before.unread, now.unread));
    ModelCounts after;
    {
        zyn::WriteLock lock(&m_voicemailsLock);
        m_modelCounts.subtract(before);
        m_modelCounts.add(now);
        after = m_modelCounts;
    }
    if (before.unread == now.unread && before.deleted == now.deleted) return;
    const auto service = serviceStorage(m_unifiedFactory);
    if (!service) return;
    publishDeleted(*service, after.deleted, nullptr);
    publishUnread(*service, after.unread);
}

void VoicemailAdapter::voicemailSourceDidExpungeDeletedVoicemails(zyn::VoicemailSourcePtr source) {
    ZYN_LOG_DEBUG(logger, "Voicemail source did expunge deleted voicemails");
    {
        zyn::ScopedLock lock(&m_sourceMutex);
        if (!source || source != m_pZynVoicemailSource) return;
    }
    const auto telemetry = getTelemetry();
    // The server has emptied its deleted folder, and the component has let go of what it found gone. One deleted
    // after the server took the expunge in is still in that folder and still held: it stays.
    const zyn::VoicemailSet held = zyn::VoicemailManager::getInstance()->getVoicemails();
    auto removed = newList();
    ModelCounts after;
    {
        zyn::WriteLock lock(&m_voicemailsLock);
        for (auto next = m_voicemails.begin(); next != m_voicemails.end();) {
            const auto voicemail = *next;
            const auto component = voicemail->getZynVoicemail();
            if (!voicemail->getDeleted() || (component && held.count(component) > 0)) {
                ++next;
                continue;
            }
            m_modelCounts.subtract(countsOf(*voicemail));
            if (component) {
                component->removeObserver(m_voicemailObserver);
                m_voicemailIndex.erase(component->getStorageIdentifier());
            }
            next = m_voicemails.erase(next);
            removed->push_back(voicemail);
            if (telemetry && voicemail->getSecure()) telemetry->setSecureCount(telemetry->getSecureCount() - 1);
        }
        after = m_modelCounts;
    }

    const auto service = serviceStorage(m_unifiedFactory);
    if (!service) return;
    publishTotal(*service, after.total, telemetry.get());
    if (!removed->empty()) service->fireVoicemails(newList(), removed);
    publishDeleted(*service, after.deleted, telemetry.get());
    publishUnread(*service, after.unread);
}

void VoicemailAdapter::voicemailSourceDidFinishFetchingVoicemails(zyn::VoicemailSourcePtr source) {
    ZYN_LOG_DEBUG(logger, "Voicemail source finished fetching voicemails");
    // The first load's additions were reported before this, from the same worker, so they have all run.
    m_loadedSource = source;
    if (std::exchange(m_sentListingOwed, false)) listSentFolderAfterEarlierSource(nullptr);
    if (!m_useReconnection) return;
    m_phaseVoicemailsFetched = true;
    checkConnectionPhase();
}

void VoicemailAdapter::voicemailSourceDidStartNotification(zyn::VoicemailSourcePtr /*source*/) {
    ZYN_LOG_DEBUG(logger, "Voicemail source did start notification mechanism");
    if (m_useReconnection) {
        m_phaseNotificationStarted = true;
        checkConnectionPhase();
    }
    if (const auto telemetry = getTelemetry()) {
        telemetry->startReceivedCounting();
        telemetry->setReceivedCount(0);
    }
}

void VoicemailAdapter::setUserInfo(const std::shared_ptr<zyn::VoicemailContact>& user) {
    const auto service = serviceStorage(m_unifiedFactory);
    if (!service) return;
    service->setUserInfo(std::make_shared<VoicemailContactImpl>(m_unifiedFactory, user));
    service->fireUserInfo();
}

}  // namespace ZynUnified
