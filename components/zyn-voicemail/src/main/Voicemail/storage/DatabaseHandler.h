#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/CHandle.h"
#include "runtime/Data.h"
#include "runtime/Error.h"
#include "runtime/Mutex.h"
#include "runtime/SecureString.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zyn {

// The domain of every failure of the local database.
extern const std::string kDatabaseErrorDomain;

// The codes of kDatabaseErrorDomain. The store reads NotADatabase as a damaged file or a changed key.
enum class DatabaseErrorCode : std::int32_t {
    Ok = 0,
    Failed = 1,  // any result not listed
    PermissionDenied = 2,
    Aborted = 3,
    Busy = 4,
    Locked = 5,
    ReadOnly = 6,
    InputOutput = 7,
    Corrupt = 8,
    DiskFull = 9,
    CannotOpen = 10,
    LockingProtocol = 11,
    Empty = 12,
    SchemaChanged = 13,
    TooBig = 14,
    ConstraintViolated = 15,
    TypeMismatch = 16,
    OutOfRange = 17,
    NotADatabase = 18,
    NotOpened = 19,
    AlreadyOpened = 20,
    StatementNotCreated = 21,
    KeyMissing = 22,
};

namespace detail {
void closeConnection(sqlite3* connection);
void finalizeStatement(sqlite3_stmt* statement);
}  // namespace detail

// One SQLCipher database file: opens it (creating it when missing), keys it, closes it and prepares statements.
// Failures come back as errors of kDatabaseErrorDomain through `error`, which an operation only ever sets, and
// are logged once here.
//
// Any thread may call it. Opening, closing, preparing and running statements, across every handler of the
// process, take one process-wide lock, so no two statements step at the same time; a Transaction holds that lock
// from its beginning to its end. Callers that take their own locks take them before it.
class DatabaseHandler {
public:
    // Every row of a finished statement; any thread may read it, with no lock and after the file was closed.
    // Each row's values lie in one buffer of their own, so that reading a table costs one allocation per row.
    class DBResult {
    public:
        // Where one value lies in its row's buffer.
        struct Slice {
            std::size_t offset;
            std::size_t size;
        };
        struct Rows {
            std::vector<std::shared_ptr<const char[]>> buffers;  // one per row
            std::vector<Slice> values;                           // row by row, `columns` to a row
            std::size_t columns = 0;
        };
        explicit DBResult(Rows rows);

        // Moves to the next row: true while there is one. No row is current before the first call.
        bool next();
        // Columns count from 1. Each getter gives its empty value (null, 0, "") for a column or row that is not
        // there. A NULL value has no bytes.
        // The value's bytes in place, not a copy: they keep the row's buffer alive.
        DataPtr getData(int column) const;
        // The leading decimal number of the value, as C's atoi reads it.
        int getInt(int column) const;
        // The value up to its first NUL byte.
        std::string getString(int column) const;

    private:
        // The value's buffer and place, or null for a column or row that is not there.
        const Slice* value(int column) const;

        Rows rows_;
        std::int32_t cursor_ = -1;
    };
    using DBResultPtr = std::shared_ptr<DBResult>;

    // A prepared statement, for the thread that prepared it. Parameters count from 1.
    class DBStatement {
    public:
        ~DBStatement();
        DBStatement(const DBStatement&) = delete;
        DBStatement& operator=(const DBStatement&) = delete;

        // The text is copied.
        bool setString(int index, const std::string& text, ErrorPtr& error);
        bool setInt(int index, int value, ErrorPtr& error);
        // The bytes are bound as they are: they must stay alive and unchanged until the statement has run. No data
        // binds an empty value.
        bool setData(int index, const DataPtr& data, ErrorPtr& error);
        // Steps the statement to its end and finalizes it; a later run reports a failure. The rows read before a
        // failure are in the result, which is never empty.
        DBResultPtr execute(ErrorPtr& error);
        // Steps the statement to its end and makes it ready to run again with new parameters.
        DBResultPtr executeAndReset(ErrorPtr& error);
        // For a statement that was only prepared to test the connection.
        int finalize();

    private:
        friend class DatabaseHandler;
        explicit DBStatement(sqlite3* connection);
        DBResultPtr run(ErrorPtr& error, bool keep);

        CHandle<sqlite3_stmt, &detail::finalizeStatement> statement_;
        sqlite3* connection_;  // for its error messages
    };
    using DBStatementPtr = std::shared_ptr<DBStatement>;

    // Groups statements of the open connection into one change of the file, which takes effect whole at commit()
    // or not at all. While it lives no other statement of the process runs, whichever handler it belongs to.
    class SCOPED_CAPABILITY Transaction {
    public:
        // Begins at once; `error` tells whether it did.
        Transaction(DatabaseHandler& handler, ErrorPtr& error) ACQUIRE(dbHandlerMutex());
        // Rolls back what was not committed.
        ~Transaction() RELEASE();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        bool commit(ErrorPtr& error) REQUIRES(dbHandlerMutex());
        // Begun and not yet committed.
        bool isOpen() const { return open_; }

    private:
        DatabaseHandler& handler_;
        bool open_ = false;
    };

    // `key` is the passphrase, or the key in SQLCipher's x'...' notation; it goes to SQLCipher unchanged.
    DatabaseHandler(SecureString key, std::string path, bool encrypt);
    // Closes a connection that is still open.
    ~DatabaseHandler();
    DatabaseHandler(const DatabaseHandler&) = delete;
    DatabaseHandler& operator=(const DatabaseHandler&) = delete;

    // Opens the file read-write, creating it when missing, and keys it when encrypting. With encryption a plain
    // database file that this system wrote is removed first; without a key nothing is opened and nothing removed.
    bool openDB(ErrorPtr& error);
    bool closeDB(ErrorPtr& error);
    bool isClosed() const;
    // Sets full auto-vacuum, so that removed audio gives its space back.
    void dbRecoverSpace(ErrorPtr& error);
    // Never empty; `error` tells whether the statement was prepared.
    DBStatementPtr createStatement(const std::string& sql, ErrorPtr& error);
    // The code of kDatabaseErrorDomain for an SQLite result.
    static DatabaseErrorCode convertErrorCode(int result);
    // Lets go of SQLite's process-wide state once no connection or statement of any handler is alive, as the
    // module's unload does; the next open sets it up again. False, and nothing done, while one is alive.
    static bool releaseLibrary();

    // Every database call of the process runs under it: opens and closes, preparing and stepping, and transactions
    // from their beginning to their end. Recursive: a transaction's statements take it again. Never destroyed, so
    // that threads still working at exit find it. Only this class takes it; others name it in their lock rules.
    static Mutex& dbHandlerMutex();

private:
    bool openDbImpl(ErrorPtr& error) REQUIRES(dbHandlerMutex());
    bool closeLocked(ErrorPtr& error) REQUIRES(dbHandlerMutex());
    static bool isDatabaseUnencrypted(const std::string& path);
    // Runs a text without parameters or rows.
    bool exec(const char* sql, ErrorPtr& error) REQUIRES(dbHandlerMutex());

    CHandle<sqlite3, &detail::closeConnection> connection_ GUARDED_BY(dbHandlerMutex());
    SecureString key_;
    std::string path_;
    bool encrypt_;

    // How the file looked when a keyed connection of this handler last closed it. While it looks the same it is
    // still that keyed file, and opening it needs no probe for a plain file.
    struct FileStamp {
        std::uintmax_t size = 0;
        std::int64_t changed = 0;  // the time of the last change, in the file system's unit
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const std::string& path);
    std::optional<FileStamp> keyedFile_ GUARDED_BY(dbHandlerMutex());
    bool keyed_ GUARDED_BY(dbHandlerMutex()) = false;  // the open connection is keyed
};

// A failure of kDatabaseErrorDomain.
ErrorPtr makeDatabaseError(DatabaseErrorCode code, const std::string& description);

}  // namespace zyn
