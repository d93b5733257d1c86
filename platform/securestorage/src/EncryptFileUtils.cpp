#include "securestorage/EncryptFileUtils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "MasterKey.h"
#include "StorageFiles.h"
#include "runtime/CHandle.h"

namespace zyn::storage {
namespace {

using FileCategoryType::FileCategory;

// Stored files and the database depend on every value from here to the purposes: none of them may change.
// A file is header | nonce | cipher text | tag, AES-256-GCM with a fresh nonce each time. The header (magic,
// format version, category; numbers big-endian) is authenticated with the text but not encrypted.
constexpr std::array<unsigned char, 4> kMagic = {'Z', 'S', 'E', 'F'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = kMagic.size() + 2 + 2;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;

struct Purpose {
    FileCategory category;
    std::string_view info;
};
// Each category has a key of its own, derived under its text.
constexpr Purpose kFilePurposes[] = {
    {FileCategoryType::General, "secure storage file key: general"},
    {FileCategoryType::Session, "secure storage file key: session"},
};
constexpr std::string_view kDatabasePurpose = "secure storage database key";

// The files hold small records; anything much larger is not one of them.
constexpr std::size_t kLargestText = 64 * 1024 * 1024;
constexpr std::size_t kSmallestFile = kHeaderSize + kNonceSize + kTagSize;
constexpr std::size_t kLargestFile = kSmallestFile + kLargestText;

using Header = std::array<unsigned char, kHeaderSize>;
using CipherContext = CHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

Header headerOf(FileCategory category) {
    const auto number = static_cast<std::uint16_t>(category);
    return {kMagic[0],
            kMagic[1],
            kMagic[2],
            kMagic[3],
            static_cast<unsigned char>(kFormatVersion >> 8),
            static_cast<unsigned char>(kFormatVersion & 0xFF),
            static_cast<unsigned char>(number >> 8),
            static_cast<unsigned char>(number & 0xFF)};
}

// The key of a category's files; false for a category that has none.
bool fileKey(FileCategory category, WipedBytes& key) {
    const auto* found = std::ranges::find(kFilePurposes, category, &Purpose::category);
    if (found == std::end(kFilePurposes)) {
        ZYN_LOG_ERROR(storageLogger(), "no key for the file category " << static_cast<int>(category));
        return false;
    }
    return deriveKey(found->info, key);
}

std::optional<std::vector<unsigned char>> seal(const WipedBytes& key, const Header& header, std::string_view text) {
    std::vector<unsigned char> file(kSmallestFile + text.size());
    std::ranges::copy(header, file.begin());
    unsigned char* const nonce = file.data() + kHeaderSize;
    unsigned char* const cipher = nonce + kNonceSize;
    unsigned char* const tag = cipher + text.size();
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    unsigned char last[EVP_MAX_BLOCK_LENGTH];
    if (RAND_bytes(nonce, kNonceSize) != 1 || !context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, header.data(), kHeaderSize) != 1 ||
        (!text.empty() &&
         EVP_EncryptUpdate(context.get(), cipher, &length, reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size())) != 1) ||
        EVP_EncryptFinal_ex(context.get(), last, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
        return std::nullopt;
    }
    return file;
}

// The text of a file that `seal` made under `key`, whole and with the header that it has.
bool unseal(const WipedBytes& key, std::span<const unsigned char> file, WipedBytes& text) {
    const auto nonce = file.subspan(kHeaderSize, kNonceSize);
    const auto cipher = file.subspan(kHeaderSize + kNonceSize, file.size() - kSmallestFile);
    const auto tag = file.last(kTagSize);
    WipedBytes plain(cipher.size());
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    unsigned char last[EVP_MAX_BLOCK_LENGTH];
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, file.data(), kHeaderSize) != 1 ||
        (!cipher.empty() && EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher.data(),
                                              static_cast<int>(cipher.size())) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char*>(tag.data())) !=
            1 ||
        EVP_DecryptFinal_ex(context.get(), last, &length) != 1) {
        return false;
    }
    text.swap(plain);
    return true;
}

}  // namespace

bool EncryptFileUtils::readDataFromFile(const std::string& path, SecureString& data, FileCategory category) {
    WipedBytes file;
    switch (readWholeFile(path, kLargestFile, file)) {
        case FileRead::Read:
            break;
        case FileRead::Missing:
            ZYN_LOG_DEBUG(storageLogger(), "no encrypted file to read");
            return false;
        case FileRead::Unreadable:
            ZYN_LOG_WARNING(storageLogger(), "cannot read an encrypted file");
            return false;
    }
    const Header header = headerOf(category);
    if (file.size() < kSmallestFile || !std::equal(header.begin(), header.end(), file.begin())) {
        ZYN_LOG_WARNING(storageLogger(), "an encrypted file is cut short or of another kind");
        return false;
    }
    WipedBytes key(kKeySize);
    if (!fileKey(category, key)) return false;
    WipedBytes text;
    if (!unseal(key, file, text)) {
        ZYN_LOG_WARNING(storageLogger(), "an encrypted file has been changed or was written under another key");
        return false;
    }
    SecureString secure(reinterpret_cast<const char*>(text.data()), text.size());
    if (secure.isEmpty() && !text.empty()) return false;
    data = std::move(secure);
    return true;
}

bool EncryptFileUtils::writeDataToFile(const std::string& path, const SecureString& data, FileCategory category) {
    WipedBytes key(kKeySize);
    if (!fileKey(category, key)) return false;
    SecureBuffer text;
    data.get(text);
    if (!data.isEmpty() && text.size() == 0) {
        ZYN_LOG_ERROR(storageLogger(), "cannot decrypt the text to store");
        return false;
    }
    if (text.size() > kLargestText) {
        ZYN_LOG_ERROR(storageLogger(), "a text of " << text.size() << " bytes is too large to store");
        return false;
    }
    const auto file = seal(key, headerOf(category), text.view());
    if (!file) {
        ZYN_LOG_ERROR(storageLogger(), "cannot encrypt a file");
        return false;
    }
    return replaceFile(path, *file);
}

bool EncryptFileUtils::getEncryptKeyForSQLite(SecureString& key) {
    WipedBytes raw(kKeySize);
    if (!deriveKey(kDatabasePurpose, raw)) {
        ZYN_LOG_ERROR(storageLogger(), "no key for the database");
        return false;
    }
    // In the notation x'<hex>' the database takes the bytes as its key, without the stretching that a passphrase
    // needs and a random key does not: an open then costs under a millisecond instead of about a hundred.
    constexpr char kDigits[] = "0123456789abcdef";
    WipedBytes text(2 + 2 * kKeySize + 1);
    text[0] = 'x';
    text[1] = '\'';
    for (std::size_t i = 0; i < kKeySize; ++i) {
        text[2 + 2 * i] = kDigits[raw[i] >> 4];
        text[3 + 2 * i] = kDigits[raw[i] & 0x0F];
    }
    text.back() = '\'';
    SecureString secure(reinterpret_cast<const char*>(text.data()), text.size());
    if (secure.isEmpty()) return false;
    key = std::move(secure);
    return true;
}

}  // namespace zyn::storage
