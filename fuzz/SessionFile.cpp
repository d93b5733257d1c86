// A session file as it might be found after a crash, a bad disk or a hand edit: the input is the file's decrypted
// text. The storage must load it without harm, and what it then writes must read back the same.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VMREST/VMRESTSessionStorage.h"
#include "coreutils/DataDirectoryControl.h"
#include "netutils/Cookie.h"
#include "runtime/ClockControl.h"
#include "runtime/SecureString.h"
#include "securestorage/EncryptFileUtils.h"
#include "support/FuzzSupport.h"

namespace {

using fuzz::require;
using Storage = zyn::VMRESTSessionStorage;
using Type = Storage::StorageType;
using Capability = Storage::SSLCapability;
using zyn::storage::EncryptFileUtils;

constexpr auto kSession = zyn::storage::FileCategoryType::Session;

std::string sessionFile() {
    return fuzz::scratchDirectory() + "/voicemail/user.xml";
}

// Everything that the storage's readers tell.
struct Answers {
    Capability capability;
    bool cookiesValid;
    std::vector<std::string> cookies;
    bool idValid;
    std::string id;
    std::int32_t cookieTime;
    std::int32_t idTime;

    bool operator==(const Answers&) const = default;
};

Answers answersOf(const Storage& storage) {
    Answers answers{};
    answers.capability = storage.getSSLCapability();
    std::vector<zyn::common::Cookie> cookies;
    answers.cookiesValid = storage.getValidCookies(cookies);
    for (const auto& cookie : cookies) answers.cookies.push_back(cookie.getRawFormat());
    require(answers.cookiesValid == storage.isStorageValid(Type::Cookies), "both readers agree on the cookies");
    answers.idValid = storage.getValidSubscriptionID(answers.id);
    require(answers.idValid == storage.isStorageValid(Type::Subscription), "both readers agree on the id");
    answers.cookieTime = storage.getRemainingValidTime(Type::Cookies);
    answers.idTime = storage.getRemainingValidTime(Type::Subscription);
    require(answers.cookieTime >= 0 && answers.idTime >= 0, "no window has negative time left");
    return answers;
}

std::string fileText() {
    zyn::SecureString secure;
    if (!EncryptFileUtils::readDataFromFile(sessionFile(), secure, kSession)) return {};
    zyn::SecureBuffer text;
    secure.get(text);
    return std::string(text.view());
}

// Makes the storage write the whole file from memory, as any saving setter does, and leaves memory as it was.
void rewrite(Storage& storage) {
    const Capability capability = storage.getSSLCapability();
    storage.setSSLCapability(capability == Capability::SSL ? Capability::NoSSL : Capability::SSL, false);
    storage.setSSLCapability(capability, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::logEverything();
    QorCoreUtils::FileUtils::setLocalAppDataDirectory(fuzz::scratchDirectory() + "/appdata");
    std::filesystem::create_directories(std::filesystem::path(sessionFile()).parent_path());
    // Validity windows are judged on a clock that does not move.
    zyn::ClockControl::freeze();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ::unlink(sessionFile().c_str());
    const zyn::SecureString content(reinterpret_cast<const char*>(data), size);
    if (!EncryptFileUtils::writeDataToFile(sessionFile(), content, kSession)) return 0;

    Storage damaged(sessionFile());
    const Answers loaded = answersOf(damaged);
    rewrite(damaged);
    const std::string written = fileText();
    require(!written.empty(), "the storage writes its file");

    Storage restarted(sessionFile());
    require(answersOf(restarted) == loaded, "a restarted storage reads back what the last one held");
    rewrite(restarted);
    require(fileText() == written, "a file the storage wrote is written again unchanged");
    return 0;
}
