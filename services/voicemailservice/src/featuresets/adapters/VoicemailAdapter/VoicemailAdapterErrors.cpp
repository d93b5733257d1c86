#include <array>
#include <string_view>

#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "logging/Log.h"
#include "services/VoicemailServiceBaseImpl.h"

// What the client learns of a failure: the conversion of the session's error records into voicemail errors, which
// of them allow an automatic reconnection, and the announcement of the register result.
namespace ZynUnified {

namespace {

const ZynLoggerHandle logger = ZynLogger_getLogger("VoicemailService-VoicemailAdapter");

using VoicemailErrorEnum::VoicemailError;

// The voicemail error of each session error code from 0 to 40. Code 24 is decided by its description (below).
constexpr std::array<VoicemailError, 41> kErrorOfCode{{
    VoicemailErrorEnum::NoError,                    // 0
    VoicemailErrorEnum::AuthenticationFailed,       // 1
    VoicemailErrorEnum::ConnectionSetupFailed,      // 2
    VoicemailErrorEnum::AccessForbidden,            // 3
    VoicemailErrorEnum::ServerFailure,              // 4
    VoicemailErrorEnum::ResourceNotFound,           // 5
    VoicemailErrorEnum::BadRequest,                 // 6
    VoicemailErrorEnum::RequestRejected,            // 7
    VoicemailErrorEnum::Redirected,                 // 8
    VoicemailErrorEnum::HttpClientResult5,          // 9
    VoicemailErrorEnum::HttpClientFailure,          // 10
    VoicemailErrorEnum::RequestTimeout,             // 11
    VoicemailErrorEnum::NotificationConnectFailed,  // 12
    VoicemailErrorEnum::NoHttpClient,               // 13
    VoicemailErrorEnum::VmrestCode14,               // 14
    VoicemailErrorEnum::UnknownError,               // 15
    VoicemailErrorEnum::InvalidServerResponse,      // 16
    VoicemailErrorEnum::UnknownError,               // 17
    VoicemailErrorEnum::UnsupportedServerVersion,   // 18
    VoicemailErrorEnum::RecipientNotFound,          // 19
    VoicemailErrorEnum::AttachmentNotFound,         // 20
    VoicemailErrorEnum::UnsupportedAudioFormat,     // 21
    VoicemailErrorEnum::AudioTranscodeFailure,      // 22
    VoicemailErrorEnum::MessageError,               // 23
    VoicemailErrorEnum::ServerErrorDetail,          // 24, when the description names no known detail
    VoicemailErrorEnum::PasswordMustChange,         // 25
    VoicemailErrorEnum::PasswordExpired,            // 26
    VoicemailErrorEnum::UnknownError,               // 27
    VoicemailErrorEnum::UnknownError,               // 28
    VoicemailErrorEnum::UnknownError,               // 29
    VoicemailErrorEnum::UnknownError,               // 30
    VoicemailErrorEnum::UnknownError,               // 31
    VoicemailErrorEnum::UnknownError,               // 32
    VoicemailErrorEnum::UnknownError,               // 33
    VoicemailErrorEnum::UnknownError,               // 34
    VoicemailErrorEnum::HttpClientResult6,          // 35
    VoicemailErrorEnum::HttpClientResult7,          // 36
    VoicemailErrorEnum::HttpClientResult8,          // 37
    VoicemailErrorEnum::SSOAuthenticationFailed,    // 38
    VoicemailErrorEnum::HttpClientResult19,         // 39
    VoicemailErrorEnum::HttpDisabledByOvixPolicy,   // 40
}};

// The server's error detail carried by code 24, looked for in this order.
constexpr std::int32_t kServerErrorDetailCode = 24;
struct ServerErrorDetail {
    std::string_view text;
    VoicemailError error;
};
constexpr std::array<ServerErrorDetail, 4> kServerErrorDetails{{
    {"MAILBOX_SEND_QUOTA_EXCEEDED", VoicemailErrorEnum::MailboxSendQuotaExceeded},
    {"MAILBOX_SEND_RECEIVE_QUOTA_EXCEEDED", VoicemailErrorEnum::MailboxSendReceiveQuotaExceeded},
    {"MESSAGE_ATTACHMENT_SIZE_EXCEEDED", VoicemailErrorEnum::MessageAttachmentSizeExceeded},
    {"EXTRA_MESSAGE_ATTACHMENTS_NOT_ALLOWED", VoicemailErrorEnum::ExtraMessageAttachmentsNotAllowed},
}};

// The errors after which only the user can help: wrong or missing credentials, a refused account or password, and
// the certificate failures.
constexpr std::array<VoicemailError, 10> kNoReconnection{{
    VoicemailErrorEnum::AuthenticationFailed,
    VoicemailErrorEnum::AccessForbidden,
    VoicemailErrorEnum::PasswordMustChange,
    VoicemailErrorEnum::PasswordExpired,
    VoicemailErrorEnum::HttpClientResult6,
    VoicemailErrorEnum::HttpClientResult7,
    VoicemailErrorEnum::HttpClientResult8,
    VoicemailErrorEnum::SSOAuthenticationFailed,
    VoicemailErrorEnum::EmptyCredentials,
    VoicemailErrorEnum::EmptyOAuthToken,
}};

}  // namespace

VoicemailErrorEnum::VoicemailError VoicemailAdapter::getRegisterResult() {
    return static_cast<VoicemailError>(m_registerResult.load());
}

// The domain is not consulted: a record of any domain converts by its code. A missing record is no known failure.
VoicemailErrorEnum::VoicemailError VoicemailAdapter::convertError(const zyn::ErrorPtr& error) {
    if (!error) return VoicemailErrorEnum::UnknownError;
    const std::int32_t code = error->getCode();
    if (code < 0 || code >= static_cast<std::int32_t>(kErrorOfCode.size())) return VoicemailErrorEnum::UnknownError;
    if (code == kServerErrorDetailCode) {
        const std::string& description = error->getDescription();
        for (const auto& detail : kServerErrorDetails) {
            if (description.find(detail.text) != std::string::npos) return detail.error;
        }
    }
    return kErrorOfCode[static_cast<std::size_t>(code)];
}

bool VoicemailAdapter::canReconnectForError(VoicemailErrorEnum::VoicemailError error) {
    for (const VoicemailError refused : kNoReconnection) {
        if (error == refused) return false;
    }
    return true;
}

// On the services dispatcher, where the flags it reads are written.
bool VoicemailAdapter::isReconnectionAllowed(const zyn::ErrorPtr& error) {
    if (m_isInBackground || m_isSuspended || isReconnectionPending()) return false;
    return canReconnectForError(convertError(error));
}

void VoicemailAdapter::fireRegisterResultChanged() {
    enqueueOnServicesDispatcher(makeTask("fireRegisterResultChangedBlocking", [](VoicemailAdapter& adapter) {
        adapter.fireRegisterResultChangedBlocking();
    }));
}

// The client reads the value itself (getRegisterResult), so a notification may show a newer result than the write
// that caused it.
void VoicemailAdapter::fireRegisterResultChangedBlocking() {
    const auto factory = getUnifiedFactory();
    if (!factory) return;
    const auto service = std::dynamic_pointer_cast<VoicemailServiceBaseImpl>(factory->getService<VoicemailService>());
    if (!service) {
        ZYN_LOG_DEBUG(logger, "No voicemail service to tell of the register result");
        return;
    }
    service->fireRegisterResult();
}

}  // namespace ZynUnified
