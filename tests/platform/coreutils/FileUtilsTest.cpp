#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "coreutils/DataDirectoryControl.h"
#include "coreutils/FileUtils.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace QorCoreUtils::FileUtils;

namespace {

unsigned modeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(FileUtils, CreatesMissingParentsEachWithOwnerOnlyMode) {
    const test::TempDir root;
    ASSERT_TRUE(createDirectory(root / "a/b/c/"));
    for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(root / made), 0700u) << made;
    EXPECT_TRUE(createDirectory(root / "a/b")) << "a directory that is there already";

    test::writeFile(root / "file", "");
    EXPECT_FALSE(createDirectory(root / "file/below"));
    EXPECT_FALSE(createDirectory(root / "file"));
}

TEST(FileUtils, TellsFilesDirectoriesAndLinksApart) {
    const test::TempDir root;
    test::writeFile(root / "file", "");
    fs::create_directory(root / "dir");
    fs::create_directory_symlink(root / "dir", root / "link");
    fs::create_symlink(root / "gone", root / "dangling");
    const struct {
        const char* name;
        bool exists, directory;
    } cases[] = {
        {"file", true, false},      {"dir", true, true},       {"link", true, true},
        {"dangling", false, false}, {"missing", false, false},
    };
    for (const auto& [name, exists, directory] : cases) {
        EXPECT_EQ(fileExists(root / name), exists) << name;
        EXPECT_EQ(isDirectory(root / name), directory) << name;
    }
}

TEST(FileUtils, RemovesLinksWithoutFollowingThem) {
    const test::TempDir root;
    fs::create_directories(root / "kept");
    test::writeFile(root / "kept/precious", "x");
    fs::create_directories(root / "cache/inner");
    fs::create_directory_symlink(root / "kept", root / "cache/inner/to-directory");
    fs::create_symlink(root / "kept/precious", root / "cache/to-file");
    fs::create_directory_symlink(root / "kept", root / "alias");

    EXPECT_TRUE(removeDirectory(root / "cache"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "cache")));
    EXPECT_TRUE(removeDirectory(root / "alias/")) << "a link with a trailing separator is still the link";
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "alias")));
    EXPECT_EQ(test::readFile(root / "kept/precious"), "x");

    fs::create_symlink(root / "kept/precious", root / "file-link");
    EXPECT_EQ(removeFile(root / "file-link"), 0);
    EXPECT_EQ(test::readFile(root / "kept/precious"), "x");
    EXPECT_NE(removeFile(root / "file-link"), 0);
    EXPECT_FALSE(removeDirectory(root / "nothing"));
}

TEST(FileUtils, ParentDirectoryIgnoresTrailingSeparators) {
    const struct {
        std::string path, parent;
    } cases[] = {
        {"/data/voicemail/session.xml", "/data/voicemail"},
        {"/data/voicemail/", "/data"},
        {"data//voicemail//", "data"},
        {"/data", "/"},
        {"/", "/"},
        {"session.xml", ""},
        {"", ""},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(getParentDirectory(path), parent) << path;
}

TEST(FileUtils, LocalAppDataDirectoryIsTheHostsChoiceElseUnderTheDataHome) {
    {
        const ScopedVariable data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(getLocalAppDataDirectory(), "/srv/data/voicemail-service");
    }
    {
        const ScopedVariable data("XDG_DATA_HOME", "relative/data"), home("HOME", "/home/someone");
        EXPECT_EQ(getLocalAppDataDirectory(), "/home/someone/.local/share/voicemail-service");
    }
    setLocalAppDataDirectory("/var/lib/client");
    EXPECT_EQ(getLocalAppDataDirectory(), "/var/lib/client");
    setLocalAppDataDirectory("");
    const ScopedVariable data("XDG_DATA_HOME", nullptr), home("HOME", "/home/someone");
    EXPECT_EQ(getLocalAppDataDirectory(), "/home/someone/.local/share/voicemail-service");
}
