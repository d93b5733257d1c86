/*
 * Wraps the POSIX and Linux calls for sockets, signals and thread names in small functions that
 * keep no state between calls. The longest path is the search for an accepted socket: it walks the
 * process's own descriptor table, narrows the entries by inode, local address and peer, and hands
 * out a duplicate only if exactly one remains and its inode still matches.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace devserver::sockets {
namespace {

struct CloseDirectory {
    // unique_ptr calls this only for a non-null handle, so a failed opendir never reaches
    // closedir.
    void operator()(DIR* directory) const { closedir(directory); }
};

// Compares only family, port and address, so other bytes of the storage cannot make equal
// endpoints differ. A family other than IPv4 or IPv6 never matches, not even itself.
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

bool hasPeer(int descriptor) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    return getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

// The inode of the socket that a /proc/self/fd entry links to, or 0 for anything else. Reading the link does not
// touch the descriptor.
ino_t socketInode(int directory, const char* name) {
    // Zero-filled and read one byte short, so the text stays terminated for strtoull:
    // "socket:[4711]" gives 4711.
    std::array<char, 64> link{};
    const auto size = readlinkat(directory, name, link.data(), link.size() - 1);
    constexpr std::string_view prefix = "socket:[";
    const std::string_view text(link.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!text.starts_with(prefix)) return 0;
    return static_cast<ino_t>(std::strtoull(text.data() + prefix.size(), nullptr, 10));
}

}  // namespace

bool isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::optional<sockaddr_storage> localAddress(int descriptor) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    return address;
}

std::optional<Duplicate> duplicateAcceptedSocket(const sockaddr_storage& local, const std::set<ino_t>& known) {
    const std::unique_ptr<DIR, CloseDirectory> directory(opendir("/proc/self/fd"));
    if (!directory) return std::nullopt;
    int found = -1;
    ino_t foundInode = 0;
    int candidates = 0;
    while (const dirent* entry = readdir(directory.get())) {
        const ino_t inode = socketInode(dirfd(directory.get()), entry->d_name);
        if (inode == 0 || known.count(inode)) continue;
        // Other threads' sockets are only asked for their addresses, which touches nothing they do with them. The
        // listening socket shares the address but has no peer.
        const int descriptor = std::atoi(entry->d_name);
        const auto address = localAddress(descriptor);
        if (!address || !sameAddress(*address, local) || !hasPeer(descriptor)) continue;
        found = descriptor;
        foundInode = inode;
        ++candidates;
    }
    if (candidates != 1) return std::nullopt;
    // This thread accepted it a moment ago and nobody closes it before its task runs; still, check.
    const int duplicate = fcntl(found, F_DUPFD_CLOEXEC, 0);
    struct stat status {};
    if (duplicate >= 0 && fstat(duplicate, &status) == 0 && status.st_ino == foundInode) {
        // The caller owns this descriptor and has to close it; the original stays with whoever
        // accepted it.
        return Duplicate{duplicate, foundInode};
    }
    if (duplicate >= 0) close(duplicate);
    return std::nullopt;
}

void widenBacklog(int listeningDescriptor) {
    // On a socket that already listens, this only changes the queue length, which the kernel caps
    // at its own limit.
    listen(listeningDescriptor, SOMAXCONN);
}

void setNoDelay(int descriptor) {
    const int on = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void shutDown(int descriptor) {
    shutdown(descriptor, SHUT_RDWR);
}

void closeDescriptor(int descriptor) {
    close(descriptor);
}

void blockBrokenPipeSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    // Changes the mask of the calling thread only; a blocked write then fails with EPIPE instead.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void nameCurrentThread(const char* name) {
    // Linux takes at most 15 characters plus the terminator; a longer name is refused and the old
    // one stays.
    pthread_setname_np(pthread_self(), name);
}

}  // namespace devserver::sockets
