#pragma once

#include <string>

namespace QorCoreUtils::FileUtils {

inline constexpr char kFileSeparator = '/';

// True for a directory too.
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Empty for a bare name.
std::string getParentDirectory(const std::string& path);
// Makes missing parents as well, each with mode 0700. True when the directory is there afterwards.
bool createDirectory(const std::string& path);
// 0 when removed.
int removeFile(const std::string& path);
// Removes everything below it too. Symbolic links are removed, never followed.
bool removeDirectory(const std::string& path);

// Where the client keeps this user's data. It may not exist yet.
std::string getLocalAppDataDirectory();

}  // namespace QorCoreUtils::FileUtils
