#include <fstream>

#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTIds.h"
#include "VMREST/VMRESTSession.h"
#include "VoicemailUtils/ComponentLog.h"

// The operations that change the mailbox, and the uploads of greetings and the recorded name.
namespace zyn {
namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kWav = "audio/wav";
// An expiry in the past switches the alternate greeting off.
constexpr const char* kGreetingOffDate = "1972-01-01 00:00:00.0";

std::string expiryBody(const std::string& date) {
    return "{\"TimeExpires\":\"" + date + "\"}";
}

}  // namespace

void VMRESTSession::deleteVoicemail(const std::string& messageId, bool deleted, ErrorPtr& error) {
    run({.stopCheck = true,
         .trace = "DELETE URL ",
         .traceUrl = true,
         .path = "/vmrest/messages/" + escapeVMRESTId(messageId),
         .suffix = deleted ? "" : "?method=undelete",
         .check = [&](ErrorPtr& checkError) { return checkVMRESTId(messageId, checkError); },
         .method = deleted ? http::Method::Delete : http::Method::Post,
         .contentType = deleted ? nullptr : kJson},
        error);
}

void VMRESTSession::readVoicemail(const std::string& messageId, bool read, ErrorPtr& error) {
    run({.stopCheck = true,
         .trace = "read URL ",
         .traceUrl = true,
         .path = "/vmrest/messages/" + escapeVMRESTId(messageId),
         .check = [&](ErrorPtr& checkError) { return checkVMRESTId(messageId, checkError); },
         .method = http::Method::Put,
         .contentType = kJson,
         .body = read ? "{\"Read\":\"true\"}" : "{\"Read\":\"false\"}"},
        error);
}

void VMRESTSession::urgentVoicemail(const std::string& messageId, bool urgent, ErrorPtr& error) {
    run({.trace = "urgent URL ",
         .traceUrl = true,
         .path = "/vmrest/messages/" + escapeVMRESTId(messageId),
         .check = [&](ErrorPtr& checkError) { return checkVMRESTId(messageId, checkError); },
         .method = http::Method::Put,
         .contentType = kJson,
         .body = urgent ? "{\"Priority\":\"Urgent\"}" : "{\"Priority\":\"Normal\"}"},
        error);
}

void VMRESTSession::expungeMessages(ErrorPtr& error) {
    run({.stopCheck = true,
         .trace = "Expunging messages",
         .path = "/vmrest/mailbox/folders/deleted/messages?method=empty",
         .method = http::Method::Post,
         .contentType = kJson,
         .longTimeout = true},
        error);
}

void VMRESTSession::markBroadcastMessageAsHeard(const std::string& objectId, ErrorPtr& error) {
    run({.trace = "heard URL ",
         .traceUrl = true,
         .path = "/vmrest/mailbox/broadcastmessages/" + escapeVMRESTId(objectId),
         .suffix = "?read",
         .check = [&](ErrorPtr& checkError) { return checkVMRESTId(objectId, checkError); },
         .method = http::Method::Post,
         .contentType = kJson},
        error);
}

void VMRESTSession::enableAlternateGreeting(VoicemailDatePtr expires, ErrorPtr& error) {
    if (!expires) {
        error = makeVMRESTError(VMRESTErrorCode::General, "No date until which the alternate greeting plays");
        return;
    }
    const std::string date = formatVoicemailDate(expires);
    VM_LOG_DEBUG("Enable alternate greeting until " << date);
    run({.trace = "enable alternate greeting URL ",
         .traceUrl = true,
         .path = "/vmrest/user/greetings/Alternate",
         .method = http::Method::Put,
         .contentType = kJson,
         .body = expiryBody(date)},
        error);
}

void VMRESTSession::disableAlternateGreeting(ErrorPtr& error) {
    VM_LOG_DEBUG("Disable alternate greeting by setting the date to  " << kGreetingOffDate);
    run({.trace = "disable alternate greeting URL ",
         .traceUrl = true,
         .path = "/vmrest/user/greetings/Alternate",
         .method = http::Method::Put,
         .contentType = kJson,
         .body = expiryBody(kGreetingOffDate)},
        error);
}

void VMRESTSession::uploadAudio(const char* announcement, const char* path, const std::string& file, ErrorPtr& error) {
    run({.trace = announcement,
         .traceDetail = file,
         .path = path,
         .check =
             [&](ErrorPtr& checkError) {
                 checkIfFileExists(file, checkError);
                 return !checkError;
             },
         .method = http::Method::Put,
         .contentType = kWav,
         .longTimeout = true,
         .uploadPath = file},
        error);
}

void VMRESTSession::setAlternateGreeting(const std::string& path, ErrorPtr& error) {
    uploadAudio("Set alternate greeting for filepath ", "/vmrest/user/greetings/Alternate/greetingstreamfiles/1033",
                path, error);
}

void VMRESTSession::setStandardGreeting(const std::string& path, ErrorPtr& error) {
    uploadAudio("Set standard greeting for filepath ", "/vmrest/user/greetings/Standard/greetingstreamfiles/1033", path,
                error);
}

void VMRESTSession::setRecordedName(const std::string& path, ErrorPtr& error) {
    uploadAudio("Set recordedname for filepath ", "/vmrest/user/voicename", path, error);
}

void VMRESTSession::checkIfFileExists(const std::string& path, ErrorPtr& error) {
    if (path.empty()) {
        error = makeVMRESTError(VMRESTErrorCode::AudioMissing, "File not specified");
        return;
    }
    if (!std::ifstream(path, std::ios::binary).is_open()) {
        VM_LOG_ERROR("The file doesn't exist " << path);
        error = makeVMRESTError(VMRESTErrorCode::AudioMissing, "The file doesn't exist at " + path);
    }
}

}  // namespace zyn
