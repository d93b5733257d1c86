#pragma once

#include <string_view>

#include "StorageFiles.h"

namespace zyn::storage {

// Fills `key` (of the size wanted) with a key derived from this user's master key for one purpose. The master
// key is read, or made at first use, in the local application-data directory, and read again whenever that
// directory changes. False when no master key can be read or made. Safe to call from any thread and from several
// processes at once.
bool deriveKey(std::string_view purpose, WipedBytes& key);

}  // namespace zyn::storage
