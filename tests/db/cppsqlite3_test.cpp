/*
 * Tests the CppSQLite3 wrapper from its exception text up to how it opens files.
 * CppSQLite3Exception builds "NAME[code]: detail" from a code and a detail string. The DbLayer
 * tests read a small database of every column type that SetUp makes in a fresh TempDir and opens
 * before each test body. They compare the strict accessors, which throw the layer's own code 1000,
 * with the lenient field readers, which return nothing. Further cases cover the statement after a
 * failing step, move assignment, missing files, paths with URI characters and the read-only
 * connection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/CppSQLite3.h"
#include "db_fixture.h"

namespace {

using namespace dbtest;

// Runs `fn` and returns the message of the CppSQLite3Exception it throws ("" when none).
template <class Fn>
std::string thrownMessage(Fn fn) {
    try {
        fn();
    } catch (const CppSQLite3Exception& e) {
        return e.errorMessage();
    }
    return "";
}

// Primary codes get SQLite's names and 1000 gets the layer's own name. Codes 26 and 999, and
// extended codes such as 522, fall back to UNKNOWN_ERROR. A null detail prints like an empty one.
TEST(CppSQLite3Exception, MessageNamesTheCode) {
    struct Case { int code; const char* detail; const char* expected; } cases[] = {
        {26, "file is not a database", "UNKNOWN_ERROR[26]: file is not a database"},
        {1, "no such table: x", "SQLITE_ERROR[1]: no such table: x"},
        {5, "database is locked", "SQLITE_BUSY[5]: database is locked"},
        {25, "", "SQLITE_RANGE[25]: "},
        {100, "r", "SQLITE_ROW[100]: r"},
        {101, nullptr, "SQLITE_DONE[101]: "},
        {522, "short read", "UNKNOWN_ERROR[522]: short read"},  // extended codes have no name
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
        {999, "x", "UNKNOWN_ERROR[999]: x"},
    };
    for (const auto& c : cases) {
        CppSQLite3Exception e(c.code, c.detail);
        EXPECT_EQ(e.errorCode(), c.code);
        EXPECT_STREQ(e.errorMessage(), c.expected);
    }
    // A copy and an assignment both reproduce code and text. The pointer comparison shows that the
    // copy owns a separate message buffer.
    CppSQLite3Exception original(11, "malformed");
    CppSQLite3Exception copy(original);
    CppSQLite3Exception assigned(0, "");
    assigned = original;
    EXPECT_STREQ(copy.errorMessage(), "SQLITE_CORRUPT[11]: malformed");
    EXPECT_NE(copy.errorMessage(), original.errorMessage());  // its own copy
    EXPECT_STREQ(assigned.errorMessage(), original.errorMessage());
    EXPECT_EQ(assigned.errorCode(), 11);
}

class DbLayer : public ::testing::Test {
protected:
    // Row 1 holds one value of each type and row 2 is NULL apart from its key. The "empty" table
    // has three columns and no rows.
    void SetUp() override {
        file_ = dir_ / "t.db";
        makeDatabase(file_,
                     "CREATE TABLE t(rowid_alias INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL, b BLOB);"
                     "INSERT INTO t VALUES(1,'one',10,1.5,x'00ff10');"
                     "INSERT INTO t VALUES(2,NULL,NULL,NULL,NULL);"
                     "CREATE TABLE empty(a, b, c);");
        db_.openFile(file_.string());
    }
    TempDir dir_;
    fs::path file_;
    CppSQLite3DB db_;
};

TEST_F(DbLayer, ReadsColumnsOfEveryType) {
    CppSQLite3Query q = db_.runQuery("SELECT name, n, r, b, rowid_alias FROM t ORDER BY rowid_alias");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(q.columnCount(), 5);
    EXPECT_STREQ(q.columnName(1), "n");
    EXPECT_STREQ(q.columnText(0), "one");
    // columnType uses SQLite's type numbers: 1 integer, 2 float, 3 text, 4 blob, 5 null.
    EXPECT_EQ(q.columnType(0), 3);
    EXPECT_EQ(q.columnType(1), 1);
    EXPECT_EQ(q.columnType(2), 2);
    EXPECT_EQ(q.columnType(3), 4);
    int len = -1;
    // columnBlob returns the bytes and writes their count into len. The blob holds a zero byte, so
    // this test cannot be done with text functions.
    const unsigned char* blob = q.columnBlob(3, len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(std::memcmp(blob, "\x00\xff\x10", 3), 0);
    EXPECT_EQ(q.fieldInt64(1), 10);
    EXPECT_DOUBLE_EQ(q.fieldDouble(2), 1.5);

    q.step();
    ASSERT_FALSE(q.atEnd());
    // On a NULL value columnText gives nullptr, while fieldString gives an empty string.
    EXPECT_EQ(q.columnText(0), nullptr);  // NULL value
    EXPECT_EQ(q.columnType(0), 5);
    EXPECT_EQ(q.fieldString(0), "");
    EXPECT_TRUE(q.fieldIsNull(1));
    q.step();
    EXPECT_TRUE(q.atEnd());
}

TEST_F(DbLayer, ColumnIndexIsCaseSensitive) {
    // columnIndex compares names exactly, so a difference in case alone gives -1, and so does a
    // null name.
    CppSQLite3Query q = db_.runQuery("SELECT rowid AS rowid, name FROM t");
    EXPECT_EQ(q.columnIndex("rowid"), 0);
    EXPECT_EQ(q.columnIndex("ROWID"), -1);
    EXPECT_EQ(q.columnIndex("Name"), -1);
    EXPECT_EQ(q.columnIndex("name"), 1);
    EXPECT_EQ(q.columnIndex(nullptr), -1);
    // A missing column reads leniently as nothing.
    EXPECT_EQ(q.fieldText(q.columnIndex("missing")), nullptr);
    EXPECT_EQ(q.int64ByName("missing"), 0);
    EXPECT_EQ(q.stringByName("name"), "one");
}

TEST_F(DbLayer, QueryWithoutRowsIsAtEndWithItsColumns) {
    CppSQLite3Query q = db_.runQuery("SELECT * FROM empty");
    EXPECT_TRUE(q.atEnd());
    EXPECT_EQ(q.columnCount(), 3);
    CppSQLite3Query none = db_.runQuery("SELECT * FROM t WHERE 0");
    EXPECT_TRUE(none.atEnd());
    EXPECT_EQ(none.columnCount(), 5);
}

TEST_F(DbLayer, UsageErrorsThrowTheLayersTexts) {
    // The query has one column, so index 1 is as far out of range as -1 or 1000.
    CppSQLite3Query q = db_.runQuery("SELECT name FROM t");
    for (int bad : {-1, 1, 1000})
        EXPECT_EQ(thrownMessage([&] { q.columnText(bad); }),
                  "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    EXPECT_EQ(thrownMessage([&] { q.columnType(7); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");

    // Once the statement is finalized, atEnd and step throw the null-VM text, but fieldText still
    // returns nullptr.
    q.finalizeStatement();
    EXPECT_EQ(thrownMessage([&] { q.atEnd(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(thrownMessage([&] { q.step(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(q.fieldText(0), nullptr);  // lenient reads never throw

    // A default-constructed DB was never opened, so runQuery fails before reaching SQLite. The
    // missing table is reported with SQLite's own code 1.
    CppSQLite3DB closed;
    EXPECT_EQ(thrownMessage([&] { closed.runQuery("SELECT 1"); }), "CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(thrownMessage([&] { db_.runQuery("SELECT * FROM nope"); }), "SQLITE_ERROR[1]: no such table: nope");
}

TEST_F(DbLayer, StepErrorLeavesTheQueryAtItsEnd) {
    // abs() of the smallest integer fails at the second row.
    CppSQLite3Query q = db_.runQuery(
        "SELECT CASE WHEN rowid_alias = 2 THEN abs(-9223372036854775807 - 1) ELSE 1 END FROM t ORDER BY rowid_alias");
    // Row 1 reads fine and the step to row 2 throws, so the loop counts one row. The query is left
    // with a null statement, which atEnd then reports as the end.
    int rows = 0;
    std::string error = thrownMessage([&] {
        while (!q.atEnd()) {
            ++rows;
            q.step();
        }
    });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(error, "SQLITE_ERROR[1]: integer overflow");
    EXPECT_EQ(q.statement(), nullptr);
}

// A default query holds no statement. Assigning a fresh query into it and then moving another over
// it leaves the moved-from query empty and the target on the first row of "n".
TEST_F(DbLayer, MoveAssignmentHandsOverTheStatement) {
    CppSQLite3Query target;
    EXPECT_EQ(target.statement(), nullptr);
    target = db_.runQuery("SELECT name FROM t");
    CppSQLite3Query source = db_.runQuery("SELECT n FROM t");
    target = std::move(source);  // finalizes its own statement first
    EXPECT_EQ(source.statement(), nullptr);
    EXPECT_EQ(target.fieldInt64(0), 10);
    db_.closeConnection();  // allowed with a live query: the connection goes with its last statement
    EXPECT_FALSE(db_.isOpen());
}

// Opening a missing file fails with code 14, the connection stays closed, and the folder stays
// empty, so the open does not create the file.
TEST(DbOpen, MissingFileThrowsAndCreatesNothing) {
    TempDir dir;
    CppSQLite3DB db;
    std::string error = thrownMessage([&] { db.openFile((dir / "absent.db").string()); });
    EXPECT_NE(error.find("[14]"), std::string::npos) << error;  // cannot open
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Names with '?', '#', '%41', a space and UTF-8 bytes each hold their own name as data. Reading
// that name back shows the path reached the right file and was not parsed as URI parts.
TEST(DbOpen, PathsWithUriCharactersOpenTheRightFile) {
    TempDir dir;
    for (std::string name : {"a?b#c%41 d.db", "\xE4\xB8\xAD\xE6\x96\x87.db", "plain.db"}) {
        fs::path file = dir / name;
        makeDatabase(file, "CREATE TABLE t(x); INSERT INTO t VALUES('" + name + "');");
        CppSQLite3DB db;
        db.openFile(file.string());
        CppSQLite3Query q = db.runQuery("SELECT x FROM t");
        EXPECT_EQ(q.fieldString(0), name);
    }
    EXPECT_EQ(CppSQLite3DB::immutableUri("/a b/c?.db"), "file:///a%20b/c%3F.db?immutable=1");
    EXPECT_EQ(CppSQLite3DB::immutableUri("//x/y.db"), "file:////x/y.db?immutable=1");
    EXPECT_EQ(CppSQLite3DB::immutableUri("rel/y.db"), "file:rel/y.db?immutable=1");
    EXPECT_EQ(CppSQLite3DB::immutableUri("C:\\b\\y.db"), "file:///C:/b/y.db?immutable=1");
}

// The INSERT fails with code 8, meaning read-only, and the busy timeout reads back as 60000
// milliseconds.
TEST(DbOpen, ConnectionIsReadOnly) {
    TempDir dir;
    fs::path file = dir / "t.db";
    makeDatabase(file, "CREATE TABLE t(x);");
    CppSQLite3DB db;
    db.openFile(file.string());
    std::string error = thrownMessage([&] { db.runQuery("INSERT INTO t VALUES(1)"); });
    EXPECT_NE(error.find("[8]"), std::string::npos) << error;  // read-only
    EXPECT_EQ(db.busyTimeout(), 60000);
}

}  // namespace
