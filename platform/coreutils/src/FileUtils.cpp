#include "coreutils/FileUtils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "coreutils/DataDirectoryControl.h"
#include "runtime/Guarded.h"
#include "runtime/NeverDestroyed.h"

namespace QorCoreUtils::FileUtils {
namespace {

namespace fs = std::filesystem;

zyn::Guarded<std::string>& chosenDataDirectory() {
    static zyn::NeverDestroyed<zyn::Guarded<std::string>> path;
    return *path;
}

fs::path dataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == kFileSeparator) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share";
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found);
    return fs::path(found ? found->pw_dir : ".") / ".local/share";
}

}  // namespace

bool fileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool isDirectory(const std::string& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

std::string getParentDirectory(const std::string& path) {
    // "/data/voicemail/" names the directory "voicemail", whose parent is "/data"; the root stays itself.
    const auto last = path.find_last_not_of(kFileSeparator);
    return last == std::string::npos ? path.substr(0, 1) : fs::path(path.substr(0, last + 1)).parent_path().string();
}

bool createDirectory(const std::string& path) {
    fs::path reached;
    for (const auto& name : fs::path(path)) {
        reached /= name;
        mkdir(reached.c_str(), S_IRWXU);
    }
    return isDirectory(path);
}

int removeFile(const std::string& path) {
    return unlink(path.c_str());
}

bool removeDirectory(const std::string& path) {
    // With a trailing separator the system would follow a link in the last place.
    const std::string exact = path.substr(0, path.find_last_not_of(kFileSeparator) + 1);
    std::error_code error;
    return fs::remove_all(exact, error) > 0 && !error;
}

std::string getLocalAppDataDirectory() {
    const std::string chosen = chosenDataDirectory().get();
    return chosen.empty() ? (dataHome() / "voicemail-service").string() : chosen;
}

void setLocalAppDataDirectory(const std::string& path) {
    chosenDataDirectory().set(path);
}

}  // namespace QorCoreUtils::FileUtils
