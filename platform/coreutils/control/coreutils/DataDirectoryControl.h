#pragma once

#include <string>

namespace QorCoreUtils::FileUtils {

// An empty path goes back to the default: "voicemail-service" in the XDG data home.
void setLocalAppDataDirectory(const std::string& path);

}  // namespace QorCoreUtils::FileUtils
