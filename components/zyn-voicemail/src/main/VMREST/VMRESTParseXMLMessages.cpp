// The answers that describe messages: folder lists, a single message, its attachments, broadcast messages.

#include <algorithm>
#include <array>

#include "VMREST/VMRESTConversions.h"
#include "VMREST/VMRESTParseXML.h"
#include "VMREST/VMRESTXmlWalk.h"
#include "Voicemail/records/Decimal.h"

namespace zyn {
namespace {

using namespace xmlwalk;

// Fixes the second argument of stringToBool, so that the flag elements of kHeaderFields can name
// one function of the text alone. Read, Dispatch, Secure and FromSub go through here and are
// therefore read alike.
bool messageFlag(const std::string& text) {
    return stringToBool(text, true);
}
// Settles the result type, which lets the tables name it as a converter. Size and Duration both
// end up as signed 32-bit values.
std::int32_t number(const std::string& text) {
    return readDecimal<std::int32_t>(text);
}
// A date element without text still gives the message a date.
VoicemailDatePtr date(const std::string& text) {
    return parseVoicemailDate(text);
}

using M = VMRESTMessage;

// These arrays are template arguments of readNested, so an inner table has to be a constant with
// static storage and must stand before the table that uses it. No entry carries an error text: a
// recipient may lack any of the three.
constexpr std::array<Field<VMRESTRecipient>, 3> kAddressFields{{
    {"DisplayName", &readText<&VMRESTRecipient::setDisplayName>},
    {"SmtpAddress", &readText<&VMRESTRecipient::setSmtpAddress>},
    {"DtmfAccessId", &readText<&VMRESTRecipient::setDtmfAccessId>},
}};

// Both levels fill the same VMRESTRecipient: the name and numbers found inside <Address> land
// beside the Type read outside it.
constexpr std::array<Field<VMRESTRecipient>, 2> kRecipientFields{{
    {"Type", &readText<&VMRESTRecipient::setType>},
    {"Address", &readNested<VMRESTRecipient, kAddressFields>},
}};

// Only a list that begins with a <Recipient> counts; from there on every node is taken for a recipient.
Step readRecipients(M& message, const xmlNode& element) {
    // Reporting the element as not present hands the case to the required text in kMessageFields.
    // A <Recipients> that begins with something else thus fails with the same message as one that
    // is missing altogether.
    if (!isElement(element.children, "Recipient")) return {.present = false};
    VMRESTRecipientList recipients;
    // The nullptr stands where getMessageAttachments passes its text for an entry without
    // children, and the returned result is not looked at. Together with a table that requires
    // nothing, this keeps a sparse recipient from failing the whole message.
    readRun<VMRESTRecipient>(element.children, nullptr, kRecipientFields,
                             [&](VMRESTRecipientPtr recipient) { recipients.push_back(std::move(recipient)); });
    // The list is collected first and handed over whole, so the message is not touched until the
    // run has been read.
    message.setRecipients(std::move(recipients));
    return {};
}

// The sender has no record of its own: the nested texts go straight into the message. DisplayName
// and SmtpAddress are also names inside a recipient's <Address>, which is why each place needs its
// own table with its own setters.
constexpr std::array<Field<M>, 2> kFromFields{{
    {"DisplayName", &readText<&M::setFromDisplayName>},
    {"SmtpAddress", &readText<&M::setFromSmtpAddress>},
}};

// Flattened into the message in the same way as the sender.
constexpr std::array<Field<M>, 2> kCallerIdFields{{
    {"CallerNumber", &readText<&M::setCallerNumber>},
    {"CallerName", &readText<&M::setCallerName>},
}};

// The header as a folder list gives it. The required ones are tested in this order.
constexpr std::array<Field<M>, 16> kHeaderFields{{
    {"Subject", &readText<&M::setSubject>},
    {"Read", &readText<&M::setRead, &messageFlag>, "There is no <Message><Read> element!"},
    {"Dispatch", &readText<&M::setDispatch, &messageFlag>},
    {"Secure", &readText<&M::setSecure, &messageFlag>, "There is no <Message><Secure> element!"},
    {"Priority", &readText<&M::setPriority, &stringToPriority>, "There is no <Message><Priority> element!"},
    {"Sensitivity", &readText<&M::setSensitivity, &stringToSensitivity>, "There is no <Message><Sensitivity> element!"},
    {"URI", &readText<&M::setURI>, "There is no <Message><URI> element!"},
    {"MsgId", &readText<&M::setMsgId>, "There is no <Message><MSGID> element!"},
    {"From", &readNested<M, kFromFields>},
    {"CallerId", &readNested<M, kCallerIdFields>},
    {"ArrivalTime", &readText<&M::setArrivalTime>},
    {"Size", &readText<&M::setSize, &number>},
    {"Duration", &readText<&M::setDuration, &number>},
    {"IMAPUid", &readText<&M::setIMAPUid>},
    {"FromSub", &readText<&M::setFromSub, &messageFlag>},
    {"MsgType", &readText<&M::setMsgType>},
}};

// The header as a single message gives it, which must name its recipients.
constexpr auto kMessageFields = [] {
    // The 16 header entries are copied in their order and Recipients takes the 17th place, so a
    // message that lacks both <Read> and <Recipients> is reported for <Read>. A required entry
    // added to kHeaderFields applies to single messages as well as to folder lists.
    std::array<Field<M>, kHeaderFields.size() + 1> fields{};
    std::copy(kHeaderFields.begin(), kHeaderFields.end(), fields.begin());
    fields.back() = {"Recipients", &readRecipients,
                     "There is no <Message><Recipients> or <Message><Recipients><Recipient> element!"};
    return fields;
}();

// Takes the place of readText because a URI without text must fail the attachment. The two cases
// have separate texts: a missing <URI> is caught by the table's "doesn't exist", while <URI></URI>
// gets here and yields "is empty".
Step readAttachmentURI(VMRESTAttachment& attachment, const xmlNode& element) {
    std::optional<std::string> uri = textOf(element);
    if (!uri || uri->empty()) return {.failure = {"<Attachment><URI> is empty"}};
    attachment.setURI(std::move(*uri));
    return {};
}

// Only the URI is required; the three content entries may be absent. Their names begin with a
// small letter and must stay so, since names are matched exactly.
constexpr std::array<Field<VMRESTAttachment>, 4> kAttachmentFields{{
    {"URI", &readAttachmentURI, "<Attachment><URI> doesn't exist"},
    {"contentType", &readText<&VMRESTAttachment::setContentType>},
    {"contentTransferEncoding", &readText<&VMRESTAttachment::setContentTransferEncoding>},
    {"contentDisposition", &readText<&VMRESTAttachment::setContentDisposition>},
}};

using B = BroadcastMessageImpl;

// All required, tested in this order. The server's own texts, misspelling included.
constexpr std::array<Field<B>, 8> kBroadcastFields{{
    {"ObjectId", &readText<&B::setObjectId>, "There is no <BroadcastMessage><ObjecId> element!"},
    {"StreamFileObjectId", &readText<&B::setStreamFileObjectId>,
     "There is no <BroadcastMessage><StreamFileObjectId> element!"},
    {"VoiceFileURI", &readText<&B::setVoiceFileURI>, "There is no <BroadcastMessage><VoiceFileURI> element!"},
    {"SubscriberObjectId", &readText<&B::setSubscriberObjectId>,
     "There is no <BroadcastMessage><SubscriberObjectId> element!"},
    {"CreationDate", &readTextOrEmpty<&B::setCreationDate, &date>,
     "There is no <BroadcastMessage><CreationDate> element!"},
    {"StartDate", &readTextOrEmpty<&B::setStartDate, &date>, "There is no <BroadcastMessage><StartDate> element!"},
    {"EndDate", &readTextOrEmpty<&B::setEndDate, &date>, "There is no <BroadcastMessage><EndDate> element!"},
    {"StreamFile", &readText<&B::setStreamFile>, "There is no <BroadcastMessage><StreamFile> element!"},
}};

}  // namespace

// readAnswer checks the root and passes it to the lambda, and readList then builds the messages
// from kHeaderFields. The folder is not part of the answer, so it is put on each message just
// before the message joins the caller's vector.
void VMRESTParseXML::getMessageList(const DataPtr& body, VMRESTFolder folder, std::vector<VMRESTMessagePtr>& messages,
                                    ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "Messages", .wrongRoot = "Root element name != <Messages>"};
    static constexpr ListShape kList{.entry = "Message",
                                     .notAnEntry = "Message element name  != <Message>",
                                     .emptyEntry = "<Message> element name has no child elements"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        return readList<M>(root, kList, kHeaderFields, [&](VMRESTMessagePtr message) {
            message->setFolder(folderToString(folder));
            messages.push_back(std::move(message));
        });
    });
}

void VMRESTParseXML::getMessage(const DataPtr& body, VMRESTFolder folder, VMRESTMessagePtr& message,
                                ErrorPtr& error) const {
    // Unlike the shape in getMessageList, this one has no wrongRoot text. Another root element
    // therefore leaves `message` and `error` as the caller passed them.
    static constexpr AnswerShape kAnswer{.root = "Message", .notXml = "Error int XML from VMREST"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) -> Failure {
        // Assigned before the first check, so an empty <Message/> gives the caller both a blank
        // record and an error. A non-null message is no proof of success.
        message = std::make_shared<M>();
        if (!root.children) return {"<Message> has no child elements"};
        // Set ahead of the fields, so that a record whose fields fail to read still carries its
        // folder.
        message->setFolder(folderToString(folder));
        return readFields<M>(root, *message, kMessageFields);
    });
}

void VMRESTParseXML::getMessageAttachments(const DataPtr& body, std::vector<VMRESTAttachmentPtr>& attachments,
                                           ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "Message", .wrongRoot = "Root element name != <Message>"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) -> Failure {
        if (!root.children) return {"Root element name has no child elements"};
        // Attachments may follow other elements of the message and may be spread over several
        // <Attachments>, so the walk covers the root's children to the end. Anything else, and an
        // <Attachments> without children, is passed over without an error.
        for (const xmlNode* list = root.children; list; list = list->next) {
            if (!isElement(list, "Attachments") || !list->children) continue;
            // Tested here because readRun takes the nodes it is given for attachments without
            // looking at their names.
            if (!isElement(list->children, "Attachment")) {
                return {"<Attachments>'s child element isn't <Attachment>",
                        "<Attachments> child element != <Attachment>"};
            }
            const Failure failure = readRun<VMRESTAttachment>(
                list->children, "<Attachment> has no child elements", kAttachmentFields,
                [&](VMRESTAttachmentPtr attachment) { attachments.push_back(std::move(attachment)); });
            // The first failure ends the walk. Attachments appended from earlier elements remain
            // in the caller's vector.
            if (failure) return failure;
        }
        return {};
    });
}

// Works like getMessageList, but with a table in which every field is required: a single entry
// without, say, <EndDate> fails the answer, and the messages after it are not read.
void VMRESTParseXML::getBroadcastMessageList(const DataPtr& body, std::vector<BroadcastMessageImplPtr>& messages,
                                             ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "BroadcastMessages",
                                         .wrongRoot = "Root element name != <BroadcastMessages>"};
    static constexpr ListShape kList{.entry = "BroadcastMessage",
                                     .notAnEntry = "BroadcastMessage element name  != <BroadcastMessage>",
                                     .emptyEntry = "<BroadcastMessage> element name has no child elements"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        return readList<B>(root, kList, kBroadcastFields,
                           [&](BroadcastMessageImplPtr message) { messages.push_back(std::move(message)); });
    });
}

}  // namespace zyn
