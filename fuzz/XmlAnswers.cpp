// Every parser of the server's XML answers on one body, as a server in any state might send it, and what the source
// does next with the messages: a voicemail made from each, and its header record read back.

#include <memory>
#include <string>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "VMREST/VMRESTConversions.h"
#include "VMREST/VMRESTParseXML.h"
#include "support/FuzzSupport.h"

namespace {

using fuzz::require;

const zyn::VMRESTParseXML parser;

// A failure is the one kind of answer failure, with words.
void requireAnswerError(const zyn::ErrorPtr& error) {
    // A null error means that the parser reported no failure, and there is nothing to check.
    if (!error) return;
    require(error->getDomain() == "vmrest.ErrorDomain", "an answer failure is in the session's domain");
    require(error->getCode() == 16, "an answer failure has the XML-answer code");
    require(!error->getDescription().empty(), "an answer failure has a description");
}

// The voicemail that the source makes of a message keeps it whole through its header record.
void requireVoicemailOf(const zyn::VMRESTMessagePtr& message) {
    // The voicemail gets the message through both setters before its header record is taken. The
    // copy further down gets nothing but that record, so an id or subject that matches the message
    // there must have come through the record.
    auto voicemail = std::make_shared<zyn::KuvoVMRESTVoicemail>();
    voicemail->setMessage(message);
    voicemail->setDataFromMessage(message);
    require(voicemail->getDate() != nullptr, "a voicemail has a date, whatever its arrival time");
    const zyn::DataPtr header = voicemail->getHeaderData();
    auto copy = std::make_shared<zyn::KuvoVMRESTVoicemail>();
    copy->setHeaderData(header);
    require(copy->getHeaderData()->view() == header->view(), "a header record reads back as it was written");
    require(copy->getUniqueIdentifier() == message->getMsgId(), "the header record keeps the message id");
    require(copy->getSubject() == message->getSubject(), "the header record keeps the subject");
}

// Runs the four parsers that return messages, attachments or broadcasts on the same body. The
// error is reset before each further call, so that a failure of one parser is not taken for a
// failure of the next.
void messages(const zyn::DataPtr& body, zyn::VMRESTFolder folder) {
    std::vector<zyn::VMRESTMessagePtr> list;
    zyn::ErrorPtr error;
    parser.getMessageList(body, folder, list, error);
    requireAnswerError(error);
    // The list is checked even when an error was reported, so entries gathered before a failure
    // must be whole too.
    for (const auto& message : list) {
        require(message && message->getFolder() == zyn::folderToString(folder), "a listed message has its folder");
        require(message->getRecipients().empty(), "a folder list carries no recipients");
        requireVoicemailOf(message);
    }

    zyn::VMRESTMessagePtr single;
    error.reset();
    parser.getMessage(body, zyn::VMRESTFolder::Inbox, single, error);
    requireAnswerError(error);
    // Unlike the lists, a single message is checked only when it exists and came without an error.
    if (single && !error) {
        require(!single->getRecipients().empty(), "a whole message has recipients");
        for (const auto& recipient : single->getRecipients()) require(recipient != nullptr, "recipients are records");
        requireVoicemailOf(single);
    }

    std::vector<zyn::VMRESTAttachmentPtr> attachments;
    error.reset();
    parser.getMessageAttachments(body, attachments, error);
    requireAnswerError(error);
    for (const auto& attachment : attachments) {
        require(attachment && !attachment->getURI().empty(), "a listed attachment has a URI");
        // The result is dropped: the call is here so that the type detection runs on every
        // attachment the parser yields.
        zyn::attachmentTypeFromContentType(*attachment);
    }

    std::vector<zyn::BroadcastMessageImplPtr> broadcasts;
    error.reset();
    parser.getBroadcastMessageList(body, broadcasts, error);
    requireAnswerError(error);
    // As with the messages, broadcasts are checked whether or not there was an error, and each
    // needs all three dates to be non-null.
    for (const auto& broadcast : broadcasts) {
        require(broadcast && broadcast->getCreationDate() && broadcast->getStartDate() && broadcast->getEndDate(),
                "a broadcast message has its three dates");
    }
}

// Runs the remaining parsers on the same body, again with a fresh error for each. For most of them
// only the error is checked, as a value of any content is acceptable.
void others(const zyn::DataPtr& body) {
    std::vector<zyn::VoicemailContactPtr> contacts;
    zyn::ErrorPtr error;
    parser.getContacts(body, contacts, error);
    requireAnswerError(error);
    for (const auto& contact : contacts) require(contact != nullptr, "contacts are records");

    zyn::VoicemailContactPtr user;
    error.reset();
    parser.getUserInfo(body, user, error);
    requireAnswerError(error);

    zyn::VoicemailConfigurationPtr configuration;
    error.reset();
    parser.getUserSettings(body, configuration, error);
    requireAnswerError(error);
    // The settings may be null, for instance after a failure. When they exist, getBool must find
    // the entry, while the value it puts into listed does not matter.
    if (configuration) {
        bool listed = false;
        require(configuration->getBool(zyn::ConfigKey::ListInDirectory, listed), "user settings say ListInDirectory");
    }

    zyn::VoicemailMailboxInfoPtr mailbox;
    error.reset();
    parser.getMailboxInfo(body, mailbox, error);
    requireAnswerError(error);

    zyn::VMRESTVersionPtr version;
    error.reset();
    parser.getVersion(body, version, error);
    requireAnswerError(error);

    bool available = false;
    error.reset();
    parser.getSSLAvailable(body, available, error);
    requireAnswerError(error);

    bool enabled = false;
    error.reset();
    parser.getAlternateGreetingEnabledSetting(body, enabled, error);
    requireAnswerError(error);

    // This parser reports through three strings and has no error to check, so the call only has to
    // return.
    std::string code, detailCode, message;
    parser.getErrorDetails(body, code, detailCode, message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::logEverything();
    return 0;
}

// One body serves both groups of parsers. The folder comes from the size modulo three, so an input
// of 7 bytes is read as folder value 1 and one of 9 bytes as folder value 0, which keeps a given
// input's run repeatable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = std::make_shared<zyn::Data>(data, static_cast<std::uint32_t>(size), false);
    // Each folder in turn, as the input's size picks it.
    messages(body, static_cast<zyn::VMRESTFolder>(size % 3));
    others(body);
    return 0;
}
