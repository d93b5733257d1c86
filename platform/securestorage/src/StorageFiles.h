#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "logging/Log.h"

// The secure storage's dealings with the file system: whole reads, atomic replacement, race-free creation and a
// lock between processes. Every function is safe to call from any thread.

namespace zyn::storage {

ZynLoggerHandle storageLogger();
// The system's text for an errno value.
std::string errorText(int error);

// Bytes that are wiped when they go. Sized once: growing would leave a copy behind.
struct WipedBytes : std::vector<unsigned char> {
    using vector::vector;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes();
};

enum class FileRead { Read, Missing, Unreadable };

// The whole file into `bytes`. A file that is not a regular one, or larger than `largest`, is unreadable.
FileRead readWholeFile(const std::string& path, std::size_t largest, WipedBytes& bytes);

// Puts a new file of mode 0600 in place of the old one at once, so that a reader finds the old content or the
// new, whole. False, with the old file as it was, when the new one could not be written.
bool replaceFile(const std::string& path, std::span<const unsigned char> bytes);

enum class FilePublish { Published, Exists, Failed };

// Creates the file, mode 0600, with its whole content, unless a file of that name exists; never replaces one.
FilePublish publishFile(const std::string& path, std::span<const unsigned char> bytes);

// Makes the directory, with missing parents, and leaves it readable by the user alone.
bool makePrivateDirectory(const std::string& path);

// Holds an exclusive lock on a lock file (made when missing) until it goes; excludes other processes and other
// holders in this one.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isHeld() const { return held_; }

private:
    int descriptor_ = -1;
    bool held_ = false;
};

}  // namespace zyn::storage
