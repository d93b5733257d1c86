/*
 * Keeps a user's voicemails and broadcast messages in a local database file and in a set of
 * objects that the constructor fills from it. Database work runs in bursts: the outermost one
 * opens and checks the connection, nested ones on a valid connection only count, and the last one
 * to end closes it. The run functions prepare, bind and execute a statement, log its failure and
 * note damage, which makes the end of the outermost burst delete the file. The burst lock is taken
 * before the lock of the cached audio ids.
 */
#include "Voicemail/storage/DatabaseVoicemailStorage.h"

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "VoicemailUtils/ComponentLog.h"
#include "coreutils/FileUtils.h"
#include "runtime/Fips.h"
#include "runtime/NeverDestroyed.h"
#include "securestorage/EncryptFileUtils.h"

namespace zyn {

namespace {

using schema::TableType;

constexpr const char* kDatabaseSuffix = ".db";
// A user "anna" gets "anna.db.v2"; the bare "anna.db" is the older file that the constructor looks
// for.
constexpr const char* kVersionSuffix = ".v2";

// The file itself is damaged, or is no database for this key.
bool isUnreadable(const ErrorPtr& error) {
    // This decides whether the file is deleted, so passing conditions such as Busy or Locked must
    // not count. A null error is not unreadable.
    return error && (error->getCode() == static_cast<std::int32_t>(DatabaseErrorCode::NotADatabase) ||
                     error->getCode() == static_cast<std::int32_t>(DatabaseErrorCode::Corrupt));
}

// Without encryption the key stays empty and secure storage is not asked.
SecureString keyFromSecureStorage(bool encrypt) {
    SecureString key;
    if (encrypt) storage::EncryptFileUtils::getEncryptKeyForSQLite(key);
    return key;
}

}  // namespace

// One lock for all stores of the process, not one per store. It guards the burst count and the
// valid flag, and is held while the connection is opened or closed.
Mutex& DatabaseVoicemailStorage::burstMutex() {
    static NeverDestroyed<Mutex> lock;
    return *lock;
}

// ---- construction ----

DatabaseVoicemailStorage::DatabaseVoicemailStorage(const std::string& directory, const std::string& userName,
                                                   const SecureString& /*password*/, bool forceEncryption)
    : DatabaseVoicemailStorage(directory, userName, isFipsMode() || forceEncryption, nullptr) {}

// The pointer into `key` holds long enough: the parameter lives until the delegated constructor is
// done, and that one hands the handler a copy. FIPS mode turns encryption on whatever the caller
// asks.
DatabaseVoicemailStorage::DatabaseVoicemailStorage(const std::string& directory, const std::string& userName,
                                                   DatabaseKey key, bool forceEncryption)
    : DatabaseVoicemailStorage(directory, userName, isFipsMode() || forceEncryption, &key.text) {}

// A null `key` means that the key is taken from secure storage.
DatabaseVoicemailStorage::DatabaseVoicemailStorage(const std::string& directory, const std::string& userName,
                                                   bool encrypt, const SecureString* key)
    : encrypt_(encrypt),
      databasePath_(directory + QorCoreUtils::FileUtils::kFileSeparator + userName + kDatabaseSuffix + kVersionSuffix) {
    VM_LOG_DEBUG("Creating Database Storage");
    const std::string legacyPath = directory + QorCoreUtils::FileUtils::kFileSeparator + userName + kDatabaseSuffix;
    // The old file is removed, not converted, and only while the new one does not exist yet. A
    // failed removal is logged and does not stop the construction.
    if (!QorCoreUtils::FileUtils::fileExists(databasePath_) && QorCoreUtils::FileUtils::fileExists(legacyPath)) {
        VM_LOG_DEBUG("Should remove old data base because of SQLCipher upgrade.");
        if (QorCoreUtils::FileUtils::removeFile(legacyPath) != 0) VM_LOG_WARNING("Unable to remove the database file");
    }
    handler_ = std::make_shared<DatabaseHandler>(key ? *key : keyFromSecureStorage(encrypt_), databasePath_, encrypt_);
    // No other thread knows the store yet; the lock keeps the rule that the objects are read under it.
    ScopedLock lock(&objectsMutex_);
    // Set inside the burst but acted on after it, since the file is deleted by the burst's end.
    bool damaged = false;
    {
        Burst burst(*this);
        // When the file cannot be opened, the store starts with no objects instead of failing.
        if (!burst.error()) damaged = !loadObjects();
    }
    if (damaged) {
        // A damaged page found while reading: the burst's end deleted the file, and the cache starts over.
        objects_.clear();
        // Locked only now because the burst's end takes the same mutex when it deletes the file.
        ScopedLock audioLock(&cachedAudioMutex_);
        cachedAudioIds_.clear();
    }
}

DatabaseVoicemailStorage::~DatabaseVoicemailStorage() = default;

// ---- bursts ----

void DatabaseVoicemailStorage::openDatabaseForBurst(ErrorPtr& error) {
    ScopedLock lock(&burstMutex());
    // Both conditions matter: inside a burst whose opening failed, a nested burst tries to open
    // again, and if that works the outermost burst closes the connection as usual.
    if (databaseValid_ && burstCount_ != 0) {
        ++burstCount_;
        return;
    }
    handler_->openDB(error);
    // SQLite reads the file lazily, so opening can succeed with a wrong key. The connection counts
    // as valid only after a statement could be prepared on it.
    databaseValid_ = !error && checkDbConnection(error);
    // One more attempt, and only when the file is really gone; if its removal failed, opening
    // would meet the same unreadable file again.
    if (!databaseValid_ && isUnreadable(error) && !QorCoreUtils::FileUtils::fileExists(databasePath_)) {
        // The unreadable file is gone: start the empty one at once, so that this burst's work is not lost.
        error.reset();
        // Needs the reset before it: operations only set an error and do not clear it, so the old
        // one would make this attempt look failed.
        handler_->openDB(error);
        databaseValid_ = !error && checkDbConnection(error);
    }
    if (error)
        VM_LOG_ERROR("Error occured while executing openDB with code : " << error->getCode() << " and description : "
                                                                         << error->getDescription());
    if (databaseValid_) {
        // A separate error, so that a failed vacuum setting does not spoil a burst that can work.
        ErrorPtr vacuum;
        handler_->dbRecoverSpace(vacuum);
    } else if (!handler_->isClosed()) {
        // The connection opened but did not pass the check. Closing uses an error of its own to
        // keep the first cause for the caller.
        ErrorPtr closing;
        handler_->closeDB(closing);
    }
    // Keeps the rule that a burst without a usable database carries an error, so callers need to
    // test only that.
    if (!databaseValid_ && !error) error = makeDatabaseError(DatabaseErrorCode::NotOpened, "Database not opened");
    // Counted even when opening failed, because the closing side counts down in any case; the two
    // calls must stay paired.
    ++burstCount_;
}

void DatabaseVoicemailStorage::closeDatabaseAfterBurst(ErrorPtr& error) {
    ScopedLock lock(&burstMutex());
    // The count is tested first, so a nested burst's end leaves the flag for the outermost one.
    // With two bursts open, the inner end only counts 2 down to 1. Taking the flag also clears it,
    // so the next burst does not delete the new file.
    if (burstCount_ == 1 && damaged_.exchange(false)) {
        // A damaged page past the first one is found only when a statement reads it, and it stays damaged: the file
        // goes as one that is no database would, and so does the audio that it was known to hold. The objects in
        // memory stay; the next store on the new file takes them from the server again.
        deleteUnreadableDatabase();
        databaseValid_ = false;
    } else if (databaseValid_ && burstCount_ == 1) {
        if (!handler_->closeDB(error))
            VM_LOG_ERROR("Error occured while executing openDB with code : "
                         << error->getCode() << " and description : " << error->getDescription());
        // Cleared even after a failed close, so the next burst goes through openDB again.
        databaseValid_ = false;
    }
    --burstCount_;
}

// True when the schema could be read. On an unreadable file it deletes the file and leaves `error`
// set, from which openDatabaseForBurst sees that it may start an empty one; after other failures
// the file stays.
bool DatabaseVoicemailStorage::checkDbConnection(ErrorPtr& error) {
    // Preparing reads the schema, so a wrong key or a damaged first page fails here.
    const auto statement = handler_->createStatement(schema::kTableCheck, error);
    if (!error) {
        // The statement is not run, only given back, so that it does not stay open on the
        // connection.
        statement->finalize();
        return true;
    }
    if (isUnreadable(error)) {
        deleteUnreadableDatabase();
    } else {
        VM_LOG_ERROR("Error occured while executing createStatement with code : "
                     << error->getCode() << " and description : " << error->getDescription());
    }
    return false;
}

// Both callers hold the burst lock. The result of the removal is not returned: whoever needs it
// checks whether the file still exists.
void DatabaseVoicemailStorage::deleteUnreadableDatabase() {
    VM_LOG_ERROR("Voicemail database corrupted or user password is changed, deleting database ");
    ErrorPtr closing;
    // The connection has to let go of the file before it is removed. A closing error is dropped,
    // since the file is given up anyway.
    if (!handler_->isClosed()) handler_->closeDB(closing);
    VM_LOG_DEBUG("Close VoiceMail DB before remove it");
    if (std::remove(databasePath_.c_str()) == 0) {
        VM_LOG_ERROR("Voicemail database deleted ");
    } else {
        VM_LOG_ERROR("Error deleting Voicemail database");
    }
    // No audio can be read from the file any more, so none counts as cached.
    ScopedLock audioLock(&cachedAudioMutex_);
    cachedAudioIds_.clear();
}

// ---- statements ----

namespace {

enum class Step { CreateStatement, SetString, SetData, Statement, RowWriter, Transaction };

// Indexed by the value of Step, so both lists must keep the same order.
constexpr const char* kStepTexts[] = {
    "Error occured while executing createStatement with code : ",
    "Error occured while executing setString with code : ",
    "Error occured while executing setData with code : ",
    "Error occured while executing statement with code : ",
    "Error occured while seting DB from Message createStatement with code : ",
    "Error occured while executing transaction with code : ",
};

// `error` must not be null. The entry carries the site of the calling method, not this one, so the
// log shows which operation failed.
void logFailure(const StorageLogSite& site, Step step, const ErrorPtr& error) {
    const ZynLoggerHandle logger = componentLogger();
    // Tested first so that the text is not built when error logging is off.
    if (!ZynLog_isEnabled(logger, ZynLogLevel::Error)) return;
    std::ostringstream text;
    text << kStepTexts[static_cast<int>(step)] << error->getCode() << " and description : " << error->getDescription();
    ZynLog(logger, ZynLogLevel::Error, site.file, site.line, site.function, text.view());
}

// Binds `values` in marker order; the first failure is logged and ends the binding.
template <typename SqlValue, typename BindText>
bool bindAll(const StorageLogSite& site, DatabaseHandler::DBStatement& statement, const std::vector<SqlValue>& values,
             BindText bindText, ErrorPtr& error) {
    int index = 0;
    for (const SqlValue& value : values) {
        // Raised before use, because SQLite counts parameters from 1.
        ++index;
        // The visitor binds the value by its type and returns the step to name in the log should
        // the binding have failed.
        const Step step = std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    statement.setString(index, v, error);
                    return Step::SetString;
                } else if constexpr (std::is_same_v<V, std::int32_t>) {
                    // Numbers are bound only as values of a message's row.
                    statement.setInt(index, v, error);
                    return Step::RowWriter;
                } else {
                    // The bytes are not copied: `values` must keep them alive until the statement
                    // has run, which both run functions do by holding it throughout.
                    statement.setData(index, v, error);
                    return Step::SetData;
                }
            },
            value);
        if (error) {
            logFailure(site,
                       bindText == BindText::RowWriter         ? Step::RowWriter
                       : bindText == BindText::CreateStatement ? Step::CreateStatement
                                                               : step,
                       error);
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs a statement once, inside an open burst. Null means failure, with `error` set; a query that
// finds nothing gives a result without rows, so callers test both the pointer and next().
DatabaseVoicemailStorage::DBResultPtr DatabaseVoicemailStorage::run(const StorageLogSite& site, const std::string& sql,
                                                                    const std::vector<SqlValue>& values,
                                                                    ErrorPtr& error, BindText bindText) {
    const auto statement = handler_->createStatement(sql, error);
    if (error) {
        logFailure(site, Step::CreateStatement, error);
        noteDamage(error);
        return nullptr;
    }
    // Binding does not read the file, so a failure here is not checked for damage.
    if (!bindAll(site, *statement, values, bindText, error)) return nullptr;
    auto result = statement->execute(error);
    if (error) {
        logFailure(site, Step::Statement, error);
        noteDamage(error);
        // Rows read before the failure are dropped with the result, so a caller does not take part
        // of a table for the whole.
        return nullptr;
    }
    return result;
}

// The variant for a series of writes. It keeps prepared statements by their SQL text, so writing
// three recipients prepares the insert once and runs it three times.
DatabaseVoicemailStorage::DBResultPtr DatabaseVoicemailStorage::run(const StorageLogSite& site, Writing& writing,
                                                                    const std::string& sql,
                                                                    const std::vector<SqlValue>& values,
                                                                    BindText bindText) {
    // The first error sticks: later calls of the same series do nothing, so callers may issue them
    // all and look at the error at the end.
    if (writing.error) return nullptr;
    auto& statement = writing.statements[sql];
    if (!statement) {
        statement = handler_->createStatement(sql, writing.error);
        if (writing.error) {
            logFailure(site, Step::CreateStatement, writing.error);
            noteDamage(writing.error);
            return nullptr;
        }
    }
    if (!bindAll(site, *statement, values, bindText, writing.error)) return nullptr;
    // Resets the statement instead of finalizing it, which is what lets the next call find it
    // ready in the map.
    auto result = statement->executeAndReset(writing.error);
    if (writing.error) {
        logFailure(site, Step::Statement, writing.error);
        noteDamage(writing.error);
        return nullptr;
    }
    return result;
}

// True only when the change reached the file. On false the transaction is left uncommitted, and
// its destructor rolls back what was written.
bool DatabaseVoicemailStorage::commit(const StorageLogSite& site, DatabaseHandler::Transaction& transaction,
                                      Writing& writing) {
    // A transaction that could not begin (the file is locked by another program, say) ran nothing, so nothing
    // else has logged its failure.
    if (!transaction.isOpen()) {
        if (writing.error) {
            logFailure(site, Step::Transaction, writing.error);
            noteDamage(writing.error);
        }
        return false;
    }
    // The run function that met this error has already logged it.
    if (writing.error) return false;
    if (transaction.commit(writing.error)) return true;
    logFailure(site, Step::Transaction, writing.error);
    noteDamage(writing.error);
    return false;
}

// Only sets the flag. The connection is still in use here, so the deletion waits for
// closeDatabaseAfterBurst.
void DatabaseVoicemailStorage::noteDamage(const ErrorPtr& error) {
    if (isUnreadable(error)) damaged_ = true;
}

// False both when the table is missing and when the question failed; callers that must tell these
// apart use tableExists.
bool DatabaseVoicemailStorage::checkIfTableExists(std::string tableName) {
    // Lets the method be called on its own; within a caller's burst on a valid connection it only
    // counts.
    Burst burst(*this);
    if (burst.error()) return false;
    ErrorPtr error;
    const auto result = run(VM_STORAGE_SITE, schema::kTableCheck, {std::move(tableName)}, error);
    return result && result->next();
}

// Needs a burst of the caller. False with `error` set means that the answer is unknown, not that
// the table is missing.
bool DatabaseVoicemailStorage::tableExists(TableType table, ErrorPtr& error) {
    const auto result = run(VM_STORAGE_SITE, schema::kTableCheck, {tableName(static_cast<int>(table))}, error);
    return result && result->next();
}

bool DatabaseVoicemailStorage::tablePresent(Writing& writing, TableType table) {
    // The answer is kept for the series of writes, so each table is looked up once however many
    // rows go into it.
    auto& known = writing.tables[static_cast<std::size_t>(table)];
    if (!known && !writing.error) known = tableExists(table, writing.error);
    // The error is tested first: after an earlier failure `known` may hold no value and must not
    // be read.
    return !writing.error && *known;
}

bool DatabaseVoicemailStorage::ensureTable(const StorageLogSite& site, Writing& writing, TableType table) {
    if (tablePresent(writing, table)) return true;
    // A failed lookup is no proof that the table is missing, so nothing is created.
    if (writing.error) return false;
    auto& known = writing.tables[static_cast<std::size_t>(table)];
    // Only the two message tables are worth a warning; those for attachments and recipients are
    // created silently.
    if ((table == TableType::Voicemails || table == TableType::BroadcastVoicemails) &&
        ZynLog_isEnabled(componentLogger(), ZynLogLevel::Warning))
        ZynLog(componentLogger(), ZynLogLevel::Warning, site.file, site.line, site.function,
               "Voicemail table doesn't exist!");
    run(site, createTableQuery(static_cast<int>(table)), {}, writing.error);
    // Remembered as present, so the next row neither looks the table up nor creates it again.
    known = !writing.error;
    return *known;
}

// ---- builders ----

namespace {

// Guards the plain numbers that the builders take: 0 to 3 give a table's texts, while -1 or 4
// gives null.
const schema::TableTexts* textsOf(int tableType) {
    if (tableType < 0 || tableType >= static_cast<int>(schema::kTableCount)) return nullptr;
    return &schema::tables()[static_cast<std::size_t>(tableType)];
}

}  // namespace

std::string DatabaseVoicemailStorage::createTableQuery(int tableType) {
    if (const auto* texts = textsOf(tableType)) return texts->create;
    VM_LOG_ERROR("No valid table type is passed as argument");
    return {};
}

std::string DatabaseVoicemailStorage::insertItemQuery(int tableType) {
    if (const auto* texts = textsOf(tableType)) return texts->insert;
    VM_LOG_ERROR("No valid table type is passed as argument");
    return {};
}

std::string DatabaseVoicemailStorage::deleteItemQuery(int tableType) {
    if (const auto* texts = textsOf(tableType)) return texts->deleteRows;
    VM_LOG_ERROR("No valid table type is passed as argument");
    return {};
}

// Unlike the query builders, gives an empty name for an unknown type without logging.
std::string DatabaseVoicemailStorage::tableName(int tableType) {
    const auto* texts = textsOf(tableType);
    return texts ? texts->name : std::string();
}

// Voicemails are the one table with an update; other types are logged and give an empty text.
std::string DatabaseVoicemailStorage::updateItemQuery(int tableType) {
    if (tableType == static_cast<int>(TableType::Voicemails)) return schema::kUpdateVoicemail;
    VM_LOG_ERROR("No valid table type is passed as argument");
    return {};
}

// ---- the first load ----

namespace {

using RecipientsByMessage = std::unordered_map<std::string, std::map<std::size_t, VMRESTRecipientPtr>>;

// Recipient rows grouped by their message, each message's in the order of their number.
RecipientsByMessage recipientsOf(DatabaseHandler::DBResult& rows) {
    RecipientsByMessage recipients;
    while (rows.next()) {
        std::string id;
        std::size_t index = 0;
        // Rows whose key does not have the form of an owner's id, a dash and digits are skipped.
        if (!schema::ownerOfKey(rows.getString(1), id, index)) continue;
        auto recipient = std::make_shared<VMRESTRecipient>();
        recipient->setType(rows.getString(2));
        recipient->setDisplayName(rows.getString(3));
        recipient->setSmtpAddress(rows.getString(4));
        recipient->setDtmfAccessId(rows.getString(5));
        // The inner map orders by number, so 2 comes before 10, unlike in the key's text order.
        // Should two keys give the same number, as "7-1" and "7-01" do, the first one read stays.
        recipients[id].emplace(index, std::move(recipient));
    }
    return recipients;
}

// Moves the recipients out and leaves null pointers in the map, so it may be called once per id.
// An unknown id gives an empty list.
VMRESTRecipientList takeRecipients(RecipientsByMessage& recipients, const std::string& id) {
    VMRESTRecipientList list;
    if (const auto found = recipients.find(id); found != recipients.end()) {
        list.reserve(found->second.size());
        for (auto& [index, recipient] : found->second) list.push_back(std::move(recipient));
    }
    return list;
}

}  // namespace

// Needs a burst of the caller: the one inside checkIfTableExists ends with that call, before the
// query here runs.
VMRESTRecipientList DatabaseVoicemailStorage::getRecipientsForMessage(const VMRESTMessage& message) {
    if (!checkIfTableExists(tableName(static_cast<int>(TableType::VoicemailRecipients)))) return {};
    ErrorPtr error;
    const std::string id = message.getMsgId();
    const auto bounds = schema::ownerBounds(id);
    const auto rows = run(VM_STORAGE_SITE, schema::kSelectRecipients, {bounds.lower, bounds.upper}, error);
    if (!rows) return {};
    RecipientsByMessage recipients = recipientsOf(*rows);
    return takeRecipients(recipients, id);
}

bool DatabaseVoicemailStorage::voicemailHasAttachmentsInDatabase(StorageObjectPtr object) {
    if (!object) return false;
    // Held over both the table check and the query, so the file is opened once for the two.
    Burst burst(*this);
    if (burst.error() || !checkIfTableExists(tableName(static_cast<int>(TableType::VoicemailAttachments))))
        return false;
    ErrorPtr error;
    const auto bounds = schema::ownerBounds(object->getStorageIdentifier());
    const auto rows = run(VM_STORAGE_SITE, schema::kSelectAudio, {bounds.lower, bounds.upper}, error);
    return rows && rows->next();
}

// Each table is read in one pass, and the recipients and the owners of the audio are read for every message at
// once, not asked per message: with thousands of messages that is the difference between one statement and
// thousands.
bool DatabaseVoicemailStorage::loadObjects() {
    // The method returns false only for noted damage. Another failure leaves out the objects of
    // that table and the loading goes on.
    ErrorPtr error;
    const auto tableThere = [this](TableType table) { return checkIfTableExists(tableName(static_cast<int>(table))); };
    // Read before the messages, because each message takes its recipients while it is built.
    RecipientsByMessage recipients;
    if (tableThere(TableType::VoicemailRecipients))
        if (const auto rows = run(VM_STORAGE_SITE, schema::kSelectAllRecipients, {}, error))
            recipients = recipientsOf(*rows);
    if (damaged_) return false;
    // The next run would take a leftover error for its own failure.
    error.reset();
    if (tableThere(TableType::Voicemails)) {
        if (const auto rows = run(VM_STORAGE_SITE, schema::selectAll(TableType::Voicemails), {}, error)) {
            while (rows->next()) {
                auto message = std::make_shared<VMRESTMessage>();
                setMessageFromDB(*rows, *message);
                // Has to follow setMessageFromDB: the id that finds the recipients comes from the
                // row.
                message->setRecipients(takeRecipients(recipients, message->getMsgId()));
                auto voicemail = std::make_shared<KuvoVMRESTVoicemail>();
                voicemail->setMessage(message);
                voicemail->setDataFromMessage(message);
                objects_.insert(voicemail);
            }
        }
    }
    if (damaged_) return false;
    error.reset();
    if (tableThere(TableType::BroadcastVoicemails)) {
        if (const auto rows = run(VM_STORAGE_SITE, schema::selectAll(TableType::BroadcastVoicemails), {}, error))
            while (rows->next()) objects_.insert(setBroadcastMessageFromDB(*rows));
    }
    if (damaged_) return false;
    error.reset();
    // The audio's keys alone, never its bytes.
    std::unordered_set<std::string> owners;
    if (tableThere(TableType::VoicemailAttachments)) {
        if (const auto rows = run(VM_STORAGE_SITE, schema::kSelectAttachmentKeys, {}, error)) {
            while (rows->next()) {
                std::string id;
                std::size_t index = 0;
                // A set, because a message with several audio rows, such as "12-0" and "12-1",
                // counts once.
                if (schema::ownerOfKey(rows->getString(1), id, index)) owners.insert(std::move(id));
            }
        }
    }
    if (damaged_) return false;
    std::unordered_set<std::string> cached;
    objects_.forEachIdentifier([&](const std::string& identifier) {
        // Only ids with an object in memory are kept, so audio rows whose message is gone do not
        // count as cached.
        if (owners.count(identifier)) cached.insert(identifier);
    });
    // The new set is built without this lock, which is then held just for the exchange.
    ScopedLock lock(&cachedAudioMutex_);
    cachedAudioIds_ = std::move(cached);
    return true;
}

}  // namespace zyn
