#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VMREST/VMRESTAttachment.h"
#include "VMREST/VMRESTMessage.h"
#include "VMREST/VMRESTVersion.h"
#include "VMREST/VoicemailMailboxInfo.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/VoicemailConfiguration.h"
#include "Voicemail/records/VoicemailContact.h"
#include "runtime/Data.h"
#include "runtime/Error.h"

namespace zyn {

// Turns the server's XML answers into records. Keeps nothing between calls, so any number of threads may use one
// object at once; each call runs on its caller's thread.
//
// Every operation takes the answer's body first (an empty pointer reads as an empty body) and gives its results
// through the caller's out-parameters: pointers it assigns, vectors it appends to (never clears), flags it sets.
// A failure replaces `error` with a "vmrest.ErrorDomain" error of code 16 whose description names it, and is
// logged; what was handed over before the failure stays (earlier entries of a list, a record assigned before its
// children were read), so look at the error first. The operations marked "ignores another root" give neither a
// record nor an error for an answer with another root element: look at the record as well.
//
// The answers are read strictly, as the server writes them: names are exact, and where an entry must stand, white
// space between elements is a node that fails like a wrong element.
class VMRESTParseXML {
public:
    // <Messages>: one header per <Message>, Folder set from `folder`. Recipients are not read.
    void getMessageList(const DataPtr& body, VMRESTFolder folder, std::vector<VMRESTMessagePtr>& messages,
                        ErrorPtr& error) const;
    // <Message>: the header with its recipients, which it must have. Ignores another root.
    void getMessage(const DataPtr& body, VMRESTFolder folder, VMRESTMessagePtr& message, ErrorPtr& error) const;
    // <Message>: the descriptors under its <Attachments> elements, in order.
    void getMessageAttachments(const DataPtr& body, std::vector<VMRESTAttachmentPtr>& attachments,
                               ErrorPtr& error) const;
    // <BroadcastMessages>: new messages tied to no source, each with all its fields.
    void getBroadcastMessageList(const DataPtr& body, std::vector<BroadcastMessageImplPtr>& messages,
                                 ErrorPtr& error) const;
    // <Addresses>: one contact per <Address>. Ignores another root.
    void getContacts(const DataPtr& body, std::vector<VoicemailContactPtr>& contacts, ErrorPtr& error) const;
    // <User>: the signed-in user, without an object id. Ignores another root.
    void getUserInfo(const DataPtr& body, VoicemailContactPtr& user, ErrorPtr& error) const;
    // <User>: a User configuration whose ListInDirectory is true only for the text "true". Ignores another root,
    // and an answer without one.
    void getUserSettings(const DataPtr& body, VoicemailConfigurationPtr& configuration, ErrorPtr& error) const;
    // <Mailbox>: sizes, quotas, and the quota flags, each true only for the text "true". Ignores another root.
    void getMailboxInfo(const DataPtr& body, VoicemailMailboxInfoPtr& info, ErrorPtr& error) const;
    // <VersionInformation>: the name and version texts, either of which may be absent.
    void getVersion(const DataPtr& body, VMRESTVersionPtr& version, ErrorPtr& error) const;
    // <SslConnectionCheck>: sets `available` when its first child <Response> says "true"; otherwise leaves it.
    void getSSLAvailable(const DataPtr& body, bool& available, ErrorPtr& error) const;
    // <Greeting>: whether its <TimeExpires>, year-month-day hour:minute:second in local time, lies after now.
    // Another root, and a moment that is absent or not in that form, give false.
    void getAlternateGreetingEnabledSetting(const DataPtr& body, bool& enabled, ErrorPtr& error) const;
    // <ErrorDetails>: the code, DetailCode and message under its first child <errors>; the strings stay as they
    // were for anything else. A body that is not XML is only logged. Ignores another root.
    void getErrorDetails(const DataPtr& body, std::string& code, std::string& detailCode, std::string& message) const;
};

}  // namespace zyn
