/*
 * Runs one HTTP operation against the voicemail server and builds the mailbox, message, greeting
 * and contact reads on top of it. A read describes its request in an Operation and hands it to
 * run, which checks, sends, judges and parses in that order and reports through the Outcome how
 * far it came. Parsers write into a local of the read by reference; the read then returns that
 * local, or the raw body where it asks for no parsing. Errors come back through the ErrorPtr
 * argument, and the reads that send several requests test it between them, so it has to come in
 * null.
 */
#include <curl/curl.h>

#include <cstring>

#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTIds.h"
#include "VMREST/VMRESTParseXML.h"
#include "VMREST/VMRESTSession.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/StringUtils.h"

// The operation frame, and the mailbox reads that run it.
namespace zyn {
namespace {

constexpr std::int32_t kUnauthorized = 401;

}  // namespace

// Overwrites the caller's error when it refuses and leaves it alone otherwise. The reads that loop
// over several requests call it themselves before the first one; for a single request, run calls
// it when the operation sets stopCheck.
bool VMRESTSession::refusedWhileTerminating(ErrorPtr& error) const {
    if (!terminating_) return false;
    VM_LOG_WARNING("voicemail in terminate");
    error = makeVMRESTError(VMRESTErrorCode::General, "voicemail in terminate error");
    return true;
}

// The stage tells where the operation ended. An early return leaves the stage that the outcome was
// created with, Failed means that handleResponse turned the answer down, ParseFailed that the
// answer was accepted but its body was not, and Succeeded that there was no parse error or nothing
// to parse. The check, prepare and parse callbacks are called before this returns, so they may
// capture the caller's locals by reference.
VMRESTSession::Outcome VMRESTSession::run(const Operation& operation, ErrorPtr& error) {
    Outcome outcome;
    // An operation without stopCheck still goes out while the session is terminating.
    if (operation.stopCheck && refusedWhileTerminating(error)) return outcome;
    // Without traceUrl the text and its detail are logged before the URL is put together; with it,
    // the URL is logged instead of the detail. Both come before the check, so an operation that
    // the check refuses has left its trace too.
    if (operation.trace && !operation.traceUrl) VM_LOG_DEBUG(operation.trace << operation.traceDetail);
    // Host and path are joined with nothing between them, so a path has to bring its own leading
    // slash. An empty host means the session's own.
    std::string url = "https://" + (operation.host.empty() ? getHost() : std::string(operation.host)) + operation.path;
    if (operation.trace && operation.traceUrl) VM_LOG_DEBUG(operation.trace << url);
    if (operation.check) {
        // On an error of its own: the caller's may hold something already.
        ErrorPtr refusal;
        if (!operation.check(refusal)) {
            // A check may also refuse without giving a reason; the caller's error then stays as it
            // was.
            if (refusal) error = std::move(refusal);
            return outcome;
        }
    }
    // Joined after the trace and the check, so the logged URL ends before the suffix.
    url += operation.suffix;

    RequestHandle handle;
    // With parts, the operation's body, method, contentType and cookieMandatory are not passed on;
    // the multipart request takes just the URL, the parts, the timeout and the credentials choice.
    if (operation.parts) {
        handle = createMultipartRequest(url, operation.parts, operation.longTimeout, operation.useCredentials);
    } else {
        // Stays null when no content type is given.
        HeaderListPtr headers;
        if (operation.contentType) {
            headers = std::make_shared<http::HeaderList>(http::HeaderList{{"Content-Type", operation.contentType}});
        }
        handle = createBasicHttpRequest(url, headers, operation.longTimeout, operation.body, operation.method,
                                        operation.useCredentials, operation.cookieMandatory);
    }
    const RequestPtr request = *handle;
    // The last chance to change the request before it is sent. What it changes in the options also
    // counts below, where they are read again to tell how the request was signed in.
    if (operation.prepare) operation.prepare(*request);

    http::Response response;
    outcome.result = operation.uploadPath.empty() ? executeHttpRequest(handle, response)
                                                  : uploadFile(handle, response, operation.uploadPath);
    // Wipes the two copies at hand here, the local text and the one in the request's options. The
    // operation is const, so its path is left for the caller to wipe, as updateConfiguration does.
    // This comes before the answer is judged, so that a failed request is covered as well.
    if (operation.secretUrl) {
        secureClear(url);
        secureClear(request->getOptions().url);
    }
    // Filled in before the answer is judged, so a failed operation carries its status and body
    // too. Reads that return the body directly can thus hand out the server's error text, and
    // their callers must look at the error first.
    outcome.status = response.getStatus();
    outcome.serverAddress = response.getServerAddress();
    outcome.body = std::make_shared<Data>(response.getBody());

    const http::HttpRequestOptions& options = request->getOptions();
    // Counts as sent with credentials when the options hold some and an authentication type is set
    // as well; credentials with type None are not sent as a sign-in. The difference decides below
    // what a 401 means.
    const Sent sent = options.credentials && options.authenticationType != http::AuthenticationType::None
                          ? Sent::Credentials
                          : Sent::CookiesOnly;
    if (!handleResponse(outcome.result, response, error, sent)) {
        if (operation.statusErrors == StatusErrors::Recoded) makeErrorFromResponse(outcome.body, error);
        outcome.stage = Outcome::Stage::Failed;
        // The operation still fails; the next one finds a server session again.
        if (sent == Sent::CookiesOnly && outcome.result == http::HttpClientResult::Success &&
            outcome.status == kUnauthorized) {
            signInAgain();
        }
        return outcome;
    }
    if (operation.parse) {
        // A variable of its own, so that an error which the caller's argument already holds is not
        // taken for a parse failure.
        ErrorPtr parseError;
        operation.parse(outcome.body, parseError);
        if (parseError) {
            error = std::move(parseError);
            // The parse error is put in place first, because makeErrorFromResponse gets it
            // together with the body.
            if (operation.parseErrors == ParseErrors::Recoded) makeErrorFromResponse(outcome.body, error);
            outcome.stage = Outcome::Stage::ParseFailed;
            return outcome;
        }
    }
    outcome.stage = Outcome::Stage::Succeeded;
    return outcome;
}

namespace {

// One folder's request path and log texts, so that the three folder searches can share
// searchFolder.
struct FolderSearch {
    VMRESTFolder folder;
    const char* path;
    const char* trace;
    const char* emptyLog;
    const char* metadataLog;
};
constexpr FolderSearch kFolderSearches[] = {
    {VMRESTFolder::Inbox, "/vmrest/mailbox/folders/inbox/messages", "Search for all inbox voicemails",
     "No messages in inbox folder", "About to print inbox messages metadata"},
    {VMRESTFolder::Deleted, "/vmrest/mailbox/folders/deleted/messages", "Search for all deleted voicemails",
     "No messages in deleted folder", "About to print deleted messages metadata"},
    {VMRESTFolder::Sent, "/vmrest/mailbox/folders/sent/messages", "Search for all sent voicemails",
     "No messages in sent folder", "About to print sent messages metadata"},
};

// A folder without an entry in the table is searched as the inbox, so a new folder needs its own
// row before it can be used.
const FolderSearch& searchOf(VMRESTFolder folder) {
    for (const auto& search : kFolderSearches) {
        if (search.folder == folder) return search;
    }
    return kFolderSearches[0];
}

// A URI that the server gave for some audio, to be fetched from the session's own host: only a path will do, since
// anything else could name another host, which would receive the session's cookies and token.
bool checkServerPath(const std::string& uri, ErrorPtr& error) {
    // The URI is joined straight to the host name: with host "vm", a URI of ".other/a" would
    // lengthen the name to "vm.other". A leading slash ends the host name before the URI begins.
    // An empty URI is refused as well.
    if (uri.starts_with('/')) return true;
    error = makeVMRESTError(VMRESTErrorCode::BadAnswer, "The URI is not a path on the server: " + uri);
    return false;
}

}  // namespace

// The folder is used twice, to choose the path and to tell the parser which folder the messages
// belong to.
std::vector<VMRESTMessagePtr> VMRESTSession::searchFolder(VMRESTFolder folder, ErrorPtr& error) {
    const FolderSearch& search = searchOf(folder);
    std::vector<VMRESTMessagePtr> messages;
    const Outcome outcome =
        run({.stopCheck = true,
             .trace = search.trace,
             .path = search.path,
             .longTimeout = true,
             .parse = [&](const DataPtr& body,
                          ErrorPtr& parseError) { parser_->getMessageList(body, folder, messages, parseError); }},
            error);
    // After a parse error the list is returned with whatever the parser had put into it, so the
    // error decides whether it can be used.
    if (outcome.stage == Outcome::Stage::Refused || outcome.stage == Outcome::Stage::ParseFailed) return messages;
    if (messages.empty()) {
        VM_LOG_INFO(search.emptyLog);
    } else {
        VM_LOG_DEBUG(search.metadataLog);
        for (const auto& message : messages) message->secureLogging();
    }
    return messages;
}

std::vector<VMRESTMessagePtr> VMRESTSession::searchForInboxVoiceMessages(ErrorPtr& error) {
    return searchFolder(VMRESTFolder::Inbox, error);
}

std::vector<VMRESTMessagePtr> VMRESTSession::searchForDeletedVoiceMessages(ErrorPtr& error) {
    return searchFolder(VMRESTFolder::Deleted, error);
}

std::vector<VMRESTMessagePtr> VMRESTSession::searchForSentVoiceMessages(ErrorPtr& error) {
    return searchFolder(VMRESTFolder::Sent, error);
}

std::vector<VMRESTMessagePtr> VMRESTSession::searchForAllVoiceMessages(ErrorPtr& error, bool includeInbox,
                                                                       bool includeSent, bool includeDeleted) {
    std::vector<VMRESTMessagePtr> all;
    // Asked here as well as in run, so that a call with all three folders switched off is refused
    // too.
    if (refusedWhileTerminating(error)) return all;
    VM_LOG_DEBUG("Search for all voicemails");
    // Always inbox, deleted, sent; a folder that fails ends the search.
    const std::pair<bool, VMRESTFolder> folders[] = {
        {includeInbox, VMRESTFolder::Inbox},
        {includeDeleted, VMRESTFolder::Deleted},
        {includeSent, VMRESTFolder::Sent},
    };
    for (const auto& [included, folder] : folders) {
        // Tests the caller's own error, so one that is set on entry skips all the folders. When
        // the inbox gives 3 messages and the deleted folder then fails, the sent folder is not
        // asked and those 3 are returned together with the error.
        if (!included || error) continue;
        auto messages = searchFolder(folder, error);
        if (!error) all.insert(all.end(), messages.begin(), messages.end());
    }
    if (all.empty()) {
        VM_LOG_INFO("No messages in inbox, deleted and sent folder");
        return all;
    }
    VM_LOG_DEBUG("About to print messages metadata");
    for (const auto& message : all) message->secureLogging();
    return all;
}

std::vector<BroadcastMessageImplPtr> VMRESTSession::searchForAllBroadcastMessages(ErrorPtr& error) {
    std::vector<BroadcastMessageImplPtr> messages;
    const Outcome outcome =
        run({.stopCheck = true,
             .trace = "Search for all voicemails",
             .path = "/vmrest/mailbox/broadcastmessages/",
             .longTimeout = true,
             .parse = [&](const DataPtr& body,
                          ErrorPtr& parseError) { parser_->getBroadcastMessageList(body, messages, parseError); }},
            error);
    if (outcome.stage == Outcome::Stage::Refused || outcome.stage == Outcome::Stage::ParseFailed) return messages;
    if (messages.empty()) VM_LOG_INFO("No broadcast messages");
    return messages;
}

// Gives null on an error, and also when the answer holds no message. The message is parsed as an
// inbox one whichever folder it lies in, so its folder says nothing about where it was found. The
// path is built before checkVMRESTId has judged the id, but run sends nothing when that check
// fails.
VMRESTMessagePtr VMRESTSession::getMessage(const std::string& messageId, ErrorPtr& error) {
    VMRESTMessagePtr message;
    run({.stopCheck = true,
         .trace = "message URL ",
         .traceUrl = true,
         .path = "/vmrest/messages/" + escapeVMRESTId(messageId),
         .check = [&](ErrorPtr& checkError) { return checkVMRESTId(messageId, checkError); },
         .parse = [&](const DataPtr& body,
                      ErrorPtr& parseError) { parser_->getMessage(body, VMRESTFolder::Inbox, message, parseError); }},
        error);
    return message;
}

// Sends one request after another, one per message, and changes the messages in place. A failure
// ends the loop: the messages before it have their new recipients, the rest keep what they had.
// Null entries are passed over.
void VMRESTSession::getRecipientsForMsgList(std::vector<VMRESTMessagePtr>& messages, ErrorPtr& error) {
    if (refusedWhileTerminating(error)) return;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i]) continue;
        const VMRESTMessagePtr fetched = getMessage(messages[i]->getMsgId(), error);
        if (error) break;
        // An answer with another root gives neither a message nor an error: that message keeps its recipients.
        if (fetched) messages[i]->setRecipients(fetched->getRecipients());
    }
}

// Asks for the same resource as getMessage, but reads the attachments out of the answer instead of
// the message.
std::vector<VMRESTAttachmentPtr> VMRESTSession::fetchAttachmentsForMessage(const std::string& messageId,
                                                                           ErrorPtr& error) {
    std::vector<VMRESTAttachmentPtr> attachments;
    run({.stopCheck = true,
         .trace = "Fetch attachments for message with ID ",
         .traceDetail = messageId,
         .path = "/vmrest/messages/" + escapeVMRESTId(messageId),
         .check = [&](ErrorPtr& checkError) { return checkVMRESTId(messageId, checkError); },
         .longTimeout = true,
         .parse = [&](const DataPtr& body,
                      ErrorPtr& parseError) { parser_->getMessageAttachments(body, attachments, parseError); }},
        error);
    return attachments;
}

// The URI comes from the server, so it goes through checkServerPath and is not escaped, unlike the
// message ids.
DataPtr VMRESTSession::getAttachmentData(const std::string& uri, ErrorPtr& error) {
    return run({.stopCheck = true,
                .trace = "Fectch attachment date for urlstring ",
                .traceDetail = uri,
                .path = uri,
                .check = [&](ErrorPtr& checkError) { return checkServerPath(uri, checkError); },
                .longTimeout = true},
               error)
        .body;
}

VoicemailContactPtr VMRESTSession::getUserInfo(ErrorPtr& error) {
    VoicemailContactPtr user;
    run({.stopCheck = true,
         .trace = "get contact info of current user",
         .path = "/vmrest/user",
         .longTimeout = true,
         .parse = [&](const DataPtr& body, ErrorPtr& parseError) { parser_->getUserInfo(body, user, parseError); },
         .parseErrors = ParseErrors::Recoded},
        error);
    return user;
}

VoicemailMailboxInfoPtr VMRESTSession::getMailboxInfo(ErrorPtr& error) {
    VoicemailMailboxInfoPtr info;
    run({.trace = "Getting mailbox info",
         .path = "/vmrest/mailbox",
         .parse = [&](const DataPtr& body, ErrorPtr& parseError) { parser_->getMailboxInfo(body, info, parseError); },
         .parseErrors = ParseErrors::Recoded},
        error);
    return info;
}

bool VMRESTSession::getIsAlternateGreetingEnabled(ErrorPtr& error) {
    bool enabled = false;
    const Outcome outcome = run(
        {.trace = "get is alternate greeting enabled URL ",
         .traceUrl = true,
         .path = "/vmrest/user/greetings/Alternate",
         .parse = [&](const DataPtr& body,
                      ErrorPtr& parseError) { parser_->getAlternateGreetingEnabledSetting(body, enabled, parseError); },
         .parseErrors = ParseErrors::Recoded},
        error);
    // False stands for a switched-off greeting and for a failed read alike; the error tells them
    // apart. The stage is tested so that a value set by a parser that then failed is not reported.
    return outcome.succeeded() && enabled;
}

// The audio is handed out as it came, with no parsing. This and the two reads after it set no
// stopCheck, so they also run while the session is terminating.
DataPtr VMRESTSession::getStandardGreeting(ErrorPtr& error) {
    return run({.trace = "get standard greeting URL ",
                .traceUrl = true,
                .path = "/vmrest/user/greetings/Standard/greetingstreamfiles/1033",
                .longTimeout = true},
               error)
        .body;
}

DataPtr VMRESTSession::getAlternateGreeting(ErrorPtr& error) {
    return run({.trace = "get alternate greeting URL ",
                .traceUrl = true,
                .path = "/vmrest/user/greetings/Alternate/greetingstreamfiles/1033",
                .longTimeout = true},
               error)
        .body;
}

DataPtr VMRESTSession::getRecordedName(ErrorPtr& error) {
    return run({.trace = "get recordedname URL ",
                .traceUrl = true,
                .path = "/vmrest/user/voicename",
                .longTimeout = true},
               error)
        .body;
}

// Percent-encodes the value, so "a b&c" becomes "a%20b%26c" and cannot start another query
// parameter. On failure `escaped` keeps its old content. An empty value gives an empty text: curl
// measures the text itself when the length is 0, and finds the terminator at once.
bool VMRESTSession::escapeQueryValue(const std::string& value, std::string& escaped) const {
    char* text = curl_easy_escape(escapingHandle_, value.data(), static_cast<int>(value.size()));
    if (!text) return false;
    escaped = text;
    // The value may be a PIN or a password.
    secureZero(text, std::strlen(text));
    curl_free(text);
    return true;
}

std::vector<VoicemailContactPtr> VMRESTSession::searchContactByName(const std::string& name, ErrorPtr& error) {
    std::vector<VoicemailContactPtr> contacts;
    std::string escaped;
    // The path needs the escaped name before run starts, so a failure is only remembered here and
    // turned into an error by the check, before anything is sent.
    const bool escapedWell = escapeQueryValue(name, escaped);
    run({.stopCheck = true,
         .trace = "search contact URL ",
         .traceUrl = true,
         .path = "/vmrest/mailbox/addresses?name=" + escaped,
         .check =
             [&](ErrorPtr& checkError) {
                 // The search runs on its own thread, also while the session's sign-in is failing or over. Sent
                 // without a session cookie it would be refused with 401, and that marks the user's password as
                 // wrong, which keeps every later sign-in from the server.
                 if (!isConnected()) {
                     checkError = searchNotSentError();
                     return false;
                 }
                 if (escapedWell) return true;
                 checkError = makeVMRESTError(VMRESTErrorCode::General, "The name cannot be escaped for a query");
                 return false;
             },
         .parse = [&](const DataPtr& body, ErrorPtr& parseError) { parser_->getContacts(body, contacts, parseError); }},
        error);
    return contacts;
}

}  // namespace zyn
