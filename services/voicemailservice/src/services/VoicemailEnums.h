#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The enumerations of the voicemail business objects. Each is a 32-bit value that the client reads as a number.
namespace ZynUnified {

// The folder of a voicemail; the values are single bits.
namespace VoicemailFolderTypeEnum {
enum VoicemailFolderType : std::int32_t { Other = 1, Inbox = 2, Sent = 4, Deleted = 8 };

struct Name {
    VoicemailFolderType type;
    std::string_view text;  // the folder name that the server gives
};
// Compared exactly; any other name is Other.
inline constexpr std::array<Name, 3> kNames{{{Inbox, "Inbox"}, {Deleted, "Deleted"}, {Sent, "Sent"}}};
}  // namespace VoicemailFolderTypeEnum

// The kind of a message.
namespace VoicemailMessageTypeEnum {
enum VoicemailMessageType : std::int32_t { Unknown = 1, Email = 2, DR = 3, Voice = 4, RR = 5, Fax = 6, NDR = 7 };

struct Name {
    VoicemailMessageType type;
    std::string_view text;  // the message-type name that the server gives
};
inline constexpr std::array<Name, 7> kNames{
    {{Unknown, "Unknown"}, {Email, "Email"}, {DR, "DR"}, {Voice, "Voice"}, {RR, "RR"}, {Fax, "Fax"}, {NDR, "NDR"}}};
}  // namespace VoicemailMessageTypeEnum

// The state of a message's audio.
namespace AttachmentsStateEnum {
enum AttachmentsState : std::int32_t { Undefined = -1, NotFetched = 0, Fetching = 1, Fetched = 2, FetchFailed = 3 };
}

// What the voicemail service can do; the service reports no capability.
namespace VoicemailCapabilityEnum {
enum VoicemailCapability : std::int32_t { Undefined = -1 };
}

// The outcome of a sign-in or of sending a message.
namespace VoicemailErrorEnum {
enum VoicemailError : std::int32_t {
    NotRegistered = -1,
    NoError = 0,
    ConnectionSetupFailed = 3,
    AuthenticationFailed = 4,
    AccessForbidden = 5,
    ServerFailure = 6,
    ResourceNotFound = 7,
    BadRequest = 8,
    RequestRejected = 9,
    Redirected = 10,
    HttpClientResult5 = 11,
    HttpClientFailure = 12,
    RequestTimeout = 13,
    NotificationConnectFailed = 14,
    NoHttpClient = 15,
    VmrestCode14 = 16,
    UnknownError = 17,
    InvalidServerResponse = 18,
    UnsupportedServerVersion = 19,
    RecipientNotFound = 20,
    AttachmentNotFound = 21,
    UnsupportedAudioFormat = 22,
    AudioTranscodeFailure = 23,
    MessageError = 24,
    ServerErrorDetail = 25,
    PasswordMustChange = 26,
    PasswordExpired = 27,
    HttpClientResult6 = 28,
    HttpClientResult7 = 29,
    HttpClientResult8 = 30,
    SSOAuthenticationFailed = 31,
    EmptyCredentials = 32,
    EmptyOAuthToken = 33,
    HttpClientResult19 = 34,
    MailboxSendQuotaExceeded = 35,
    MailboxSendReceiveQuotaExceeded = 36,
    MessageAttachmentSizeExceeded = 37,
    ExtraMessageAttachmentsNotAllowed = 38,
    HttpDisabledByOvixPolicy = 39,
};
}  // namespace VoicemailErrorEnum

}  // namespace ZynUnified
