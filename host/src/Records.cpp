/*
 * Turns the service's objects into what the host shows: JSON for a program and short texts for a
 * person. The JSON functions share one shape: a null pointer gives JSON null, otherwise a new
 * object is filled getter by getter, with contactJson nested inside voicemailJson. The text
 * functions choose or format single values, and both newestFirst overloads sort through sortedBy.
 * No state is kept here, so a result shows the object as its getters answered during the call.
 */
#include "Records.h"

#include <algorithm>
#include <ctime>

#include "Json.h"
#include "services/VoicemailComposeAttachment.h"

namespace host {

using namespace ZynUnified;

// voicemailJson uses this for the sender and for each recipient, so missing sender information
// comes out as JSON null.
json_t* contactJson(const std::shared_ptr<VoicemailContact>& contact) {
    if (!contact) return json_null();
    json_t* object = json_object();
    put(object, "DisplayName", jsonText(contact->getDisplayName()));
    put(object, "SmtpAddress", jsonText(contact->getSmtpAddress()));
    put(object, "DtmfAccessId", jsonText(contact->getDtmfAccessId()));
    put(object, "ObjectId", jsonText(contact->getObjectId()));
    put(object, "Type", jsonText(contact->getType()));
    return object;
}

json_t* voicemailJson(const std::shared_ptr<Voicemail>& voicemail) {
    if (!voicemail) return json_null();
    json_t* object = json_object();
    put(object, "Read", jsonBool(voicemail->getRead()));
    put(object, "Deleted", jsonBool(voicemail->getDeleted()));
    put(object, "Exclusive", jsonBool(voicemail->getExclusive()));
    put(object, "Secure", jsonBool(voicemail->getSecure()));
    put(object, "Urgent", jsonBool(voicemail->getUrgent()));
    // Dates and durations go out as the service's plain numbers; dateText and durationText do the
    // time zone and the rounding for a person.
    put(object, "Date", jsonNumber(voicemail->getDate()));
    put(object, "LocalDate", jsonNumber(voicemail->getLocalDate()));
    put(object, "Subject", jsonText(voicemail->getSubject()));
    put(object, "Duration", jsonNumber(voicemail->getDuration()));
    put(object, "CallerName", jsonText(voicemail->getCallerName()));
    put(object, "UIDisplayNumber", jsonText(voicemail->getUIDisplayNumber()));
    put(object, "SenderInfo", contactJson(voicemail->getSenderInfo()));
    put(object, "IsFromAddressBrevanSystemID", jsonBool(voicemail->getIsFromAddressBrevanSystemID()));
    put(object, "CallerNumber", jsonText(voicemail->getCallerNumber()));
    put(object, "UniqueIdentifier", jsonText(voicemail->getUniqueIdentifier()));
    put(object, "UniqueStorageIdentifier", jsonText(voicemail->getUniqueStorageIdentifier()));
    put(object, "AttachmentsState", jsonNumber(voicemail->getAttachmentsState()));
    put(object, "AudioAttachmentsCount", jsonNumber(voicemail->getAudioAttachmentsCount()));
    json_t* recipients = json_array();
    // Without a list the array stays empty. A null entry in a list becomes JSON null, so the array
    // keeps the list's length and order.
    if (const auto list = voicemail->getRecipients())
        for (const auto& recipient : *list) append(recipients, contactJson(recipient));
    put(object, "Recipients", recipients);
    put(object, "VoicemailMessageType", jsonNumber(voicemail->getVoicemailMessageType()));
    put(object, "FolderType", jsonNumber(voicemail->getFolderType()));
    return object;
}

json_t* broadcastJson(const std::shared_ptr<BroadcastMessage>& message) {
    if (!message) return json_null();
    json_t* object = json_object();
    put(object, "SubscriberObjectId", jsonText(message->getSubscriberObjectId()));
    put(object, "UniqueIdentifier", jsonText(message->getUniqueIdentifier()));
    put(object, "StartDate", jsonNumber(message->getStartDate()));
    put(object, "EndDate", jsonNumber(message->getEndDate()));
    put(object, "AttachmentsState", jsonNumber(message->getAttachmentsState()));
    return object;
}

json_t* composeJson(const std::shared_ptr<VoicemailCompose>& compose) {
    if (!compose) return json_null();
    // Each of To, Cc and Bcc may be a null list; it is then treated as an empty one, so the three
    // need no separate null case.
    const auto texts = [](const std::shared_ptr<std::vector<std::string>>& list) {
        return jsonTexts(list ? *list : std::vector<std::string>());
    };
    json_t* object = json_object();
    put(object, "Exclusive", jsonBool(compose->getExclusive()));
    put(object, "Secure", jsonBool(compose->getSecure()));
    put(object, "Priority", jsonBool(compose->getPriority()));
    put(object, "ReadReceipt", jsonBool(compose->getReadReceipt()));
    put(object, "Sent", jsonBool(compose->getSent()));
    put(object, "Subject", jsonText(compose->getSubject()));
    json_t* attachment = json_null();
    if (const auto given = compose->getAttachment()) {
        attachment = json_object();
        put(attachment, "FilePath", jsonText(given->getFilePath()));
        put(attachment, "IsFile", jsonBool(given->getIsFile()));
    }
    put(object, "Attachment", attachment);
    put(object, "To", texts(compose->getTo()));
    put(object, "Cc", texts(compose->getCc()));
    put(object, "Bcc", texts(compose->getBcc()));
    const auto forwarded = compose->getForwardVoicemail();
    // A forwarded voicemail is named by its identifier alone, not nested as a whole object.
    put(object, "ForwardVoicemail", forwarded ? jsonText(forwarded->getUniqueIdentifier()) : json_null());
    put(object, "SendError", jsonNumber(compose->getSendError()));
    return object;
}

std::string contactText(const std::shared_ptr<VoicemailContact>& contact) {
    if (!contact) return {};
    const std::string name = contact->getDisplayName();
    const std::string address = contact->getSmtpAddress();
    // With neither name nor address this returns the empty address, so the result is empty just as
    // for a null contact.
    if (name.empty()) return address;
    return address.empty() ? name : name + " <" + address + ">";
}

// The voicemail must not be null, unlike its sender, which is tested before each use.
std::string senderText(const std::shared_ptr<Voicemail>& voicemail) {
    const auto sender = voicemail->getSenderInfo();
    // The order of the list is the order of preference: with no sender name and no caller name but
    // a caller number, the number is returned and the display number is never considered.
    for (const std::string& candidate :
         {sender ? sender->getDisplayName() : std::string(), voicemail->getCallerName(), voicemail->getCallerNumber(),
          voicemail->getUIDisplayNumber(), sender ? sender->getSmtpAddress() : ""})
        if (!candidate.empty()) return candidate;
    return "unknown";
}

// The letters always come in the order N, U, S, P, D: an unread urgent voicemail gives "NU", a
// read one without other flags gives an empty string.
std::string flagsText(const std::shared_ptr<Voicemail>& voicemail) {
    std::string flags;
    if (!voicemail->getRead()) flags += 'N';
    if (voicemail->getUrgent()) flags += 'U';
    if (voicemail->getSecure()) flags += 'S';
    if (voicemail->getExclusive()) flags += 'P';
    // A voicemail deleted in the inbox stays in its folder until the server's deleted folder is read again.
    if (voicemail->getDeleted()) flags += 'D';
    return flags;
}

std::string dateText(long long utcMicroseconds) {
    if (utcMicroseconds == 0) return "-";
    // Whole seconds are enough, since the text stops at minutes: 1714572180000000 becomes
    // 1714572180, shown as "2024-05-01 14:03" where local time is UTC.
    const std::time_t seconds = static_cast<std::time_t>(utcMicroseconds / 1000000);
    std::tm local{};
    // localtime_r fills a caller's buffer instead of the static one of localtime, so calls on
    // several threads don't overwrite each other. It fails for a year that does not fit, which
    // gives "-".
    if (!localtime_r(&seconds, &local)) return "-";
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) ? text : "-";
}

std::string durationText(int milliseconds) {
    // Rounds to the nearest second before splitting into minutes, so 59500 becomes 60 and reads
    // "1:00", never "0:60". Negative durations end as "0:00".
    const int seconds = std::max(0, (milliseconds + 500) / 1000);
    const std::string rest = std::to_string(seconds % 60);
    return std::to_string(seconds / 60) + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

std::string countsText(VoicemailService& service) {
    // Read once, so that the number and the choice between singular and plural agree even if the
    // count changes meanwhile.
    const unsigned int broadcasts = service.getBroadcastMessagesCount();
    return std::to_string(service.getUnreadVoicemailCount()) + " unread of " +
           std::to_string(service.getTotalVoicemailCount()) + " voicemails, " +
           std::to_string(service.getDeletedVoicemailCount()) + " deleted; " + std::to_string(broadcasts) +
           (broadcasts == 1 ? " broadcast message" : " broadcast messages");
}

namespace {

// By the key, greatest first; equal keys keep their order.
template <typename T, typename Key>
std::vector<std::shared_ptr<T>> sortedBy(const std::shared_ptr<std::vector<std::shared_ptr<T>>>& list, Key key) {
    // Each key is read once and kept beside its object. The sort then compares fixed numbers; a
    // date that changed between two comparisons could break the consistent order std::stable_sort
    // requires.
    std::vector<std::pair<long long, std::shared_ptr<T>>> keyed;
    if (list)
        for (const auto& each : *list)
            if (each) keyed.emplace_back(key(*each), each);
    // The strict comparison treats equal keys as equal: keys 5, 9, 5 come out as 9, 5, 5 with the
    // two fives in their given order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::shared_ptr<T>> sorted;
    for (auto& [date, each] : keyed) sorted.push_back(std::move(each));
    return sorted;
}

}  // namespace

// Sorts by Date, not by LocalDate. The result is a new vector; the service's own list keeps its
// order.
std::vector<std::shared_ptr<Voicemail>> newestFirst(VoicemailList list) {
    return sortedBy(list, [](Voicemail& voicemail) { return voicemail.getDate(); });
}

std::vector<std::shared_ptr<BroadcastMessage>> newestFirst(BroadcastMessageList list) {
    return sortedBy(list, [](BroadcastMessage& message) { return message.getStartDate(); });
}

}  // namespace host
