/*
 * Composes the SQL texts of the four tables from shared prefixes and names, and makes and takes
 * apart the keys that tie attachment and recipient rows to their message. The per-table texts sit
 * in one array, built on first use and indexed by table type; the other texts are constants made
 * at start-up. Writer and reader meet in the key format: ownedKey makes "12-3", ownedRows selects
 * it by range and ownerOfKey splits it again.
 */
#include "Voicemail/storage/DatabaseSchema.h"

namespace zyn::schema {

namespace {

// The constants of this file are initialized in the order they stand, so the prefixes and names
// must stay above the texts composed from them.
const std::string kSelectAllPrefix = "SELECT * FROM ";
const std::string kDropPrefix = "DROP TABLE ";
const std::string kCreatePrefix = "CREATE TABLE  ";
const std::string kInsertPrefix = "INSERT OR REPLACE INTO ";
const std::string kDeletePrefix = "DELETE FROM ";
const std::string kUpdatePrefix = "UPDATE ";

const std::string kVoicemails = "Voicemails";
const std::string kBroadcastVoicemails = "BroadcastVoicemails";
const std::string kVoicemailAttachments = "VoicemailAttachments";
const std::string kVoicemailRecipients = "VoicemailRecipients";

// The rows of one owner, found through the primary key's index.
std::string ownedRows(const std::string& key) {
    // For the id "12" the range runs from "12-" up to "12.", as '.' directly follows '-' in ASCII.
    // The digit test drops keys of other owners in that range, such as "12-a-0"; the length test
    // drops a bare "12-", whose empty rest would pass the GLOB test.
    return " WHERE " + key + " >= ?1 AND " + key + " < ?2 AND length(" + key + ") > length(?1) AND substr(" + key +
           ", length(?1) + 1) NOT GLOB '*[^0-9]*'";
}

}  // namespace

const std::array<TableTexts, kTableCount>& tables() {
    // table() uses the type's value as the index, so the entries must stand in the order of the
    // enum. The inserts name no columns: values bind in the column order of the CREATE text, one
    // marker to a column.
    static const std::array<TableTexts, kTableCount> texts{{
        {kVoicemails,
         kCreatePrefix + kVoicemails +
             " (messageID VARCHAR(255) PRIMARY KEY, folderName VARCHAR(255), isRead TINYINT(1),isDispatch\tTINYINT(1), "
             "isSecure TINYINT(1), subject VARCHAR(255), priority TINYINT(1), sensitivity TINYINT(1), uri "
             "VARCHAR(255), fromDisplayName VARCHAR(255),fromSmtpAddress VARCHAR(255), callerIdCallerName "
             "VARCHAR(255), callerIdCallerNumber VARCHAR(255), arrivalTime VARCHAR(255), size INT, duration INT, "
             "isFromSub VARCHAR(255), messageType VARCHAR(255),imapUid VARCHAR(255))",
         kInsertPrefix + kVoicemails + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         kDeletePrefix + kVoicemails + " WHERE messageID = ?", kDeletePrefix + kVoicemails},
        {kBroadcastVoicemails,
         kCreatePrefix + kBroadcastVoicemails +
             " (messageID VARCHAR(255) PRIMARY KEY, streamFileID VARCHAR(255), uri VARCHAR(255), subscriberID "
             "VARCHAR(255), creationDate VARCHAR(255), startDate VARCHAR(255), endDate VARCHAR(255), streamFile "
             "VARCHAR(255) )",
         kInsertPrefix + kBroadcastVoicemails + " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
         kDeletePrefix + kBroadcastVoicemails + " WHERE messageID = ?", kDeletePrefix + kBroadcastVoicemails},
        {kVoicemailAttachments,
         kCreatePrefix + kVoicemailAttachments + " ( attachmentID VARCHAR(255) PRIMARY KEY, attachmentData BLOB )",
         kInsertPrefix + kVoicemailAttachments + " VALUES (?,?)",
         kDeletePrefix + kVoicemailAttachments + ownedRows("attachmentID"), kDeletePrefix + kVoicemailAttachments},
        {kVoicemailRecipients,
         kCreatePrefix + kVoicemailRecipients +
             " ( recipientID VARCHAR(255) PRIMARY KEY, type VARCHAR(255), displayName VARCHAR(255), smtpAddress "
             "VARCHAR(255), dtmfAccessId VARCHAR(255) )",
         kInsertPrefix + kVoicemailRecipients + " VALUES (?,?,?,?,?)",
         kDeletePrefix + kVoicemailRecipients + ownedRows("recipientID"), kDeletePrefix + kVoicemailRecipients},
    }};
    return texts;
}

const TableTexts& table(TableType type) {
    // The value is not range-checked here, so a plain number must be checked before it is cast to
    // TableType.
    return tables()[static_cast<std::size_t>(type)];
}

OwnerBounds ownerBounds(const std::string& id) {
    return {id + "-", id + "."};
}

std::string ownedKey(const std::string& id, std::size_t index) {
    return id + "-" + std::to_string(index);
}

// Splits at the last dash, so the id may hold dashes itself: "a-b-10" gives "a-b" and 10.
bool ownerOfKey(const std::string& key, std::string& id, std::size_t& index) {
    const auto dash = key.rfind('-');
    if (dash == std::string::npos || dash + 1 == key.size()) return false;
    std::size_t number = 0;
    for (std::size_t at = dash + 1; at < key.size(); ++at) {
        if (key[at] < '0' || key[at] > '9') return false;
        number = number * 10 + static_cast<std::size_t>(key[at] - '0');
    }
    // Written only after the whole rest proved to be digits, so a false result leaves the caller's
    // values untouched.
    id = key.substr(0, dash);
    index = number;
    return true;
}

const std::string kTableCheck = "SELECT name FROM sqlite_master WHERE type = 'table' and name = ?";
// The markers take isRead, folderName and then the id, in that order.
const std::string kUpdateVoicemail =
    kUpdatePrefix + kVoicemails + " SET isRead = ?, folderName = ? WHERE messageID = ?";
// In the key's order, which puts 10 before 2: the reader orders them by number.
const std::string kSelectAudio =
    "SELECT attachmentID, attachmentData FROM " + kVoicemailAttachments + ownedRows("attachmentID");
// In key order, which reads the keys from the key's index alone: a scan of the table would read a page of audio
// for every row.
const std::string kSelectAttachmentKeys =
    "SELECT attachmentID FROM " + kVoicemailAttachments + " ORDER BY attachmentID";
// Readers pick the columns by number, so they depend on the column order of the CREATE text.
const std::string kSelectAllRecipients = kSelectAllPrefix + kVoicemailRecipients;
const std::string kSelectRecipients = kSelectAllPrefix + kVoicemailRecipients + ownedRows("recipientID");
const std::string kDropAttachments = kDropPrefix + kVoicemailAttachments;

std::string selectAll(TableType type) {
    return kSelectAllPrefix + table(type).name;
}

}  // namespace zyn::schema
