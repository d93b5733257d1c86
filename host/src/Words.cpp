#include "Words.h"

#include <strings.h>

#include <array>
#include <utility>

#include "framework/SystemService.h"

namespace host {
namespace {

using namespace ZynUnified;

template <std::size_t N>
std::string lookUp(const std::array<std::pair<int, const char*>, N>& table, int value, const char* otherwise) {
    for (const auto& [number, text] : table)
        if (number == value) return text;
    return otherwise + std::to_string(value);
}

constexpr std::array<std::pair<int, const char*>, 39> kErrors{{
    {VoicemailErrorEnum::NotRegistered, "not signed in"},
    {VoicemailErrorEnum::NoError, "no error"},
    {VoicemailErrorEnum::ConnectionSetupFailed, "the connection to the server could not be set up"},
    {VoicemailErrorEnum::AuthenticationFailed, "the server refused the password"},
    {VoicemailErrorEnum::AccessForbidden, "the server forbids access"},
    {VoicemailErrorEnum::ServerFailure, "the server failed"},
    {VoicemailErrorEnum::ResourceNotFound, "the server does not know what was asked for"},
    {VoicemailErrorEnum::BadRequest, "the server found the request malformed"},
    {VoicemailErrorEnum::RequestRejected, "the server rejected the request"},
    {VoicemailErrorEnum::Redirected, "the server redirected the request elsewhere"},
    {VoicemailErrorEnum::HttpClientResult5, "the server's name could not be resolved"},
    {VoicemailErrorEnum::HttpClientFailure, "the server could not be reached"},
    {VoicemailErrorEnum::RequestTimeout, "the server did not answer in time"},
    {VoicemailErrorEnum::NotificationConnectFailed, "the notification channel could not connect"},
    {VoicemailErrorEnum::NoHttpClient, "the notification channel had no connection"},
    {VoicemailErrorEnum::VmrestCode14, "the server session failed"},
    {VoicemailErrorEnum::UnknownError, "an unknown error"},
    {VoicemailErrorEnum::InvalidServerResponse, "the server's answer could not be read"},
    {VoicemailErrorEnum::UnsupportedServerVersion, "the server's version is too old"},
    {VoicemailErrorEnum::RecipientNotFound, "a recipient is not known to the server"},
    {VoicemailErrorEnum::AttachmentNotFound, "the recording was not found"},
    {VoicemailErrorEnum::UnsupportedAudioFormat, "the server does not take that audio format"},
    {VoicemailErrorEnum::AudioTranscodeFailure, "the server could not convert the audio"},
    {VoicemailErrorEnum::MessageError, "the server refused the message"},
    {VoicemailErrorEnum::ServerErrorDetail, "the server reported an error"},
    {VoicemailErrorEnum::PasswordMustChange, "the password must be changed"},
    {VoicemailErrorEnum::PasswordExpired, "the password has expired"},
    {VoicemailErrorEnum::HttpClientResult6, "the server's certificate does not fit its name or dates"},
    {VoicemailErrorEnum::HttpClientResult7, "the server's certificate is not trusted"},
    {VoicemailErrorEnum::HttpClientResult8, "the connection to the server failed"},
    {VoicemailErrorEnum::SSOAuthenticationFailed, "the server refused the single sign-on token"},
    {VoicemailErrorEnum::EmptyCredentials, "no user name or password was given"},
    {VoicemailErrorEnum::EmptyOAuthToken, "no single sign-on token was given"},
    {VoicemailErrorEnum::HttpClientResult19, "the secure connection to the server failed"},
    {VoicemailErrorEnum::MailboxSendQuotaExceeded, "the mailbox is over its sending quota"},
    {VoicemailErrorEnum::MailboxSendReceiveQuotaExceeded, "the mailbox is over its quota"},
    {VoicemailErrorEnum::MessageAttachmentSizeExceeded, "the recording is too large"},
    {VoicemailErrorEnum::ExtraMessageAttachmentsNotAllowed, "the server takes one recording only"},
    {VoicemailErrorEnum::HttpDisabledByOvixPolicy, "the remote-access policy forbids the voicemail server"},
}};

constexpr std::array<std::pair<int, const char*>, 4> kFolders{{
    {VoicemailFolderTypeEnum::Inbox, "inbox"},
    {VoicemailFolderTypeEnum::Sent, "sent"},
    {VoicemailFolderTypeEnum::Deleted, "deleted"},
    {VoicemailFolderTypeEnum::Other, "other"},
}};

// Undefined is also where a message without cached audio starts.
constexpr std::array<std::pair<int, const char*>, 5> kAttachmentsStates{{
    {AttachmentsStateEnum::Undefined, "-"},
    {AttachmentsStateEnum::NotFetched, "not fetched"},
    {AttachmentsStateEnum::Fetching, "fetching"},
    {AttachmentsStateEnum::Fetched, "fetched"},
    {AttachmentsStateEnum::FetchFailed, "not stored"},
}};

// How a fetch ended that brought no audio.
constexpr std::array<std::pair<int, const char*>, 2> kAudioFailures{{
    {AttachmentsStateEnum::Undefined, "could not be fetched"},
    {AttachmentsStateEnum::FetchFailed, "was fetched but could not be stored"},
}};

constexpr std::array<std::pair<int, const char*>, 6> kConnectionStatuses{{
    {ServerConnectionStatusEnum::Connected, "connected"},
    {ServerConnectionStatusEnum::Connecting, "connecting"},
    {ServerConnectionStatusEnum::Disconnected, "disconnected"},
    {ServerConnectionStatusEnum::WaitingToRetry, "waiting to retry"},
    {ServerConnectionStatusEnum::Disconnecting, "disconnecting"},
    {ServerConnectionStatusEnum::DisabledByPolicy, "disabled by policy"},
}};

}  // namespace

std::string errorText(int voicemailError) {
    return lookUp(kErrors, voicemailError, "error ");
}

std::string folderText(int folderType) {
    return lookUp(kFolders, folderType, "folder ");
}

std::string attachmentsStateText(int attachmentsState) {
    return lookUp(kAttachmentsStates, attachmentsState, "audio state ");
}

std::string audioFailureText(int attachmentsState) {
    return lookUp(kAudioFailures, attachmentsState, "ended in state ");
}

std::string connectionStatusText(int connectionStatus) {
    return lookUp(kConnectionStatuses, connectionStatus, "status ");
}

std::optional<VoicemailMessageTypeEnum::VoicemailMessageType> messageTypeNamed(std::string_view name) {
    for (const auto& [type, text] : VoicemailMessageTypeEnum::kNames) {
        if (name == std::to_string(type)) return type;
        if (name.size() == text.size() && strncasecmp(name.data(), text.data(), name.size()) == 0) return type;
    }
    return {};
}

}  // namespace host
