/*
 * Checks the database handler against real files: opening and closing, keyed and plain files,
 * binding and reading values, and letting go of the library. A handler takes a key, a path and a
 * flag that demands encryption; statements come from it and give results that are stepped with
 * next. Failures arrive through an error pointer that stays null on success. Many tests close one
 * handler before another opens the same path, so that the second one meets a finished file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Voicemail/storage/DatabaseHandler.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using zyn::DatabaseErrorCode;
using zyn::DatabaseHandler;
using zyn::ErrorPtr;
using zyn::SecureString;

std::int32_t code(DatabaseErrorCode value) {
    return static_cast<std::int32_t>(value);
}

std::int32_t codeOf(const ErrorPtr& error) {
    return error ? error->getCode() : 0;
}

// Runs `sql` to its end on an open handler; the error, if any.
ErrorPtr run(DatabaseHandler& handler, const std::string& sql) {
    ErrorPtr error;
    const auto statement = handler.createStatement(sql, error);
    // createStatement hands back an object even when it fails, so the error alone tells whether
    // there is something to execute. Callers get null on success, which is why they wrap this
    // function in ASSERT_FALSE.
    if (!error) statement->execute(error);
    return error;
}

TEST(DatabaseHandler, ConvertsExactSQLiteResultsToItsCodes) {
    // The left side holds SQLite's own result numbers. Only exact values are matched: 266 is the
    // extended form of input/output error 10 (10 + 256), and since it isn't reduced to its low
    // byte it becomes Failed, as an unknown number like -1 does.
    const std::vector<std::pair<int, DatabaseErrorCode>> cases{
        {0, DatabaseErrorCode::Ok},
        {1, DatabaseErrorCode::Failed},
        {3, DatabaseErrorCode::PermissionDenied},
        {5, DatabaseErrorCode::Busy},
        {7, DatabaseErrorCode::Failed},
        {10, DatabaseErrorCode::InputOutput},
        {11, DatabaseErrorCode::Corrupt},
        {13, DatabaseErrorCode::DiskFull},
        {14, DatabaseErrorCode::CannotOpen},
        {19, DatabaseErrorCode::ConstraintViolated},
        {21, DatabaseErrorCode::Failed},
        {25, DatabaseErrorCode::OutOfRange},
        {26, DatabaseErrorCode::NotADatabase},
        {266, DatabaseErrorCode::Failed},
        {-1, DatabaseErrorCode::Failed},
    };
    for (const auto& [result, expected] : cases)
        EXPECT_EQ(DatabaseHandler::convertErrorCode(result), expected) << result;
}

class DatabaseHandlerTest : public ::testing::Test {
protected:
    std::string path() const { return dir_ / "file.db"; }

    test::TempDir dir_;
};

TEST_F(DatabaseHandlerTest, RefusesASecondOpenAndACloseOfWhatIsClosed) {
    DatabaseHandler handler(SecureString(), path(), false);
    ErrorPtr error;
    EXPECT_TRUE(handler.isClosed());
    ASSERT_TRUE(handler.openDB(error));
    EXPECT_FALSE(handler.openDB(error));
    EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::AlreadyOpened));
    EXPECT_EQ(error->getDescription(), "Database already opened, need to be closed first");
    EXPECT_FALSE(run(handler, "CREATE TABLE t (a)")) << "the first connection still works";
    error.reset();
    ASSERT_TRUE(handler.closeDB(error));
    test::LogCapture log;
    EXPECT_FALSE(handler.closeDB(error));
    EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::NotOpened));
    EXPECT_TRUE(log.contains("Close did fail with error : 19 description : Database not opened"));
}

TEST_F(DatabaseHandlerTest, ReplacesAPlainFileOfItsOwnWithAKeyedOne) {
    {
        DatabaseHandler plain(SecureString(), path(), false);
        ErrorPtr error;
        ASSERT_TRUE(plain.openDB(error));
        plain.dbRecoverSpace(error);
        ASSERT_FALSE(run(plain, "CREATE TABLE secrets (a)"));
        ASSERT_FALSE(run(plain, "INSERT INTO secrets VALUES ('in the clear')"));
        plain.closeDB(error);
    }
    // The key is written as a blob literal: 64 hexadecimal digits between x' and ' stand for 32
    // bytes.
    DatabaseHandler keyed(SecureString("x'" + std::string(64, 'c') + "'"), path(), true);
    ErrorPtr error;
    ASSERT_TRUE(keyed.openDB(error));
    // Failed is the answer to a missing table, whereas NotADatabase would mean an unreadable file.
    // The keyed open has therefore started a new, empty database in place of the plain one.
    EXPECT_EQ(codeOf(run(keyed, "SELECT * FROM secrets")), code(DatabaseErrorCode::Failed));
    ASSERT_FALSE(run(keyed, "CREATE TABLE t (a)"));
    keyed.closeDB(error);
    EXPECT_EQ(test::readFile(path()).find("in the clear"), std::string::npos);

    DatabaseHandler unkeyed(SecureString(), path(), false);
    ASSERT_TRUE(unkeyed.openDB(error));
    // Opening succeeds even though the file is encrypted, because SQLite doesn't read the content
    // until the first query needs it. The mismatch shows up only here.
    EXPECT_EQ(codeOf(run(unkeyed, "SELECT * FROM t")), code(DatabaseErrorCode::NotADatabase));
    unkeyed.closeDB(error);
}

TEST_F(DatabaseHandlerTest, OpensAFileOfAnotherKeyButCannotReadIt) {
    {
        DatabaseHandler first(SecureString("x'" + std::string(64, '1') + "'"), path(), true);
        ErrorPtr error;
        ASSERT_TRUE(first.openDB(error));
        ASSERT_FALSE(run(first, "CREATE TABLE t (a)"));
        first.closeDB(error);
    }
    DatabaseHandler second(SecureString("x'" + std::string(64, '2') + "'"), path(), true);
    ErrorPtr error;
    ASSERT_TRUE(second.openDB(error));
    // NotADatabase rather than Failed tells that the file was left as it is: had the open replaced
    // it, as it does with a plain one, the query would only miss its table.
    EXPECT_EQ(codeOf(run(second, "SELECT * FROM t")), code(DatabaseErrorCode::NotADatabase));
    second.closeDB(error);
}

// The handler opens the keyed file that it closed without probing it again, but a file put in its place is probed:
// a plain one of this system's is still replaced.
TEST_F(DatabaseHandlerTest, ProbesItsFileAgainOnceAnotherWroteIt) {
    DatabaseHandler keyed(SecureString("x'" + std::string(64, 'c') + "'"), path(), true);
    ErrorPtr error;
    // Both rounds use one handler. The first creates the table and closes; the second finds it
    // after reopening, so the handler hasn't replaced its own file.
    for (const char* sql : {"CREATE TABLE t (a)", "SELECT * FROM t"}) {
        ASSERT_TRUE(keyed.openDB(error));
        EXPECT_FALSE(run(keyed, sql)) << sql;
        ASSERT_TRUE(keyed.closeDB(error));
    }
    std::filesystem::remove(path());
    {
        DatabaseHandler plain(SecureString(), path(), false);
        ASSERT_TRUE(plain.openDB(error));
        plain.dbRecoverSpace(error);
        ASSERT_FALSE(run(plain, "CREATE TABLE t (a)"));
        ASSERT_FALSE(run(plain, "INSERT INTO t VALUES ('in the clear')"));
        plain.closeDB(error);
    }
    ASSERT_TRUE(keyed.openDB(error));
    EXPECT_EQ(codeOf(run(keyed, "SELECT * FROM t")), code(DatabaseErrorCode::Failed)) << "a new file has no table";
    keyed.closeDB(error);
    EXPECT_EQ(test::readFile(path()).find("in the clear"), std::string::npos);
}

TEST_F(DatabaseHandlerTest, OpensNothingWithoutAKeyWhenItMustEncrypt) {
    test::writeFile(path(), "whatever was there");
    DatabaseHandler handler(SecureString(), path(), true);
    ErrorPtr error;
    EXPECT_FALSE(handler.openDB(error));
    EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::KeyMissing));
    EXPECT_TRUE(handler.isClosed());
    EXPECT_EQ(test::readFile(path()), "whatever was there");
}

TEST_F(DatabaseHandlerTest, ReadsEveryValueOfEveryRowAsBytes) {
    DatabaseHandler handler(SecureString(), path(), false);
    ErrorPtr error;
    ASSERT_TRUE(handler.openDB(error));
    ASSERT_FALSE(run(handler, "CREATE TABLE t (words, number, bytes, absent)"));
    const auto insert = handler.createStatement("INSERT INTO t VALUES (?, ?, ?, NULL)", error);
    // The length is given because a string built from the bare literal would end at the NUL, after
    // one byte instead of three.
    const auto blob = std::make_shared<zyn::Data>(std::string("a\0b", 3));
    EXPECT_TRUE(insert->setString(1, "  42 apples", error));
    EXPECT_TRUE(insert->setInt(2, -7, error));
    EXPECT_TRUE(insert->setData(3, blob, error));
    insert->execute(error);
    ASSERT_FALSE(error);

    // The statement is a temporary that is gone after this line, yet the result must stay
    // readable.
    const auto result = handler.createStatement("SELECT * FROM t", error)->execute(error);
    ASSERT_FALSE(error);
    EXPECT_EQ(result->getString(1), "") << "no row before the first next";
    EXPECT_EQ(result->getInt(1), 0);
    EXPECT_FALSE(result->getData(1));
    ASSERT_TRUE(result->next());
    EXPECT_EQ(result->getString(1), "  42 apples");
    // Text is converted from its leading number: the spaces are skipped, 42 is taken and the rest
    // is ignored.
    EXPECT_EQ(result->getInt(1), 42);
    EXPECT_EQ(result->getInt(2), -7);
    EXPECT_EQ(result->getString(2), "-7");
    EXPECT_EQ(result->getString(3), "a") << "a text ends at its first NUL";
    EXPECT_EQ(result->getData(3)->view(), std::string("a\0b", 3));
    // An SQL NULL gives an empty Data object, while a missing row or column gives a null pointer,
    // so callers can tell the two apart.
    EXPECT_EQ(result->getData(4)->getSize(), 0u);
    EXPECT_EQ(result->getInt(4), 0);
    // Columns count from 1 and the table has four, so these are the first numbers outside on
    // either side.
    for (const int column : {0, 5}) {
        EXPECT_FALSE(result->getData(column));
        EXPECT_EQ(result->getString(column), "");
    }
    EXPECT_FALSE(result->next());
    // Stepping past the end must keep answering false; it may not start the query over.
    EXPECT_FALSE(result->next());
    EXPECT_FALSE(result->getData(1));

    const auto none = handler.createStatement("SELECT * FROM t WHERE number = 1", error)->execute(error);
    EXPECT_FALSE(error);
    EXPECT_FALSE(none->next());

    zyn::DataPtr kept;
    if (auto again = handler.createStatement("SELECT bytes FROM t", error)->execute(error); again->next())
        kept = again->getData(1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->view(), std::string("a\0b", 3)) << "a value outlives its result";
    handler.closeDB(error);
}

TEST_F(DatabaseHandlerTest, RunsAStatementOnceAndRefusesOneThatWasNeverMade) {
    DatabaseHandler handler(SecureString(), path(), false);
    ErrorPtr error;
    const auto unopened = handler.createStatement("SELECT 1", error);
    EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::NotOpened));
    ASSERT_TRUE(handler.openDB(error));
    error.reset();
    const auto broken = handler.createStatement("SELECT FROM WHERE", error);
    EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::Failed));
    // Both failed statements are still objects that can be called. Binding reports
    // StatementNotCreated, but executing reports Failed and returns a result without rows, so next
    // can be called without a null check.
    for (const auto& statement : {unopened, broken}) {
        error.reset();
        EXPECT_FALSE(statement->setString(1, "x", error));
        EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::StatementNotCreated));
        EXPECT_EQ(error->getDescription(), "Sql statement not created");
        error.reset();
        EXPECT_FALSE(statement->execute(error)->next());
        EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::Failed));
    }
    error.reset();
    const auto once = handler.createStatement("SELECT 1", error);
    EXPECT_TRUE(once->execute(error)->next());
    EXPECT_FALSE(error);
    // A second run doesn't repeat the query: it yields no row and an error, so a new statement is
    // needed each time.
    EXPECT_FALSE(once->execute(error)->next());
    EXPECT_EQ(codeOf(error), code(DatabaseErrorCode::Failed));
    handler.closeDB(error);
}

// The module's unload lets go of SQLite's process-wide state: never while a connection or a statement lives, and an
// open afterwards sets it up again and reads the keyed file.
TEST_F(DatabaseHandlerTest, LetsGoOfTheLibraryOnlyWhenNothingIsOpenAndOpensAgainAfterwards) {
    DatabaseHandler handler(SecureString("x'" + std::string(64, 'a') + "'"), path(), true);
    ErrorPtr error;
    ASSERT_TRUE(handler.openDB(error));
    ASSERT_FALSE(run(handler, "CREATE TABLE t (v TEXT)"));
    ASSERT_FALSE(run(handler, "INSERT INTO t VALUES ('kept')"));
    // This statement is never executed; it is kept only to outlive the connection. Closing still
    // succeeds with it alive, but the library can't be released until the reset below.
    auto pending = handler.createStatement("SELECT v FROM t", error);
    EXPECT_FALSE(DatabaseHandler::releaseLibrary()) << "a connection is open";
    ASSERT_TRUE(handler.closeDB(error));
    EXPECT_FALSE(DatabaseHandler::releaseLibrary()) << "a statement outlives its closed connection";
    pending.reset();
    EXPECT_TRUE(DatabaseHandler::releaseLibrary());

    ASSERT_TRUE(handler.openDB(error));
    const auto rows = handler.createStatement("SELECT v FROM t", error)->execute(error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->getString(1), "kept");
    EXPECT_TRUE(handler.closeDB(error));
}

}  // namespace
