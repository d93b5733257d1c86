/*
 * Builds the multipart request that sends a new voice message or forwards an existing one. Both
 * entry points differ in their path and in the check of their audio, and pass these to
 * sendOrForwardMessage, which gives them to run. There the check comes before the parts are put
 * together, so a missing file or an empty buffer ends the call before a request exists. The parts
 * are the message as JSON, the recipients as JSON and then the audio, if there is some.
 */
#include <string_view>

#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTIds.h"
#include "VMREST/VMRESTSession.h"
#include "VoicemailUtils/ComponentLog.h"

// Sending new voice messages and forwarding existing ones, as one multipart request each.
namespace zyn {
namespace {

const http::HeaderList kJsonPart{{"Content-Type", "application/json"}};
const http::HeaderList kWavPart{{"Content-Type", "audio/wav"}};
// The message and the recipients both go under this name, so the name does not tell the two parts
// apart.
constexpr const char* kTextPartName = "name";
constexpr const char* kAudioPartName = "name.wav";

// Appends `text` as the inside of a JSON string. The subject arrives with its backslashes doubled already, so they
// are kept as they are; an address has its backslashes escaped here.
void appendJsonText(std::string& out, std::string_view text, bool escapeBackslashes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += escapeBackslashes ? "\\\\" : "\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[static_cast<unsigned char>(c) >> 4];
                    out += kHex[static_cast<unsigned char>(c) & 0x0F];
                } else {
                    out += c;
                }
        }
    }
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

// All values are written as JSON strings, the flags and the arrival time included. The subject is
// the one text from outside; the others are fixed words that need no escaping.
std::string messageText(const std::string& subject, bool priority, bool exclusive, bool secure, bool readReceipt) {
    std::string text = "{\"Subject\":\"";
    appendJsonText(text, subject, false);
    text += "\",\"ArrivalTime\":\"0\",\"FromSub\":\"true\",\"Priority\":\"";
    text += priority ? "Urgent" : "Normal";
    text += "\",\"Sensitivity\":\"";
    text += exclusive ? "Private" : "Normal";
    text += "\",\"ReadReceiptRequested\":\"";
    text += flag(readReceipt);
    text += "\",\"Secure\":\"";
    text += flag(secure);
    text += "\"}";
    return text;
}

// One entry per address, in the order To, Cc, Bcc. Three empty lists give {"Recipient":[]}; no
// error is raised for that here.
std::string recipientsText(const std::vector<std::string>& to, const std::vector<std::string>& cc,
                           const std::vector<std::string>& bcc) {
    std::string text = "{\"Recipient\":[";
    // Shared by the three lists, so that the comma is right across their borders: with no To and
    // two Cc addresses, the first Cc entry gets none and the second does.
    bool first = true;
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"TO", &to}, {"CC", &cc}, {"BCC", &bcc}};
    for (const auto& [type, addresses] : lists) {
        for (const auto& address : *addresses) {
            if (!first) text += ",";
            first = false;
            text += "{\"Type\":\"";
            text += type;
            text += "\",\"Address\":{\"SmtpAddress\":\"";
            appendJsonText(text, address, true);
            text += "\"}}";
        }
    }
    text += "]}";
    return text;
}

}  // namespace

// Leaves the error alone when the buffer has bytes. The size is looked at first, so a buffer of
// size zero is reported as empty even if its pointer is null too; a missing buffer falls through
// to the second message.
void VMRESTSession::checkAttachmentBuffer(const DataPtr& buffer, ErrorPtr& error) {
    if (buffer && buffer->getSize() == 0) {
        error = makeVMRESTError(VMRESTErrorCode::AudioMissing, "Attachment memmory buffer size is zero");
    } else if (!buffer || !buffer->getBytes()) {
        error = makeVMRESTError(VMRESTErrorCode::AudioMissing, "Attachment memmory buffer pointer is null");
    }
}

void VMRESTSession::sendVoicemail(const std::string& subject, bool priority, bool exclusive, bool secure,
                                  bool readReceipt, const std::string& filePath, const DataPtr& buffer, bool isFile,
                                  std::vector<std::string> to, std::vector<std::string> cc,
                                  std::vector<std::string> bcc, ErrorPtr& error) {
    sendOrForwardMessage(
        "sendVoicemail url ", "/vmrest/messages/", subject, priority, exclusive, secure, readReceipt, filePath, buffer,
        isFile, to, cc, bcc,
        [&](ErrorPtr& checkError) {
            if (isFile) {
                checkIfFileExists(filePath, checkError);
            } else {
                checkAttachmentBuffer(buffer, checkError);
            }
            return !checkError;
        },
        error);
}

void VMRESTSession::forwardVoicemail(std::string messageId, const std::string& subject, bool priority, bool exclusive,
                                     bool secure, bool readReceipt, const std::string& filePath, const DataPtr& buffer,
                                     bool isFile, std::vector<std::string> to, std::vector<std::string> cc,
                                     std::vector<std::string> bcc, ErrorPtr& error) {
    sendOrForwardMessage(
        "forwardVoicemail url ", "/vmrest/messages?messageid=" + escapeVMRESTId(messageId), subject, priority,
        exclusive, secure, readReceipt, filePath, buffer, isFile, to, cc, bcc,
        [&](ErrorPtr& checkError) {
            // Comes first, so a bad id is reported before any fault of the audio.
            if (!checkVMRESTId(messageId, checkError)) return false;
            // A forward may carry no new audio.
            if (isFile && !filePath.empty()) {
                checkIfFileExists(filePath, checkError);
            } else if (buffer) {
                checkAttachmentBuffer(buffer, checkError);
            }
            return !checkError;
        },
        error);
}

// The answer's body is neither parsed nor returned, so the error is all that a caller learns. The
// part builder captures the arguments by reference, which works because run is finished before
// they go.
void VMRESTSession::sendOrForwardMessage(const char* trace, std::string path, const std::string& subject, bool priority,
                                         bool exclusive, bool secure, bool readReceipt, const std::string& filePath,
                                         const DataPtr& buffer, bool isFile, const std::vector<std::string>& to,
                                         const std::vector<std::string>& cc, const std::vector<std::string>& bcc,
                                         std::function<bool(ErrorPtr&)> audioCheck, ErrorPtr& error) {
    run({.stopCheck = true,
         .trace = trace,
         .traceUrl = true,
         .path = std::move(path),
         .check = std::move(audioCheck),
         .longTimeout = true,
         .parts =
             [&](http::MultiformRequest& request) {
                 const std::string message = messageText(subject, priority, exclusive, secure, readReceipt);
                 VM_LOG_DEBUG("messageData: " << ZynLog_scrub(message));
                 const std::string recipients = recipientsText(to, cc, bcc);
                 VM_LOG_DEBUG("recipientData: " << ZynLog_scrub(recipients));
                 request.addPartFromString(kTextPartName, message, kJsonPart);
                 request.addPartFromString(kTextPartName, recipients, kJsonPart);
                 // With neither a file path nor a buffer, the request goes out with its two JSON
                 // parts alone. The check of sendVoicemail rules that out for a new message; for a
                 // forward it is allowed.
                 if (isFile && !filePath.empty()) {
                     request.addPartFromFile(kAudioPartName, filePath, kWavPart);
                 } else if (buffer) {
                     request.addPartFromBuffer(kAudioPartName, buffer->getBytes(), buffer->getSize(), kWavPart);
                 }
             }},
        error);
}

}  // namespace zyn
