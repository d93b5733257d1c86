#include "Voicemail/storage/DatabaseHandler.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Voicemail/records/Decimal.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/Mutex.h"
#include "runtime/NeverDestroyed.h"

namespace zyn {

const std::string kDatabaseErrorDomain = "dbhandler.ErrorDomain";

Mutex& DatabaseHandler::dbHandlerMutex() {
    static NeverDestroyed<Mutex> lock;
    return *lock;
}

namespace {

// The connections and statements of this module's SQLite that are alive; a closed connection that still has
// statements lives on until they are finalized. Made under dbHandlerMutex(); a statement may be finalized without it.
std::atomic<int> liveObjects{0};

// Opens and counts the handle, which SQLite gives also when the open failed, to be closed all the same.
int openCounted(const std::string& path, sqlite3** opened, int flags) {
    const int result = sqlite3_open_v2(path.c_str(), opened, flags, nullptr);
    if (*opened) ++liveObjects;
    return result;
}

// At unload the module's own SQLite lets go of its process-wide state, which would outlive the unmapped module as
// a leak (the cipher's set-up allocates); a connection or statement still alive keeps it.
struct LibraryRelease {
    ~LibraryRelease() { DatabaseHandler::releaseLibrary(); }
} const libraryRelease;

constexpr int kOpenReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr const char* kFailedText = "Open database did fail with error : ";
constexpr const char* kNotOpenedText = "Database not opened";
constexpr const char* kAlreadyOpenedText = "Database already opened, need to be closed first";
constexpr const char* kStatementNotCreatedText = "Sql statement not created";
constexpr const char* kKeyMissingText = "Database key missing";

struct ResultCode {
    int result;
    DatabaseErrorCode code;
};
// Exact results only: an extended result code is another result.
constexpr std::array<ResultCode, 18> kResultCodes{{
    {SQLITE_OK, DatabaseErrorCode::Ok},
    {SQLITE_PERM, DatabaseErrorCode::PermissionDenied},
    {SQLITE_ABORT, DatabaseErrorCode::Aborted},
    {SQLITE_BUSY, DatabaseErrorCode::Busy},
    {SQLITE_LOCKED, DatabaseErrorCode::Locked},
    {SQLITE_READONLY, DatabaseErrorCode::ReadOnly},
    {SQLITE_IOERR, DatabaseErrorCode::InputOutput},
    {SQLITE_CORRUPT, DatabaseErrorCode::Corrupt},
    {SQLITE_FULL, DatabaseErrorCode::DiskFull},
    {SQLITE_CANTOPEN, DatabaseErrorCode::CannotOpen},
    {SQLITE_PROTOCOL, DatabaseErrorCode::LockingProtocol},
    {SQLITE_EMPTY, DatabaseErrorCode::Empty},
    {SQLITE_SCHEMA, DatabaseErrorCode::SchemaChanged},
    {SQLITE_TOOBIG, DatabaseErrorCode::TooBig},
    {SQLITE_CONSTRAINT, DatabaseErrorCode::ConstraintViolated},
    {SQLITE_MISMATCH, DatabaseErrorCode::TypeMismatch},
    {SQLITE_RANGE, DatabaseErrorCode::OutOfRange},
    {SQLITE_NOTADB, DatabaseErrorCode::NotADatabase},
}};

std::string messageOf(sqlite3* connection) {
    return connection ? sqlite3_errmsg(connection) : kNotOpenedText;
}

ErrorPtr failureOf(int result, sqlite3* connection) {
    return makeDatabaseError(DatabaseHandler::convertErrorCode(result), messageOf(connection));
}

}  // namespace

// Sets `error` to the failure `result` of a call on `connection`, and logs it where it happened.
#define DATABASE_FAILED(result, connection, error)                                                         \
    do {                                                                                                   \
        (error) = failureOf((result), (connection));                                                       \
        VM_LOG_ERROR(kFailedText << (error)->getCode() << " description : " << (error)->getDescription()); \
    } while (false)

namespace {

// The probe's row callback: stops the pragma when the file's auto-vacuum mode is full.
int autoVacuumCallback(void* /*unused*/, int columns, char** values, char** names) {
    const bool full = columns > 0 && names[0] && std::strcmp(names[0], "auto_vacuum") == 0 && values[0] &&
                      std::strcmp(values[0], "1") == 0;
    return full ? 1 : 0;
}

}  // namespace

namespace detail {

void closeConnection(sqlite3* connection) {
    if (!connection) return;
    sqlite3_close_v2(connection);
    --liveObjects;
}

void finalizeStatement(sqlite3_stmt* statement) {
    if (!statement) return;
    sqlite3_finalize(statement);
    --liveObjects;
}

}  // namespace detail

ErrorPtr makeDatabaseError(DatabaseErrorCode code, const std::string& description) {
    return std::make_shared<Error>(kDatabaseErrorDomain, static_cast<std::int32_t>(code), description);
}

DatabaseErrorCode DatabaseHandler::convertErrorCode(int result) {
    for (const auto& [sqlite, code] : kResultCodes)
        if (sqlite == result) return code;
    return DatabaseErrorCode::Failed;
}

// ---- connection ----

DatabaseHandler::DatabaseHandler(SecureString key, std::string path, bool encrypt)
    : key_(std::move(key)), path_(std::move(path)), encrypt_(encrypt) {}

DatabaseHandler::~DatabaseHandler() {
    ScopedLock lock(&dbHandlerMutex());
    connection_.reset();
}

bool DatabaseHandler::openDB(ErrorPtr& error) {
    ScopedLock lock(&dbHandlerMutex());
    if (connection_) {
        error = makeDatabaseError(DatabaseErrorCode::AlreadyOpened, kAlreadyOpenedText);
        VM_LOG_ERROR(kFailedText << error->getCode() << " description : " << error->getDescription());
        return false;
    }
    if (!encrypt_) {
        VM_LOG_DEBUG("Encryption is not being used on the database.");
    } else {
        // Without a key the file would be written in the clear, and a plain file would pass for the right one.
        SecureBuffer key;
        key_.get(key);
        if (key.size() == 0) {
            error = makeDatabaseError(DatabaseErrorCode::KeyMissing, kKeyMissingText);
            VM_LOG_ERROR(kFailedText << error->getCode() << " description : " << error->getDescription());
            return false;
        }
        // Opening a file twice is a good part of a short burst; the file this handler keyed and left is known.
        if ((keyedFile_ && keyedFile_ == stampOf(path_)) || !isDatabaseUnencrypted(path_)) {
            VM_LOG_DEBUG("The database is encrypted.");
        } else {
            VM_LOG_DEBUG("Encryption is being used and the previous database is unencrypted, removing it.");
            if (std::remove(path_.c_str()) != 0) VM_LOG_WARNING("Unable to remove the database file");
        }
    }
    return openDbImpl(error);
}

bool DatabaseHandler::isDatabaseUnencrypted(const std::string& path) {
    if (path.empty()) return false;
    sqlite3* opened = nullptr;
    const int result = openCounted(path, &opened, SQLITE_OPEN_READONLY);
    CHandle<sqlite3, &detail::closeConnection> probe(opened);
    if (result != SQLITE_OK) {
        VM_LOG_WARNING("Unable to open the database (" << static_cast<int>(convertErrorCode(result))
                                                       << ") : " << messageOf(probe.get()));
        return false;
    }
    const bool plain =
        sqlite3_exec(probe.get(), "PRAGMA auto_vacuum;", &autoVacuumCallback, nullptr, nullptr) == SQLITE_ABORT;
    // The answer stands whether or not the probe closes; one that does not is let go of all the same.
    if (const int closed = sqlite3_close_v2(probe.get()); closed == SQLITE_OK) {
        (void)probe.release();
        --liveObjects;
    } else {
        VM_LOG_WARNING("Unable to close the database to remove it (" << static_cast<int>(convertErrorCode(closed))
                                                                     << ") : " << messageOf(probe.get()));
    }
    return plain;
}

bool DatabaseHandler::openDbImpl(ErrorPtr& error) {
    sqlite3* opened = nullptr;
    const int result = openCounted(path_, &opened, kOpenReadWriteCreate);
    // Kept also after a failure, so that closeDB ends it.
    connection_.reset(opened);
    if (result != SQLITE_OK) {
        DATABASE_FAILED(result, connection_.get(), error);
        return false;
    }
    if (encrypt_) {
        VM_LOG_DEBUG("Encryption is being forced on the voicemail database.");
        SecureBuffer key;
        key_.get(key);
        const int keyed = sqlite3_key(connection_.get(), key.data(), static_cast<int>(key.size()));
        keyed_ = keyed == SQLITE_OK;
        if (keyed != SQLITE_OK) {
            error = makeDatabaseError(convertErrorCode(keyed), messageOf(connection_.get()));
            VM_LOG_ERROR("Database keying did fail with error rc (" << keyed << "): " << error->getCode()
                                                                    << " description : " << error->getDescription());
            ErrorPtr closing;
            closeLocked(closing);
            return false;
        }
    }
    VM_LOG_DEBUG("Database opened.");
    return true;
}

bool DatabaseHandler::closeDB(ErrorPtr& error) {
    ScopedLock lock(&dbHandlerMutex());
    return closeLocked(error);
}

bool DatabaseHandler::closeLocked(ErrorPtr& error) {
    if (!connection_) {
        error = makeDatabaseError(DatabaseErrorCode::NotOpened, kNotOpenedText);
        VM_LOG_ERROR("Close did fail with error : " << error->getCode()
                                                    << " description : " << error->getDescription());
        return false;
    }
    if (const int result = sqlite3_close_v2(connection_.get()); result != SQLITE_OK) {
        DATABASE_FAILED(result, connection_.get(), error);
        return false;
    }
    (void)connection_.release();
    --liveObjects;
    keyedFile_ = keyed_ ? stampOf(path_) : std::nullopt;
    keyed_ = false;
    return true;
}

std::optional<DatabaseHandler::FileStamp> DatabaseHandler::stampOf(const std::string& path) {
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed) return std::nullopt;
    const auto changed = std::filesystem::last_write_time(path, failed);
    if (failed) return std::nullopt;
    return FileStamp{size, static_cast<std::int64_t>(changed.time_since_epoch().count())};
}

bool DatabaseHandler::releaseLibrary() {
    ScopedLock lock(&dbHandlerMutex());
    if (liveObjects != 0) return false;
    return sqlite3_shutdown() == SQLITE_OK;
}

bool DatabaseHandler::isClosed() const {
    ScopedLock lock(&dbHandlerMutex());
    return !connection_;
}

void DatabaseHandler::dbRecoverSpace(ErrorPtr& error) {
    ScopedLock lock(&dbHandlerMutex());
    if (!connection_) {
        error = makeDatabaseError(DatabaseErrorCode::NotOpened, kNotOpenedText);
        return;
    }
    // Setting the mode writes the file's header, a whole transaction; a file in full mode already needs nothing.
    if (sqlite3_exec(connection_.get(), "PRAGMA auto_vacuum;", &autoVacuumCallback, nullptr, nullptr) == SQLITE_ABORT)
        return;
    char* message = nullptr;
    const int result = sqlite3_exec(connection_.get(), "PRAGMA auto_vacuum = FULL;", nullptr, nullptr, &message);
    const CHandle<char, &sqlite3_free> freed(message);
    if (result != SQLITE_OK) {
        error = makeDatabaseError(convertErrorCode(result), messageOf(connection_.get()));
        VM_LOG_WARNING("Unable to set auto_vacuum on the database (" << error->getCode()
                                                                     << ") : " << (message ? message : ""));
    }
}

bool DatabaseHandler::exec(const char* sql, ErrorPtr& error) {
    if (!connection_) {
        error = makeDatabaseError(DatabaseErrorCode::NotOpened, kNotOpenedText);
        VM_LOG_ERROR(kFailedText << error->getCode() << " description : " << error->getDescription());
        return false;
    }
    if (const int result = sqlite3_exec(connection_.get(), sql, nullptr, nullptr, nullptr); result != SQLITE_OK) {
        DATABASE_FAILED(result, connection_.get(), error);
        return false;
    }
    return true;
}

DatabaseHandler::DBStatementPtr DatabaseHandler::createStatement(const std::string& sql, ErrorPtr& error) {
    ScopedLock lock(&dbHandlerMutex());
    DBStatementPtr statement(new DBStatement(connection_.get()));
    if (!connection_) {
        error = makeDatabaseError(DatabaseErrorCode::NotOpened, kNotOpenedText);
        VM_LOG_ERROR("Prepare statement did fail with error : " << error->getCode()
                                                                << " description : " << error->getDescription());
        return statement;
    }
    sqlite3_stmt* prepared = nullptr;
    const int result =
        sqlite3_prepare_v2(connection_.get(), sql.c_str(), static_cast<int>(sql.size() + 1), &prepared, nullptr);
    if (prepared) ++liveObjects;
    statement->statement_.reset(prepared);
    if (result != SQLITE_OK) {
        statement->statement_.reset();
        DATABASE_FAILED(result, connection_.get(), error);
    }
    return statement;
}

// ---- transactions ----

DatabaseHandler::Transaction::Transaction(DatabaseHandler& handler, ErrorPtr& error) : handler_(handler) {
    dbHandlerMutex().lock();
    // Immediate: the file's write lock is taken now, so that the first write cannot find the file busy.
    open_ = handler_.exec("BEGIN IMMEDIATE", error);
}

DatabaseHandler::Transaction::~Transaction() {
    // A failed write may have rolled the transaction back already.
    if (open_ && handler_.connection_ && !sqlite3_get_autocommit(handler_.connection_.get())) {
        ErrorPtr ignored;
        handler_.exec("ROLLBACK", ignored);
    }
    dbHandlerMutex().unlock();
}

bool DatabaseHandler::Transaction::commit(ErrorPtr& error) {
    if (!open_) {
        if (!error) error = makeDatabaseError(DatabaseErrorCode::Failed, "No transaction");
        return false;
    }
    if (!handler_.exec("COMMIT", error)) return false;  // the destructor rolls back
    open_ = false;
    return true;
}

// ---- statements ----

DatabaseHandler::DBStatement::DBStatement(sqlite3* connection) : connection_(connection) {}

DatabaseHandler::DBStatement::~DBStatement() {
    // Finalizing takes the connection's own mutex only; it may run on any thread.
    statement_.reset();
}

// A bind on a statement that was never prepared, logged where the bind happened.
#define REFUSE_UNPREPARED(error)                                                                       \
    do {                                                                                               \
        (error) = makeDatabaseError(DatabaseErrorCode::StatementNotCreated, kStatementNotCreatedText); \
        VM_LOG_ERROR("Bind did fail with error : " << (error)->getCode()                               \
                                                   << " description : " << (error)->getDescription()); \
    } while (false)

bool DatabaseHandler::DBStatement::setString(int index, const std::string& text, ErrorPtr& error) {
    if (!statement_) {
        REFUSE_UNPREPARED(error);
        return false;
    }
    const int result = sqlite3_bind_text(statement_.get(), index, text.c_str(),
                                         static_cast<int>(std::strlen(text.c_str())), SQLITE_TRANSIENT);
    if (result == SQLITE_OK) return true;
    DATABASE_FAILED(result, connection_, error);
    return false;
}

bool DatabaseHandler::DBStatement::setInt(int index, int value, ErrorPtr& error) {
    if (!statement_) {
        REFUSE_UNPREPARED(error);
        return false;
    }
    const int result = sqlite3_bind_int(statement_.get(), index, value);
    if (result == SQLITE_OK) return true;
    DATABASE_FAILED(result, connection_, error);
    return false;
}

bool DatabaseHandler::DBStatement::setData(int index, const DataPtr& data, ErrorPtr& error) {
    if (!statement_) {
        REFUSE_UNPREPARED(error);
        return false;
    }
    // A zero-length blob rather than NULL, also for no bytes at all.
    static constexpr char kNoBytes = 0;
    const void* bytes = data && data->getBytes() ? data->getBytes() : &kNoBytes;
    const int size = data ? static_cast<int>(data->getSize()) : 0;
    const int result = sqlite3_bind_blob(statement_.get(), index, bytes, size, SQLITE_STATIC);
    if (result == SQLITE_OK) return true;
    DATABASE_FAILED(result, connection_, error);
    return false;
}

DatabaseHandler::DBResultPtr DatabaseHandler::DBStatement::execute(ErrorPtr& error) {
    return run(error, false);
}

DatabaseHandler::DBResultPtr DatabaseHandler::DBStatement::executeAndReset(ErrorPtr& error) {
    return run(error, true);
}

DatabaseHandler::DBResultPtr DatabaseHandler::DBStatement::run(ErrorPtr& error, bool keep) {
    ScopedLock lock(&dbHandlerMutex());
    DBResult::Rows rows;
    if (!statement_) {
        DATABASE_FAILED(-1, connection_, error);
        return std::make_shared<DBResult>(std::move(rows));
    }
    sqlite3_stmt* statement = statement_.get();
    rows.columns = static_cast<std::size_t>(std::max(sqlite3_column_count(statement), 0));
    std::vector<const void*> bytes(rows.columns);
    for (;;) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_DONE) break;
        if (result != SQLITE_ROW) {
            DATABASE_FAILED(result, connection_, error);
            break;
        }
        // The blob first: it makes the size that follows right. A column's pointer stays valid while the others
        // are read, so the row is measured first and copied into one buffer.
        std::size_t total = 0;
        for (std::size_t column = 0; column < rows.columns; ++column) {
            const int index = static_cast<int>(column);
            bytes[column] = sqlite3_column_blob(statement, index);
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
            rows.values.push_back({total, size});
            total += size;
        }
        // Never empty, so that every value, a NULL one too, has an address.
        auto buffer = std::make_shared_for_overwrite<char[]>(total + 1);
        const DBResult::Slice* slice = rows.values.data() + rows.values.size() - rows.columns;
        for (std::size_t column = 0; column < rows.columns; ++column, ++slice)
            if (slice->size != 0) std::memcpy(buffer.get() + slice->offset, bytes[column], slice->size);
        rows.buffers.push_back(std::move(buffer));
    }
    if (keep) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        statement_.reset();
    }
    return std::make_shared<DBResult>(std::move(rows));
}

int DatabaseHandler::DBStatement::finalize() {
    sqlite3_stmt* statement = statement_.release();
    // Counted down only once finalized, so that the library is never let go of while this thread is still in it.
    const int result = sqlite3_finalize(statement);
    if (statement) --liveObjects;
    return result;
}

// ---- results ----

namespace {

// A value of a result row: its bytes in place, with the row's buffer kept alive as long as the value.
class RowValue final : public Data {
public:
    RowValue(std::shared_ptr<const char[]> buffer, const DatabaseHandler::DBResult::Slice& slice)
        : Data(buffer.get() + slice.offset, static_cast<std::uint32_t>(slice.size), false),
          buffer_(std::move(buffer)) {}

private:
    std::shared_ptr<const char[]> buffer_;
};

}  // namespace

DatabaseHandler::DBResult::DBResult(Rows rows) : rows_(std::move(rows)) {}

bool DatabaseHandler::DBResult::next() {
    if (cursor_ < static_cast<std::int32_t>(rows_.buffers.size())) ++cursor_;
    return cursor_ < static_cast<std::int32_t>(rows_.buffers.size());
}

const DatabaseHandler::DBResult::Slice* DatabaseHandler::DBResult::value(int column) const {
    if (cursor_ < 0 || cursor_ >= static_cast<std::int32_t>(rows_.buffers.size())) return nullptr;
    if (column < 1 || static_cast<std::size_t>(column) > rows_.columns) return nullptr;
    return &rows_.values[static_cast<std::size_t>(cursor_) * rows_.columns + static_cast<std::size_t>(column - 1)];
}

DataPtr DatabaseHandler::DBResult::getData(int column) const {
    const Slice* found = value(column);
    return found ? std::make_shared<RowValue>(rows_.buffers[static_cast<std::size_t>(cursor_)], *found) : nullptr;
}

int DatabaseHandler::DBResult::getInt(int column) const {
    const Slice* found = value(column);
    if (!found) return 0;
    return readDecimal<int>({rows_.buffers[static_cast<std::size_t>(cursor_)].get() + found->offset, found->size});
}

std::string DatabaseHandler::DBResult::getString(int column) const {
    const Slice* found = value(column);
    if (!found) return {};
    const std::string_view bytes(rows_.buffers[static_cast<std::size_t>(cursor_)].get() + found->offset, found->size);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

}  // namespace zyn
