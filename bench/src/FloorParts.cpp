#include "FloorParts.h"

#include <libxml/parser.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "Common.h"

namespace bench::bare {
namespace {

std::size_t appendBody(char* bytes, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(bytes, size * count);
    return size * count;
}

std::string_view nameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// The element's text, when its first child is text.
std::string textOf(const xmlNode* node) {
    const xmlNode* child = node->children;
    if (!child || child->type != XML_TEXT_NODE || !child->content) return {};
    return reinterpret_cast<const char*>(child->content);
}

template <typename Visit>
void forEachElement(const xmlNode* parent, Visit visit) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) visit(child);
}

// Where each column of a message row comes from in a Message element; the folder comes from the request.
constexpr std::size_t kIdColumn = 0;
constexpr std::size_t kFolderColumn = 1;
const std::unordered_map<std::string_view, std::size_t>& columnOfPath() {
    static const std::unordered_map<std::string_view, std::size_t> columns{
        {"MsgId", 0},
        {"Read", 2},
        {"Dispatch", 3},
        {"Secure", 4},
        {"Subject", 5},
        {"Priority", 6},
        {"Sensitivity", 7},
        {"URI", 8},
        {"From/DisplayName", 9},
        {"From/SmtpAddress", 10},
        {"CallerId/CallerName", 11},
        {"CallerId/CallerNumber", 12},
        {"ArrivalTime", 13},
        {"Size", 14},
        {"Duration", 15},
        {"FromSub", 16},
        {"MsgType", 17},
        {"IMAPUid", 18},
    };
    return columns;
}

// A recipient's type and address, in the order of the recipient table's value columns.
std::array<std::string, kRecipientValues> recipientOf(const xmlNode* recipient) {
    std::array<std::string, kRecipientValues> values;
    forEachElement(recipient, [&](const xmlNode* part) {
        if (nameOf(part) == "Type") values[0] = textOf(part);
        if (nameOf(part) != "Address") return;
        forEachElement(part, [&](const xmlNode* field) {
            const auto name = nameOf(field);
            if (name == "DisplayName") values[1] = textOf(field);
            if (name == "SmtpAddress") values[2] = textOf(field);
            if (name == "DtmfAccessId") values[3] = textOf(field);
        });
    });
    return values;
}

void collectMessage(const xmlNode* message, const std::string& folder, std::map<std::string, MessageValues>& messages) {
    MessageValues values;
    bool hasRecipients = false;
    const auto& columns = columnOfPath();
    const auto put = [&](const std::string& path, const xmlNode* node) {
        if (const auto column = columns.find(path); column != columns.end())
            values.columns[column->second] = textOf(node);
    };
    forEachElement(message, [&](const xmlNode* field) {
        const std::string name(nameOf(field));
        if (name == "From" || name == "CallerId") {
            forEachElement(field, [&](const xmlNode* part) { put(name + "/" + std::string(nameOf(part)), part); });
        } else if (name == "Recipients") {
            hasRecipients = true;
            forEachElement(field,
                           [&](const xmlNode* recipient) { values.recipients.push_back(recipientOf(recipient)); });
        } else {
            put(name, field);
        }
    });
    const std::string id = values.columns[kIdColumn];
    if (id.empty()) return;
    auto& merged = messages[id];
    for (std::size_t column = 0; column < kMessageColumns; ++column)
        if (merged.columns[column].empty()) merged.columns[column] = std::move(values.columns[column]);
    if (merged.columns[kFolderColumn].empty()) merged.columns[kFolderColumn] = folder;
    if (hasRecipients) merged.recipients = std::move(values.recipients);
}

}  // namespace

// ---- the connection ----

Connection::Connection(const ServerAddress& server)
    : base_("https://" + server.name + ":" + std::to_string(server.restPort)), handle_(curl_easy_init()) {
    if (!handle_) throw Failure("curl_easy_init failed");
    const std::string mapping = server.name + ":" + std::to_string(server.restPort) + ":127.0.0.1";
    resolve_.reset(curl_slist_append(nullptr, mapping.c_str()));
    CURL* handle = handle_.get();
    curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve_.get());
    curl_easy_setopt(handle, CURLOPT_CAINFO, server.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body_);
}

const std::string& Connection::perform(const Request& request) {
    CURL* handle = handle_.get();
    body_.clear();
    const std::string url = base_ + request.path + (request.query.empty() ? "" : "?" + request.query);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    zyn::CHandle<curl_slist, curl_slist_free_all> headers;
    const auto addHeader = [&](const std::string& header) {
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    };
    if (!request.contentType.empty()) addHeader("Content-Type: " + request.contentType);
    if (!request.authorization.empty()) addHeader("Authorization: " + request.authorization);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERPWD, request.credentials.empty() ? nullptr : request.credentials.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status >= 400)
        throw Failure(request.method + " " + request.path + ": " + curl_easy_strerror(result) + ", status " +
                      std::to_string(status));
    return body_;
}

// ---- answers ----

zyn::CHandle<xmlDoc, xmlFreeDoc> parse(const std::string& body) {
    zyn::CHandle<xmlDoc, xmlFreeDoc> document(
        xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr, XML_PARSE_NONET));
    if (!document) throw Failure("an answer is no XML");
    return document;
}

void collectMessages(const xmlDoc& document, const std::string& folder,
                     std::map<std::string, MessageValues>& messages) {
    const xmlNode* root = xmlDocGetRootElement(&document);
    if (!root) return;
    if (nameOf(root) == "Message") {
        collectMessage(root, folder, messages);
        return;
    }
    forEachElement(root, [&](const xmlNode* message) {
        if (nameOf(message) == "Message") collectMessage(message, folder, messages);
    });
}

std::vector<std::string> audioUris(const xmlDoc& document) {
    std::vector<std::string> uris;
    forEachElement(xmlDocGetRootElement(&document), [&](const xmlNode* field) {
        if (nameOf(field) != "Attachments") return;
        forEachElement(field, [&](const xmlNode* attachment) {
            std::string uri;
            bool audio = false;
            forEachElement(attachment, [&](const xmlNode* part) {
                if (nameOf(part) == "URI") uri = textOf(part);
                if (nameOf(part) == "contentType") audio = textOf(part).starts_with("audio/");
            });
            if (audio && !uri.empty()) uris.push_back(uri);
        });
    });
    return uris;
}

// ---- the database ----

Database::Database(const std::string& path, const zyn::SecureString& key, bool create) {
    sqlite3* opened = nullptr;
    const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    const int result = sqlite3_open_v2(path.c_str(), &opened, flags, nullptr);
    connection_.reset(opened);
    if (result != SQLITE_OK) throw Failure("cannot open " + path);
    zyn::SecureBuffer text;
    key.get(text);
    if (sqlite3_key(opened, text.data(), static_cast<int>(text.size())) != SQLITE_OK)
        throw Failure("cannot key " + path);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(connection_.get(), sql, nullptr, nullptr, &message);
    const zyn::CHandle<char, sqlite3_free> freed(message);
    if (result != SQLITE_OK) throw Failure(std::string(sql) + ": " + (message ? message : "failed"));
}

void Database::createTables() {
    exec("PRAGMA auto_vacuum = FULL;");
    exec(
        "CREATE TABLE Voicemails (messageID VARCHAR(255) PRIMARY KEY, folderName VARCHAR(255), isRead TINYINT(1), "
        "isDispatch TINYINT(1), isSecure TINYINT(1), subject VARCHAR(255), priority TINYINT(1), sensitivity "
        "TINYINT(1), uri VARCHAR(255), fromDisplayName VARCHAR(255), fromSmtpAddress VARCHAR(255), "
        "callerIdCallerName VARCHAR(255), callerIdCallerNumber VARCHAR(255), arrivalTime VARCHAR(255), size INT, "
        "duration INT, isFromSub VARCHAR(255), messageType VARCHAR(255), imapUid VARCHAR(255))");
    exec("CREATE TABLE VoicemailAttachments (attachmentID VARCHAR(255) PRIMARY KEY, attachmentData BLOB)");
    exec(
        "CREATE TABLE VoicemailRecipients (recipientID VARCHAR(255) PRIMARY KEY, type VARCHAR(255), displayName "
        "VARCHAR(255), smtpAddress VARCHAR(255), dtmfAccessId VARCHAR(255))");
}

Statement prepare(const Database& database, const char* sql) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(database.get(), sql, -1, &prepared, nullptr) != SQLITE_OK)
        throw Failure(std::string("cannot prepare ") + sql + ": " + sqlite3_errmsg(database.get()));
    return Statement(prepared);
}

void run(const Database& database, sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE) throw Failure(std::string("a statement failed: ") + sqlite3_errmsg(database.get()));
}

}  // namespace bench::bare
