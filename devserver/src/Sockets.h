#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <set>
#include <string>

// The few socket operations that the loopback server needs beyond what cpp-httplib does itself.
namespace devserver::sockets {

// A descriptor of our own for a socket that someone else opened, and the socket's identity.
struct Duplicate {
    int descriptor = -1;
    ino_t inode = 0;
};

bool isLoopbackAddress(const std::string& address);
std::optional<sockaddr_storage> localAddress(int descriptor);

// The accept loop of cpp-httplib tells nobody which descriptor it accepted. This finds it: the one socket of this
// process that is bound to `local`, has a peer and is not among the `known` sockets. Call it on the accepting
// thread right after accept, when every earlier accepted socket that is still open is known. Empty when there is
// none, or several.
std::optional<Duplicate> duplicateAcceptedSocket(const sockaddr_storage& local, const std::set<ino_t>& known);

void widenBacklog(int listeningDescriptor);
void setNoDelay(int descriptor);
// Ends both directions at once: the peer reads end of stream, and whatever the server writes later fails.
void shutDown(int descriptor);
void closeDescriptor(int descriptor);

// Writing to a socket that the peer or we closed raises SIGPIPE, which ends the process unless it is blocked.
// cpp-httplib and OpenSSL write without MSG_NOSIGNAL, so each server thread blocks it for itself.
void blockBrokenPipeSignal();
void nameCurrentThread(const char* name);

}  // namespace devserver::sockets
