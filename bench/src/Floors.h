#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/SecureString.h"

// The floors: the same work done with the bare libraries and nothing else, in the parent process, so that each
// figure of the module stands beside what libcurl, libxml2 and SQLCipher reach on this machine in the same run.
// Each returns the nanoseconds of the work it names; what it needs first (a session cookie, a copy of a file) is
// not counted. A floor that cannot do its work throws Failure.
namespace bench {

// The loopback server as the floors reach it: its certificate's name, resolved to 127.0.0.1.
struct ServerAddress {
    std::string name;
    std::uint16_t restPort = 0;
    std::string caFile;
};

// One request as the server received it from the module, to be sent again as it was.
struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::string contentType;
    std::string authorization;
    // "user:password", for libcurl's basic authentication; empty when `authorization` says it all.
    std::string credentials;
};

// A new SQLCipher key in the notation that the module's key has (x'<64 hex digits>'), so that keying costs the
// same.
zyn::SecureString randomDatabaseKey();

// The requests by libcurl on one connection, each answer parsed by libxml2 into the values of its messages; then
// a new SQLCipher file with the module's tables, and every message's row and its recipients' rows written in one
// transaction. `rows` is set to the number of message rows written.
std::int64_t signInFloor(const ServerAddress& server, const std::vector<Request>& requests,
                         const std::string& databasePath, std::size_t& rows);

// Opens a file that the module wrote, keys it, reads every value of every message row and recipient row and the
// keys of the cached audio, and closes it. `rows` is set to the number of message rows read.
std::int64_t restartFloor(const std::string& databasePath, const zyn::SecureString& key, std::size_t& rows);

// After `signIn` (not counted): for each message, its details and then its audio, by libcurl on one connection,
// the details parsed by libxml2 for the audio's URI; each recording written to a new SQLCipher file in a commit
// of its own. `bytes` is set to the audio bytes written.
std::int64_t prefetchFloor(const ServerAddress& server, const Request& signIn, const std::vector<std::string>& ids,
                           const std::string& databasePath, std::size_t& bytes);

// Opens a file that the module wrote, keys it, reads the recording of one message and closes it. `bytes` is set
// to its size.
std::int64_t cachedAudioFloor(const std::string& databasePath, const zyn::SecureString& key,
                              const std::string& messageId, std::size_t& bytes);

}  // namespace bench
