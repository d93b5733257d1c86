#pragma once

#include <curl/curl.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Floors.h"
#include "runtime/CHandle.h"
#include "runtime/SecureString.h"

// The pieces that the floors share: one libcurl connection, the message values that libxml2 gives, and a
// SQLCipher file with the module's tables. Only the floors use them.
namespace bench::bare {

// One easy handle, so one connection that every request reuses, with the cookie engine on.
class Connection {
public:
    explicit Connection(const ServerAddress& server);
    // The answer's body; Failure on a transport error or a status of 400 or more.
    const std::string& perform(const Request& request);

private:
    std::string base_;
    zyn::CHandle<CURL, curl_easy_cleanup> handle_;
    zyn::CHandle<curl_slist, curl_slist_free_all> resolve_;
    std::string body_;
};

// The columns of the module's Voicemails table, in its order.
inline constexpr std::size_t kMessageColumns = 19;
inline constexpr std::size_t kRecipientValues = 4;

// What a message row and its recipients' rows hold.
struct MessageValues {
    std::array<std::string, kMessageColumns> columns;
    std::vector<std::array<std::string, kRecipientValues>> recipients;
};

// Parses an answer; Failure when it is no XML.
zyn::CHandle<xmlDoc, xmlFreeDoc> parse(const std::string& body);
// Every message of a parsed answer (a list, or one message), merged by message id into `messages`; a message
// that has recipients gives them. `folder` fills the folder column where it is not set yet.
void collectMessages(const xmlDoc& document, const std::string& folder, std::map<std::string, MessageValues>& messages);
// The URIs of a message's audio attachments, from its details.
std::vector<std::string> audioUris(const xmlDoc& document);

// A SQLCipher file, open and keyed.
class Database {
public:
    Database(const std::string& path, const zyn::SecureString& key, bool create);
    ~Database() = default;

    sqlite3* get() const { return connection_.get(); }
    void exec(const char* sql);
    // The module's tables, in a new file whose auto-vacuum mode is the module's.
    void createTables();

private:
    zyn::CHandle<sqlite3, sqlite3_close_v2> connection_;
};

using Statement = zyn::CHandle<sqlite3_stmt, sqlite3_finalize>;
Statement prepare(const Database& database, const char* sql);
// Steps a statement that returns no row, and resets it with its bindings cleared.
void run(const Database& database, sqlite3_stmt* statement);

}  // namespace bench::bare
