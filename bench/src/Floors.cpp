#include "Floors.h"

#include <random>

#include "Common.h"
#include "FloorParts.h"

namespace bench {
namespace {

using namespace bare;

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The folder of a folder list's path ("/vmrest/mailbox/folders/inbox/messages"); empty for any other path.
std::string folderOf(const std::string& path) {
    static const std::string prefix = "/vmrest/mailbox/folders/";
    if (!path.starts_with(prefix)) return {};
    return path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace

zyn::SecureString randomDatabaseKey() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string text = "x'";
    for (int i = 0; i < 64; ++i) text += kDigits[random() % 16];
    text += "'";
    return zyn::SecureString(text);
}

std::int64_t signInFloor(const ServerAddress& server, const std::vector<Request>& requests,
                         const std::string& databasePath, std::size_t& rows) {
    const zyn::SecureString key = randomDatabaseKey();
    const std::int64_t start = nowNs();
    std::map<std::string, MessageValues> messages;
    {
        Connection connection(server);
        for (const auto& request : requests) {
            const std::string& body = connection.perform(request);
            // The answers that carry no XML (none, or audio) have nothing to parse.
            if (body.empty() || body.front() != '<') continue;
            const auto document = parse(body);
            collectMessages(*document, folderOf(request.path), messages);
        }
    }
    Database database(databasePath, key, true);
    database.createTables();
    database.exec("BEGIN");
    const auto message = prepare(
        database, "INSERT OR REPLACE INTO Voicemails VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const auto recipient = prepare(database, "INSERT OR REPLACE INTO VoicemailRecipients VALUES (?, ?, ?, ?, ?)");
    for (const auto& [id, values] : messages) {
        for (std::size_t index = 0; index < values.recipients.size(); ++index) {
            bindText(recipient.get(), 1, id + "-" + std::to_string(index));
            for (std::size_t value = 0; value < kRecipientValues; ++value)
                bindText(recipient.get(), static_cast<int>(value + 2), values.recipients[index][value]);
            run(database, recipient.get());
        }
        for (std::size_t column = 0; column < kMessageColumns; ++column)
            bindText(message.get(), static_cast<int>(column + 1), values.columns[column]);
        run(database, message.get());
    }
    database.exec("COMMIT");
    rows = messages.size();
    return nowNs() - start;
}

std::int64_t restartFloor(const std::string& databasePath, const zyn::SecureString& key, std::size_t& rows) {
    const std::int64_t start = nowNs();
    Database database(databasePath, key, false);
    std::vector<MessageValues> messages;
    const auto readMessages = prepare(database, "SELECT * FROM Voicemails");
    while (sqlite3_step(readMessages.get()) == SQLITE_ROW) {
        MessageValues values;
        for (std::size_t column = 0; column < kMessageColumns; ++column)
            values.columns[column] = columnText(readMessages.get(), static_cast<int>(column));
        messages.push_back(std::move(values));
    }
    std::vector<std::array<std::string, kRecipientValues + 1>> recipients;
    const auto readRecipients = prepare(database, "SELECT * FROM VoicemailRecipients");
    while (sqlite3_step(readRecipients.get()) == SQLITE_ROW) {
        std::array<std::string, kRecipientValues + 1> values;
        for (std::size_t column = 0; column <= kRecipientValues; ++column)
            values[column] = columnText(readRecipients.get(), static_cast<int>(column));
        recipients.push_back(std::move(values));
    }
    std::vector<std::string> cachedAudio;
    const auto readKeys = prepare(database, "SELECT attachmentID FROM VoicemailAttachments ORDER BY attachmentID");
    while (sqlite3_step(readKeys.get()) == SQLITE_ROW) cachedAudio.push_back(columnText(readKeys.get(), 0));
    rows = messages.size();
    return nowNs() - start;
}

std::int64_t prefetchFloor(const ServerAddress& server, const Request& signIn, const std::vector<std::string>& ids,
                           const std::string& databasePath, std::size_t& bytes) {
    const zyn::SecureString key = randomDatabaseKey();
    Connection connection(server);
    connection.perform(signIn);
    bytes = 0;
    const std::int64_t start = nowNs();
    Database database(databasePath, key, true);
    database.createTables();
    const auto insert = prepare(database, "INSERT OR REPLACE INTO VoicemailAttachments VALUES (?, ?)");
    for (const auto& id : ids) {
        const auto details = parse(connection.perform({.method = "GET", .path = "/vmrest/messages/" + id}));
        std::size_t index = 0;
        database.exec("BEGIN");
        for (const auto& uri : audioUris(*details)) {
            const std::string& audio = connection.perform({.method = "GET", .path = uri});
            bindText(insert.get(), 1, id + "-" + std::to_string(index++));
            sqlite3_bind_blob(insert.get(), 2, audio.data(), static_cast<int>(audio.size()), SQLITE_TRANSIENT);
            run(database, insert.get());
            bytes += audio.size();
        }
        database.exec("COMMIT");
    }
    return nowNs() - start;
}

std::int64_t cachedAudioFloor(const std::string& databasePath, const zyn::SecureString& key,
                              const std::string& messageId, std::size_t& bytes) {
    const std::int64_t start = nowNs();
    std::vector<char> audio;
    {
        Database database(databasePath, key, false);
        const auto read = prepare(database, "SELECT attachmentData FROM VoicemailAttachments WHERE attachmentID = ?");
        bindText(read.get(), 1, messageId + "-0");
        if (sqlite3_step(read.get()) == SQLITE_ROW) {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(read.get(), 0));
            audio.assign(blob, blob + sqlite3_column_bytes(read.get(), 0));
        }
    }
    const std::int64_t took = nowNs() - start;
    bytes = audio.size();
    if (audio.empty()) throw Failure("no cached audio for " + messageId + " in " + databasePath);
    return took;
}

}  // namespace bench
