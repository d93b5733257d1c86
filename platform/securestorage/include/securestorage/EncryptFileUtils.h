#pragma once

#include <string>

#include "runtime/SecureString.h"

namespace zyn::storage {

namespace FileCategoryType {
// What a file holds; each kind is encrypted with a key of its own.
enum FileCategory : int {
    General = 0,
    Session = 1,
};
}  // namespace FileCategoryType

// Files encrypted at rest, and the key of the local database. Every key derives from one random master key,
// made at first use and kept, readable by the user alone, in the local application-data directory. Static and
// synchronous; safe to call from any thread and from several processes.
struct EncryptFileUtils {
    // True when `data` now holds exactly what the last successful write to `path` stored. A missing, changed,
    // cut or foreign file, or one written under another master key, reads as false and leaves `data` alone.
    static bool readDataFromFile(const std::string& path, SecureString& data, FileCategoryType::FileCategory category);
    // Replaces the file atomically: a reader sees the old content or the new, never a part. The file has mode
    // 0600. False when it could not be written; the old content then stays.
    static bool writeDataToFile(const std::string& path, const SecureString& data,
                                FileCategoryType::FileCategory category);
    // The database key: 256 bits in the notation x'<64 hex digits>', the same for as long as the master key
    // lasts. False, with `key` left alone, when no master key can be read or made.
    static bool getEncryptKeyForSQLite(SecureString& key);
};

}  // namespace zyn::storage
