#include "VMREST/VMRESTErrors.h"
#include "VMREST/VMRESTParseXML.h"
#include "VMREST/VMRESTSession.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/StringUtils.h"

// The user's settings on the server: directory listing, PIN and password.
namespace zyn {
namespace {

// The value that a text setting has, or the empty text; wiped by the caller.
std::string textOf(const VoicemailConfiguration& configuration, const char* key) {
    std::string value;
    configuration.getString(key, value);
    return value;
}

}  // namespace

VoicemailConfigurationPtr VMRESTSession::fetchConfiguration(ConfigType type, ErrorPtr& error) {
    VM_LOG_DEBUG("Fetching configuration");
    VoicemailConfigurationPtr configuration;
    std::string path;
    if (type == ConfigType::User) {
        path = "/vmrest/user";
    } else {
        VM_LOG_ERROR("Unknown type");
    }
    run({.path = std::move(path),
         .longTimeout = true,
         .parse =
             [&](const DataPtr& body, ErrorPtr& parseError) {
                 if (type == ConfigType::User) parser_->getUserSettings(body, configuration, parseError);
             },
         .statusErrors = StatusErrors::Kept},
        error);
    return configuration;
}

ErrorPtr VMRESTSession::updateConfiguration(const VoicemailConfigurationPtr& configuration) {
    if (!configuration) return makeVMRESTError(VMRESTErrorCode::General, "No configuration to update");
    if (credentials().provider->getIsSSOEnabled()) {
        VM_LOG_ERROR("SSO Mode is enabled, unable to update configuration");
        return std::make_shared<Error>(
            kHttpClientErrorDomain, static_cast<std::int32_t>(http::HttpClientResult::Aborted),
            "Update Configuration Cancellation : The connection is not attempted, SSO is Enabled");
    }
    VM_LOG_DEBUG("update Configuration");

    // The PIN and the passwords travel in the query, as the server wants them; those texts are wiped after use.
    std::string path;
    // Room enough that appending leaves no copy behind.
    path.reserve(1024);
    std::string body;
    std::string newPassword;
    std::string secret;
    std::string escaped;
    bool escapedWell = true;
    const auto appendParameter = [&](const char* prefix, const char* key) {
        secret = textOf(*configuration, key);
        escapedWell = escapeQueryValue(secret, escaped) && escapedWell;
        path += prefix;
        path += escaped;
        secureClear(secret);
        secureClear(escaped);
    };
    switch (configuration->getType()) {
        case ConfigType::User: {
            path = "/vmrest/user";
            bool listed = false;
            if (configuration->getBool(ConfigKey::ListInDirectory, listed)) {
                body = listed ? "{\"ListInDirectory\":\"true\"}" : "{\"ListInDirectory\":\"false\"}";
            }
            break;
        }
        case ConfigType::UserPin:
            path = "/vmrest/user/credential/pin";
            appendParameter("?newpin=", ConfigKey::UserPin);
            break;
        case ConfigType::UserPassword:
            path = "/vmrest/user/credential/password";
            appendParameter("?oldpassword=", ConfigKey::UserOldPassword);
            appendParameter("&newpassword=", ConfigKey::UserNewPassword);
            newPassword = textOf(*configuration, ConfigKey::UserNewPassword);
            break;
    }

    ErrorPtr error;
    Operation operation{.path = std::move(path),
                        .check =
                            [&](ErrorPtr& checkError) {
                                if (escapedWell) return true;
                                checkError = makeVMRESTError(VMRESTErrorCode::General,
                                                             "A setting cannot be escaped for a query");
                                return false;
                            },
                        .method = http::Method::Put,
                        .contentType = "application/json",
                        .body = body,
                        .longTimeout = true,
                        .secretUrl = true,
                        .statusErrors = StatusErrors::Kept};
    const Outcome outcome = run(operation, error);
    secureClear(operation.path);
    if (outcome.succeeded() && configuration->getType() == ConfigType::UserPassword) {
        setNewPassword(SecureString(newPassword));
    }
    secureClear(newPassword);
    return error;
}

void VMRESTSession::setNewPassword(const SecureString& password) {
    SecureString basicPassword = password;
    SecureString converted;
    if (UTF8ToISO88591Secure(password, converted)) basicPassword = converted;
    // The user name stays in UTF-8: every request converts it once, as it did the old provider's. It is the one that
    // this session signs in as, not the client's current one, which may be another user's by now.
    auto provider = std::make_shared<VMRESTCredentialsProviderImpl>(credentials().basicUsername, password,
                                                                    SecureString(), false, false, 0, false);
    std::string basicUsername = provider->getUsername();
    credentials_.set({std::move(provider), std::move(basicPassword), std::move(basicUsername)});
}

}  // namespace zyn
