#include "StorageFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "coreutils/FileUtils.h"
#include "runtime/StringUtils.h"

namespace zyn::storage {
namespace {

constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
constexpr mode_t kPrivateDirectory = S_IRWXU;

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    // Closing reports what a delayed write could not store.
    bool close() { return ::close(std::exchange(descriptor_, -1)) == 0; }

private:
    int descriptor_;
};

bool writeAll(int descriptor, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const std::string parent = QorCoreUtils::FileUtils::getParentDirectory(path);
    return parent.empty() ? "." : parent;
}

// A rename or a link lasts through a crash only once its directory has reached the disk. Logs a failure: readers
// see the new name already, only its survival of a crash is in doubt.
void syncDirectoryOf(const std::string& path) {
    const Descriptor handle(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle || ::fsync(handle.get()) != 0) {
        ZYN_LOG_WARNING(storageLogger(), "cannot flush a directory: " << errorText(errno));
    }
}

// A file beside `path` under a fresh name, holding `bytes` on disk; removed again when it goes unless kept.
class TemporaryFile {
public:
    TemporaryFile(const std::string& path, std::span<const unsigned char> bytes) {
        const std::filesystem::path target(path);
        std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        // Made with O_EXCL and mode 0600.
        Descriptor handle(::mkostemp(name.data(), O_CLOEXEC));
        if (!handle) {
            error_ = errno;
            return;
        }
        path_ = std::move(name);
        // The umask may have taken more than the group's and others' rights.
        if (::fchmod(handle.get(), kPrivateFile) != 0 || !writeAll(handle.get(), bytes) || ::fsync(handle.get()) != 0 ||
            !handle.close()) {
            error_ = errno;
            return;
        }
        written_ = true;
    }
    ~TemporaryFile() {
        if (path_) ::unlink(path_->c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isWritten() const { return written_; }
    int error() const { return error_; }
    const std::string& path() const { return *path_; }
    void keep() { path_.reset(); }

private:
    std::optional<std::string> path_;
    bool written_ = false;
    int error_ = 0;
};

}  // namespace

ZynLoggerHandle storageLogger() {
    static const ZynLoggerHandle logger = ZynLog_getZynLogger("securestorage");
    return logger;
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

WipedBytes::~WipedBytes() {
    secureZero(data(), size());
}

FileRead readWholeFile(const std::string& path, std::size_t largest, WipedBytes& bytes) {
    // Opening a pipe put in the file's place would wait for a writer: without O_NONBLOCK it never returns.
    const Descriptor handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!handle) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
    struct stat status {};
    if (::fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::size_t>(status.st_size) > largest) {
        return FileRead::Unreadable;
    }
    WipedBytes content(static_cast<std::size_t>(status.st_size));
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t got = ::read(handle.get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // Files are replaced, never changed in place, so a short one is damaged.
        if (got <= 0) return FileRead::Unreadable;
        done += static_cast<std::size_t>(got);
    }
    bytes.swap(content);
    return FileRead::Read;
}

bool replaceFile(const std::string& path, std::span<const unsigned char> bytes) {
    TemporaryFile temporary(path, bytes);
    if (!temporary.isWritten()) {
        ZYN_LOG_WARNING(storageLogger(), "cannot write a new file: " << errorText(temporary.error()));
        return false;
    }
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        ZYN_LOG_WARNING(storageLogger(), "cannot put a new file in place: " << errorText(errno));
        return false;
    }
    temporary.keep();
    syncDirectoryOf(path);
    return true;
}

FilePublish publishFile(const std::string& path, std::span<const unsigned char> bytes) {
    const TemporaryFile temporary(path, bytes);
    if (!temporary.isWritten()) {
        ZYN_LOG_WARNING(storageLogger(), "cannot write a new file: " << errorText(temporary.error()));
        return FilePublish::Failed;
    }
    // Unlike a rename, a link never takes the place of a file that another thread or process published first.
    if (::link(temporary.path().c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) return FilePublish::Exists;
        ZYN_LOG_WARNING(storageLogger(), "cannot put a new file in place: " << errorText(errno));
        return FilePublish::Failed;
    }
    syncDirectoryOf(path);
    return FilePublish::Published;
}

bool makePrivateDirectory(const std::string& path) {
    if (!QorCoreUtils::FileUtils::createDirectory(path)) return false;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return (status.st_mode & 07777) == kPrivateDirectory || ::chmod(path.c_str(), kPrivateDirectory) == 0;
}

FileLock::FileLock(const std::string& path)
    : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFile)) {
    if (descriptor_ < 0) {
        ZYN_LOG_WARNING(storageLogger(), "cannot open a lock file: " << errorText(errno));
        return;
    }
    int result;
    while ((result = ::flock(descriptor_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    held_ = result == 0;
    if (!held_) ZYN_LOG_WARNING(storageLogger(), "cannot lock a lock file: " << errorText(errno));
}

FileLock::~FileLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace zyn::storage
