// The answers about the user, the mailbox and the server, and the error details of a failed request.

#include "VMREST/VMRESTParseXML.h"

#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <string_view>

#include "VMREST/VMRESTXmlWalk.h"
#include "Voicemail/records/Decimal.h"
#include "runtime/Clock.h"

namespace zyn {
namespace {

using namespace xmlwalk;

bool exactFlag(const std::string& text) {
    return text == "true";
}
std::int32_t number(const std::string& text) {
    return readDecimal<std::int32_t>(text);
}

// An address-book entry, or the user, before it becomes a contact.
struct ContactTexts {
    std::string displayName;
    std::string smtpAddress;
    std::string dtmfAccessId;
    std::string objectId;
};

constexpr std::array<Field<ContactTexts>, 4> kContactFields{{
    {"ObjectId", &readText<&ContactTexts::objectId>},
    {"DisplayName", &readText<&ContactTexts::displayName>},
    {"SmtpAddress", &readText<&ContactTexts::smtpAddress>},
    {"DtmfAccessId", &readText<&ContactTexts::dtmfAccessId>},
}};

struct UserSettings {
    bool listInDirectory = false;
};

// The last element decides, even when it is empty.
constexpr std::array<Field<UserSettings>, 1> kUserSettingsFields{{
    {"ListInDirectory", &readTextOrEmpty<&UserSettings::listInDirectory, &exactFlag>},
}};

using I = VoicemailMailboxInfo;

constexpr std::array<Field<I>, 7> kMailboxFields{{
    {"CurrentSizeInBytes", &readText<&I::setCurrentSizeInBytes, &number>},
    {"WarningQuota", &readText<&I::setWarningQuota, &number>},
    {"ReceiveQuota", &readText<&I::setReceiveQuota, &number>},
    {"SendQuota", &readText<&I::setSendQuota, &number>},
    {"IsWarningQuotaExceeded", &readText<&I::setIsWarningQuotaExceeded, &exactFlag>},
    {"IsReceiveQuotaExceeded", &readText<&I::setIsReceiveQuotaExceeded, &exactFlag>},
    {"IsSendQuotaExceeded", &readText<&I::setIsSendQuotaExceeded, &exactFlag>},
}};

constexpr std::array<Field<VMRESTVersion>, 2> kVersionFields{{
    {"name", &readText<&VMRESTVersion::setName>},
    {"version", &readText<&VMRESTVersion::setVersion>},
}};

struct Greeting {
    std::string timeExpires;
};

constexpr std::array<Field<Greeting>, 1> kGreetingFields{{
    {"TimeExpires", &readTextOrEmpty<&Greeting::timeExpires>},
}};

struct ErrorTexts {
    std::string code;
    std::string detailCode;
    std::string message;
};

constexpr std::array<Field<ErrorTexts>, 3> kErrorFields{{
    {"code", &readText<&ErrorTexts::code>},
    {"DetailCode", &readText<&ErrorTexts::detailCode>},
    {"message", &readText<&ErrorTexts::message>},
}};

// Whether a moment written as year-month-day hour:minute:second lies after now. The server keeps the moment that
// the user chose, and the enable request writes it in the user's local time, so it is read in local time. A text
// in any other form counts as a moment in the past.
bool liesAhead(std::string_view moment) {
    static constexpr std::array<char, 5> separators{'-', '-', ' ', ':', ':'};
    std::array<int, 6> fields{};
    const char* at = moment.data();
    const char* const end = moment.data() + moment.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto [next, failure] = std::from_chars(at, end, fields[i]);
        if (failure != std::errc() || next == at) return false;
        at = next;
        if (i < separators.size()) {
            if (at == end || *at != separators[i]) return false;
            ++at;
        }
    }
    const auto [year, month, day, hour, minute, second] = fields;
    if (at != end || year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
        return false;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    // In seconds: the clock's own unit would not reach the far years.
    return std::mktime(&local) > std::chrono::system_clock::to_time_t(Clock::now());
}

}  // namespace

void VMRESTParseXML::getContacts(const DataPtr& body, std::vector<VoicemailContactPtr>& contacts,
                                 ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "Addresses"};
    static constexpr ListShape kList{.entry = "Address"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        return readList<ContactTexts>(root, kList, kContactFields, [&](std::shared_ptr<ContactTexts> texts) {
            contacts.push_back(
                std::make_shared<VoicemailContact>(std::move(texts->displayName), std::move(texts->smtpAddress),
                                                   std::move(texts->dtmfAccessId), std::move(texts->objectId)));
        });
    });
}

void VMRESTParseXML::getUserInfo(const DataPtr& body, VoicemailContactPtr& user, ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "User"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        ContactTexts texts;
        const Failure failure = readFields<ContactTexts>(root, texts, kContactFields);
        user = std::make_shared<VoicemailContact>(std::move(texts.displayName), std::move(texts.smtpAddress),
                                                  std::move(texts.dtmfAccessId));
        return failure;
    });
}

void VMRESTParseXML::getUserSettings(const DataPtr& body, VoicemailConfigurationPtr& configuration,
                                     ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "User", .rootOptional = true};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        UserSettings settings;
        const Failure failure = readFields<UserSettings>(root, settings, kUserSettingsFields);
        configuration = std::make_shared<VoicemailConfiguration>(ConfigType::User);
        configuration->setBool(ConfigKey::ListInDirectory, settings.listInDirectory);
        return failure;
    });
}

void VMRESTParseXML::getMailboxInfo(const DataPtr& body, VoicemailMailboxInfoPtr& info, ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "Mailbox"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        info = std::make_shared<I>();
        return readFields<I>(root, *info, kMailboxFields);
    });
}

void VMRESTParseXML::getVersion(const DataPtr& body, VMRESTVersionPtr& version, ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "VersionInformation",
                                         .wrongRoot = "Root element != <VersionInformation>"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        version = std::make_shared<VMRESTVersion>();
        return readFields<VMRESTVersion>(root, *version, kVersionFields);
    });
}

void VMRESTParseXML::getSSLAvailable(const DataPtr& body, bool& available, ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "SslConnectionCheck",
                                         .wrongRoot = "Root element != <SslConnectionCheck>"};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) -> Failure {
        const xmlNode* response = root.children;
        if (!response) return {"Child element is NULL"};
        if (!isElement(response, "Response")) return {"Child element != <Response>"};
        if (textOf(*response) == "true") available = true;
        return {};
    });
}

void VMRESTParseXML::getAlternateGreetingEnabledSetting(const DataPtr& body, bool& enabled, ErrorPtr& error) const {
    static constexpr AnswerShape kAnswer{.root = "Greeting"};
    Greeting greeting;
    const Failure failure = readAnswer(__PRETTY_FUNCTION__, body, kAnswer, &error, [&](const xmlNode& root) {
        return readFields<Greeting>(root, greeting, kGreetingFields);
    });
    if (failure) return;
    // The fraction of a second after the "." does not count.
    const std::string_view expires = greeting.timeExpires;
    enabled = liesAhead(expires.substr(0, expires.find('.')));
}

void VMRESTParseXML::getErrorDetails(const DataPtr& body, std::string& code, std::string& detailCode,
                                     std::string& message) const {
    static constexpr AnswerShape kAnswer{.root = "ErrorDetails", .rootOptional = true};
    readAnswer(__PRETTY_FUNCTION__, body, kAnswer, nullptr, [&](const xmlNode& root) -> Failure {
        const xmlNode* errors = root.children;
        if (!isElement(errors, "errors")) return {};
        ErrorTexts texts{code, detailCode, message};
        readFields<ErrorTexts>(*errors, texts, kErrorFields);
        code = std::move(texts.code);
        detailCode = std::move(texts.detailCode);
        message = std::move(texts.message);
        return {};
    });
}

}  // namespace zyn
