#include "MasterKey.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include "coreutils/FileUtils.h"
#include "runtime/CHandle.h"
#include "runtime/NeverDestroyed.h"
#include "runtime/SecureString.h"

namespace zyn::storage {
namespace {

// The key file holds the key's bytes and nothing else; a file of another size is not one.
constexpr std::size_t kMasterKeySize = 32;
// A sibling of the voicemail directory, not inside it: removing a user's voicemail data leaves the key alone.
constexpr char kDirectoryName[] = "SecureStorage";
constexpr char kKeyFileName[] = "master.key";
constexpr char kLockFileName[] = "master.lock";
// Each round after the first happens only because another thread or process changed the key file meanwhile.
constexpr int kRounds = 4;

// The master key of the directory read last. The mutex also keeps the threads of this process from reading and
// making keys at the same time; between processes the key file's creation by link decides.
struct MasterKeyCache {
    std::mutex mutex;
    std::string directory;
    SecureString key;
};

MasterKeyCache& masterKeyCache() {
    static NeverDestroyed<MasterKeyCache> cache;
    return *cache;
}

enum class KeyFile { Found, Missing, Lost };

KeyFile readKeyFile(const std::string& path, WipedBytes& key) {
    switch (readWholeFile(path, kMasterKeySize, key)) {
        case FileRead::Read:
            return key.size() == kMasterKeySize ? KeyFile::Found : KeyFile::Lost;
        case FileRead::Missing:
            return KeyFile::Missing;
        case FileRead::Unreadable:
            break;
    }
    return KeyFile::Lost;
}

// A key file that cannot be read, or that has the wrong size, counts as lost and makes way for a new key. Every
// file written under the old key then reads as a failure. That is the right trade: all those files hold is a
// cache that the server fills again (session cookies, the local copy of the mailbox), whereas keeping the broken
// key file would leave the client without a store until someone mended it by hand.
// Only a holder of the lock removes the file, and only once it has seen under the lock that the file is still
// lost. A lost file makes every link to its name fail, so no valid key can have taken its place in between.
bool removeLostKey(const std::string& directory, const std::string& path) {
    const FileLock lock(directory + "/" + kLockFileName);
    if (!lock.isHeld()) return false;
    WipedBytes key;
    if (readKeyFile(path, key) != KeyFile::Lost) return true;
    ZYN_LOG_WARNING(storageLogger(), "the master key is lost; files written under it can no longer be read");
    if (QorCoreUtils::FileUtils::removeFile(path) == 0) return true;
    const int error = errno;
    if (error == ENOENT) return true;
    ZYN_LOG_ERROR(storageLogger(), "cannot remove the lost master key: " << errorText(error));
    return false;
}

std::optional<SecureString> toSecureString(const WipedBytes& key) {
    SecureString secure(reinterpret_cast<const char*>(key.data()), key.size());
    if (secure.isEmpty()) return std::nullopt;
    return secure;
}

// Reads the master key of `directory`, or makes it when there is none.
std::optional<SecureString> obtainMasterKey(const std::string& directory) {
    if (!makePrivateDirectory(directory)) {
        ZYN_LOG_ERROR(storageLogger(), "cannot make the directory of the master key");
        return std::nullopt;
    }
    const std::string path = directory + "/" + kKeyFileName;
    for (int round = 0; round < kRounds; ++round) {
        WipedBytes key;
        switch (readKeyFile(path, key)) {
            case KeyFile::Found:
                return toSecureString(key);
            case KeyFile::Lost:
                if (!removeLostKey(directory, path)) return std::nullopt;
                continue;
            case KeyFile::Missing:
                break;
        }
        WipedBytes fresh(kMasterKeySize);
        if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
            ZYN_LOG_ERROR(storageLogger(), "no random bytes for a master key");
            return std::nullopt;
        }
        switch (publishFile(path, fresh)) {
            case FilePublish::Published:
                ZYN_LOG_INFO(storageLogger(), "made a new master key");
                return toSecureString(fresh);
            case FilePublish::Exists:
                // Another thread or process was first; its key is the one.
                continue;
            case FilePublish::Failed:
                return std::nullopt;
        }
    }
    ZYN_LOG_ERROR(storageLogger(), "the master key file keeps changing");
    return std::nullopt;
}

bool hkdfSha256(const SecureBuffer& secret, std::string_view info, WipedBytes& key) {
    const CHandle<EVP_KDF, EVP_KDF_free> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    const CHandle<EVP_KDF_CTX, EVP_KDF_CTX_free> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) return false;
    char digest[] = OSSL_DIGEST_NAME_SHA2_256;
    // The master key is uniformly random, so no salt is needed; the info text keeps the purposes apart.
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(context.get(), key.data(), key.size(), parameters) == 1;
}

}  // namespace

bool deriveKey(std::string_view purpose, WipedBytes& key) {
    const std::string directory = QorCoreUtils::FileUtils::getLocalAppDataDirectory() + "/" + kDirectoryName;
    SecureBuffer master;
    {
        MasterKeyCache& cache = masterKeyCache();
        std::lock_guard lock(cache.mutex);
        if (cache.key.isEmpty() || cache.directory != directory) {
            auto found = obtainMasterKey(directory);
            if (!found) return false;
            cache.directory = directory;
            cache.key = std::move(*found);
        }
        cache.key.get(master);
    }
    return master.size() == kMasterKeySize && hkdfSha256(master, purpose, key);
}

}  // namespace zyn::storage
