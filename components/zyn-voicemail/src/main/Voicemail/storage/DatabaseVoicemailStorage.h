#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "VMREST/VMRESTMessage.h"
#include "Voicemail/BroadcastMessage.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/storage/DatabaseHandler.h"
#include "Voicemail/storage/DatabaseSchema.h"
#include "Voicemail/storage/StorageObjectIndex.h"
#include "Voicemail/storage/VoicemailStorage.h"
#include "runtime/Mutex.h"
#include "runtime/SecureString.h"

namespace zyn {

// Where a store's log line comes from: the operation, not the function that found the failure.
struct StorageLogSite {
    const char* file;
    int line;
    const char* function;
};
#define VM_STORAGE_SITE (::zyn::StorageLogSite{__FILE__, __LINE__, __PRETTY_FUNCTION__})

// The database key, for a host or a test that keeps its own: a passphrase, or a key in SQLCipher's x'...' form.
struct DatabaseKey {
    SecureString text;
};

// One user's cached voicemails, broadcast messages, recipients and audio: live objects in memory, which every read
// serves, mirrored into one SQLCipher file, which every write changes and which construction reads back. Made anew
// on every connect of a source.
//
// The file is open only while an operation of some store runs (a burst); operations that overlap in time, on any
// thread, share one opening. Each change is written in one transaction, so a voicemail with its recipients, or an
// object's audio, is in the file whole or not at all, and the set of cached audio agrees with the file. A file
// that is damaged, no database or has another key is deleted and the cache starts empty; every other failure is
// logged, the file is left as it was, and the objects in memory stay usable. Without a key nothing is written.
//
// Safe from any thread. Locks, in the order they may be taken: the objects lock (held across an add or remove,
// SQL included), the process-wide burst lock (only while a burst opens or closes), the database handler's
// process-wide lock (while a statement or a transaction runs). The cached-audio lock is taken last and nothing is
// taken while it is held.
class DatabaseVoicemailStorage : public VoicemailStorage {
public:
    // The file is `directory`/`userName`.db.v2. It is keyed with the database key from secure storage when
    // `forceEncryption` is set or the process runs in FIPS mode. `password` is not used.
    DatabaseVoicemailStorage(const std::string& directory, const std::string& userName, const SecureString& password,
                             bool forceEncryption);
    DatabaseVoicemailStorage(const std::string& directory, const std::string& userName, DatabaseKey key,
                             bool forceEncryption);
    ~DatabaseVoicemailStorage() override;
    DatabaseVoicemailStorage(const DatabaseVoicemailStorage&) = delete;
    DatabaseVoicemailStorage& operator=(const DatabaseVoicemailStorage&) = delete;

    bool isAvailable() override { return true; }
    int getStorageObjectCount() override;
    StorageObjectSet getVoicemails() override;
    StorageObjectSet getBroadcastMessages() override;
    bool isVoicemailInStorage(StorageObjectPtr object) override;
    StorageObjectPtr getStoredVoicemail(StorageObjectPtr object) override;
    void addVoicemail(StorageObjectPtr object) override;
    void addVoicemails(const StorageObjectSet& objects) override;
    void removeVoicemail(StorageObjectPtr object) override;
    void removeVoicemails(const StorageObjectSet& objects) override;
    void removeAllVoicemails() override;
    void updateVoicemailInStorage(StorageObjectPtr object) override;
    bool hasCachedAudioAttachments(StorageObjectPtr object) override;
    std::vector<VoicemailAttachmentPtr> getAudioAttachmentsForVoicemail(StorageObjectPtr object) override;
    bool setAudioAttachmentsforVoicemail(std::vector<VoicemailAttachmentPtr> attachments,
                                         StorageObjectPtr object) override;
    bool removeAudioAttachmentsForVoicemail(StorageObjectPtr object) override;

    // The SQL texts of a table type (0 Voicemails, 1 BroadcastVoicemails, 2 VoicemailAttachments, 3
    // VoicemailRecipients). Any other type logs and gives the empty text; tableName gives it without a log line.
    static std::string createTableQuery(int tableType);
    static std::string insertItemQuery(int tableType);
    // Voicemails and broadcast messages by their id; attachments and recipients by their owner's id, as the
    // lower and upper bounds of schema::ownerBounds.
    static std::string deleteItemQuery(int tableType);
    static std::string tableName(int tableType);
    // The update of a voicemail's read flag and folder; any other table type logs and gives the empty text.
    static std::string updateItemQuery(int tableType);

private:
    friend struct DatabaseVoicemailStorageAccess;  // for tests
    using SqlValue = std::variant<std::string, std::int32_t, DataPtr>;
    using DBResultPtr = DatabaseHandler::DBResultPtr;
    class Burst;
    // One change of the file, in one transaction: its first failure, what it learnt of the tables, and the
    // statements it runs more than once.
    struct Writing {
        ErrorPtr error;
        std::array<std::optional<bool>, schema::kTableCount> tables;
        std::map<std::string, DatabaseHandler::DBStatementPtr> statements;
    };

    DatabaseVoicemailStorage(const std::string& directory, const std::string& userName, bool encrypt,
                             const SecureString* key);

    // ---- bursts (on any thread; take the burst lock) ----
    // Guards every store's burst count and validity, and the real open and close: no two stores open or close at
    // the same time. Held only while a burst opens or closes, never across its statements.
    static Mutex& burstMutex();
    void openDatabaseForBurst(ErrorPtr& error) EXCLUDES(burstMutex());
    void closeDatabaseAfterBurst(ErrorPtr& error) EXCLUDES(burstMutex());
    bool checkDbConnection(ErrorPtr& error) REQUIRES(burstMutex());
    // Deletes a file that is damaged, no database or has another key, and forgets the audio it held. The connection
    // is closed first. Takes the cached-audio lock.
    void deleteUnreadableDatabase();

    // ---- inside a burst ----
    // How a failed bind is logged: by the kind of the value, as a failure of the row writer (the values of a
    // message's row and of its update), or as a failure to make the statement (the deletion of a message's row).
    enum class BindText { ByValue, RowWriter, CreateStatement };
    // Prepares `sql`, binds `values` in marker order and runs it. The first failing step is logged under `site`.
    DBResultPtr run(const StorageLogSite& site, const std::string& sql, const std::vector<SqlValue>& values,
                    ErrorPtr& error, BindText bindText = BindText::ByValue);
    // The same with a statement kept for the rest of `writing`.
    DBResultPtr run(const StorageLogSite& site, Writing& writing, const std::string& sql,
                    const std::vector<SqlValue>& values, BindText bindText = BindText::ByValue)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    // Commits unless the writing failed; a failure is logged under `site` and leaves the file as it was.
    bool commit(const StorageLogSite& site, DatabaseHandler::Transaction& transaction, Writing& writing)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    // Marks the file for deletion at the end of the outermost burst when `error` says that it is damaged.
    void noteDamage(const ErrorPtr& error);
    // Opens and closes a burst of its own; false also when the file cannot be read. Never inside a transaction,
    // which holds the database handler's lock that a burst's opening may wait for.
    bool checkIfTableExists(std::string tableName) EXCLUDES(DatabaseHandler::dbHandlerMutex());
    // Inside the caller's burst.
    bool tableExists(schema::TableType table, ErrorPtr& error);
    // Inside a writing's transaction, asked once per writing.
    bool tablePresent(Writing& writing, schema::TableType table) REQUIRES(DatabaseHandler::dbHandlerMutex());
    // Creates the table when it is missing.
    bool ensureTable(const StorageLogSite& site, Writing& writing, schema::TableType table)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    // False when the file turned out to be damaged.
    bool loadObjects() REQUIRES(objectsMutex_);
    // Within one transaction.
    bool addVoicemailToStorage(Writing& writing, const StorageObjectPtr& object)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    bool removeVoicemailFromStorage(Writing& writing, const StorageObjectPtr& object)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    bool setRecipientsforMessage(Writing& writing, const VMRESTMessage& message)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    // Within the removal's transaction; true when the delete ran, false for an object that has no recipient rows.
    bool removeRecipientsForVoicemail(Writing& writing, const StorageObjectPtr& object)
        REQUIRES(DatabaseHandler::dbHandlerMutex());
    // One message's recipients in the order of their number, empty when none can be read. Inside the caller's
    // burst; the first load reads every message's at once.
    VMRESTRecipientList getRecipientsForMessage(const VMRESTMessage& message);
    // Whether the file holds audio of the object. Opens and closes a burst of its own; the first load lists the
    // owners of every stored recording at once.
    bool voicemailHasAttachmentsInDatabase(StorageObjectPtr object) EXCLUDES(DatabaseHandler::dbHandlerMutex());
    // Writes `objects`, or removes them, in one transaction.
    void writeObjects(const std::vector<StorageObjectPtr>& objects) EXCLUDES(DatabaseHandler::dbHandlerMutex());
    void deleteObjects(const std::vector<StorageObjectPtr>& objects) EXCLUDES(DatabaseHandler::dbHandlerMutex());

    // ---- rows, by the column tables ----
    static std::vector<SqlValue> setDBFromMessage(const VMRESTMessage& message);
    static void setMessageFromDB(const DatabaseHandler::DBResult& result, VMRESTMessage& message);
    static std::vector<SqlValue> setDBFromBroadcastMessage(const BroadcastMessage& message);
    static BroadcastMessageImplPtr setBroadcastMessageFromDB(const DatabaseHandler::DBResult& result);

    bool encrypt_;
    std::string databasePath_;
    std::shared_ptr<DatabaseHandler> handler_;

    Mutex objectsMutex_ ACQUIRED_BEFORE(cachedAudioMutex_);
    StorageObjectIndex objects_ GUARDED_BY(objectsMutex_);

    Mutex cachedAudioMutex_;
    // Storage identifiers of the objects whose audio the file holds, exact and case-sensitive. Hashed: the model
    // asks once for every voicemail, and the identifiers share long beginnings.
    std::unordered_set<std::string> cachedAudioIds_ GUARDED_BY(cachedAudioMutex_);

    std::int32_t burstCount_ GUARDED_BY(burstMutex()) = 0;
    bool databaseValid_ GUARDED_BY(burstMutex()) = false;
    // A statement of an open burst found a damaged page; the outermost burst's end deletes the file. Set by the
    // statement's thread, which may hold the database handler's lock and so cannot take the burst lock.
    std::atomic<bool> damaged_ = false;
};

// A database burst for a scope: the file is open, or the open's failure is known, until the scope ends.
class DatabaseVoicemailStorage::Burst {
public:
    explicit Burst(DatabaseVoicemailStorage& store) : store_(store) { store_.openDatabaseForBurst(error_); }
    ~Burst() {
        ErrorPtr closing;
        store_.closeDatabaseAfterBurst(closing);
    }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

    // Set when the file could not be opened: then no statement of the burst can run.
    ErrorPtr& error() { return error_; }

private:
    DatabaseVoicemailStorage& store_;
    ErrorPtr error_;
};

}  // namespace zyn
