/*
 * Tests the CDbSqlite extractor base through ItemsDB, which maps table indexes to table
 * expressions and turns each row into an item whose title reads back as the row's name. It checks
 * what Open records and what each reader returns: ReadTable gives the column count, RunRows and
 * FindTables give 1, and all of them give 0 on failure. Rows read before a mid-query error are
 * kept. The length limit kMaxQueryText is enforced exactly, and after Close the next read reopens
 * by itself. Stop requests are honoured between rows and inside a slow step, whether they come
 * through a per-object token or a thread-wide StopScope. Files that are not whole databases must
 * read as failures and leave their folder byte-for-byte unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "db/DbSqlite.h"
#include "db/StopToken.h"
#include "db_fixture.h"
#include "records/DbRecords.h"
#include "records/MessageRecords.h"
#include "records/TextConv.h"

namespace {

using namespace dbtest;

// An extractor over a table "items(name)": table 0 is "items", table 1 a table that does
// not exist, table 2 has no expression; a row hook lets tests act between rows.
class ItemsDB : public CDbSqlite {
public:
    // Tests set this to an overlong name or to a parenthesized subquery that stands for table 3.
    std::string longTable;  // table 3
    // Receives the number of rows already read, counting from 0, before each row's item is built.
    std::function<void(int row)> onRow;
    int rows = 0;

    void GetTableName(std::string& text, int index) override {
        static const char* const kTables[] = {"items", "missing_table", ""};
        if (index == 3) text = longTable;
        else if (index >= 0 && index < 3) text = kTables[index];
        else text.clear();
    }
    // Only tables 0 and 3 build items; every other index goes to the base class. The name is found
    // by column index, so any query with a "name" column works.
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override {
        if (tableIndex != 0 && tableIndex != 3) return CDbSqlite::ReadRow(tableIndex, query);
        if (onRow) onRow(rows);
        ++rows;
        auto* h = new DBITEM_handle;
        h->uncanonicalized_id = utf8ToWide(query.fieldText(query.columnIndex("name")));
        return h;
    }
};

// titles() lists the items' titles in list order, for comparing against expected names.
struct Owned {
    OwnedItems list;
    std::vector<std::wstring> titles() const {
        std::vector<std::wstring> out;
        for (const auto& r : list) out.push_back(r->title());
        return out;
    }
};

class DbExtractor : public ::testing::Test {
protected:
    // "items" has five rows a to e in three columns. The Chat_1, Chat_2 and Other tables exercise
    // patterns, "it's" has a quote in its name and "empty" has two columns. The index Chat_1_x
    // must not appear among tables found.
    void SetUp() override {
        file_ = dir_ / "items.db";
        makeDatabase(file_,
                     "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, extra);"
                     "INSERT INTO items(name) VALUES('a'),('b'),('c'),('d'),('e');"
                     "CREATE TABLE Chat_1(x); CREATE TABLE Chat_2(x); CREATE TABLE Other(x);"
                     "CREATE TABLE \"it's\"(x); CREATE TABLE empty(p, q);"
                     "CREATE INDEX Chat_1_x ON Chat_1(x);");
    }
    TempDir dir_;
    fs::path file_;
    ItemsDB db_;
};

TEST_F(DbExtractor, OpenRecordsPathFolderAndMode) {
    // openMode is -1 until an Open succeeds.
    EXPECT_EQ(db_.openMode, -1);
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    EXPECT_TRUE(db_.isOpen());
    EXPECT_EQ(db_.openMode, 0);
    EXPECT_EQ(db_.dbPath, file_.string());
    // dbDir is the containing folder with a trailing '/'.
    EXPECT_EQ(db_.dbDir, dir_.path().string() + "/");
}

TEST_F(DbExtractor, OpenOnMissingPathFailsAndCreatesNoFile) {
    // The three bad paths are a missing file, an empty string and a directory. Open returns 0 for
    // each, and the following ReadTable also returns 0.
    for (std::string path : {(dir_ / "absent.db").string(), std::string(), dir_.path().string()}) {
        ItemsDB db;
        EXPECT_EQ(db.Open(path, 0), 0) << path;
        EXPECT_FALSE(db.isOpen());
        Owned out;
        EXPECT_EQ(db.ReadTable(0, out.list), 0);
    }
    EXPECT_FALSE(fs::exists(dir_ / "absent.db"));
    // The folder still holds only items.db, so no failed open made a file.
    EXPECT_EQ(snapshot(dir_.path()).size(), 1u);  // items.db only
}

TEST_F(DbExtractor, ReadTableCollectsRowsAndReturnsColumnCount) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    Owned out;
    // The result is 3, the column count of id, name and extra, not the five rows collected.
    EXPECT_EQ(db_.ReadTable(0, out.list), 3);
    EXPECT_EQ(out.titles(), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));

    struct EmptyDB : ItemsDB {
        void GetTableName(std::string& text, int index) override { text = index == 0 ? "empty" : ""; }
    } empty;
    ASSERT_EQ(empty.Open(file_.string(), 0), 1);
    Owned none;
    EXPECT_EQ(empty.ReadTable(0, none.list), 2);  // columns of an empty table, no record
    EXPECT_TRUE(none.list.empty());
}

TEST_F(DbExtractor, FailuresReturnZero) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    Owned out;
    EXPECT_EQ(db_.ReadTable(1, out.list), 0);                              // table missing
    EXPECT_EQ(db_.ReadTable(2, out.list), 0);                              // no expression
    EXPECT_EQ(db_.RunRows(0, "SELECT * FROM missing_table", out.list), 0);  // prepare fails
    EXPECT_EQ(db_.RunRows(0, "SELECT name FROM items WHERE 0", out.list), 1);  // no row is no error
    EXPECT_TRUE(out.list.empty());
}

TEST_F(DbExtractor, ErrorAfterRowsKeepsThem) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    Owned out;
    // abs of the smallest 64-bit integer overflows when id is 3. The items for a and b are kept
    // and RunRows still reports 1.
    const std::string failsAtThirdRow =
        "SELECT name, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) END FROM items ORDER BY id";
    EXPECT_EQ(db_.RunRows(0, failsAtThirdRow, out.list), 1);
    EXPECT_EQ(out.titles(), (std::vector<std::wstring>{L"a", L"b"}));

    // Wrapped in parentheses, the query becomes ReadTable's table expression. It returns that
    // subquery's two columns and keeps the two rows read before the error.
    db_.longTable = "(" + failsAtThirdRow + ")";
    Owned viaTable;
    EXPECT_EQ(db_.ReadTable(3, viaTable.list), 2);  // the query ran: its column count
    EXPECT_EQ(viaTable.list.size(), 2u);
}

TEST_F(DbExtractor, OverlongQueryTextIsRefusedNotCut) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    // "Select * From " + table + ";" must fit 8192 bytes with its terminator.
    std::string head = "items where name <> '";
    // The frame is 15 bytes of "Select * From ;", 1 for the terminator, 21 for head and 1 for the
    // closing quote, 38 in all. A filler of kMaxQueryText - 38 therefore makes the text exactly
    // kMaxQueryText bytes.
    const std::size_t frame = std::string("Select * From ;").size() + 1 + head.size() + 1;
    Owned out;
    db_.longTable = head + std::string(kMaxQueryText - frame, 'x') + "'";
    // No name equals the filler string, so all five rows are read.
    EXPECT_EQ(db_.ReadTable(3, out.list), 3);  // exactly fits
    EXPECT_EQ(out.list.size(), 5u);
    db_.longTable = head + std::string(kMaxQueryText - frame + 1, 'x') + "'";
    // The refused query adds nothing, so the list still holds the five items from before.
    EXPECT_EQ(db_.ReadTable(3, out.list), 0);  // one byte more: refused, nothing read
    EXPECT_EQ(out.list.size(), 5u);
    Owned tables;
    // A pattern of kMaxQueryText characters is too long on its own, so FindTables refuses it with
    // 0.
    EXPECT_EQ(db_.FindTables(std::string(kMaxQueryText, '%'), tables.list), 0);
}

TEST_F(DbExtractor, FindTablesByPattern) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    Owned out;
    // Each match is a DBITEM_TbNameList carrying the schema row's fields. Other does not match the
    // pattern and the index Chat_1_x is left out, which leaves two.
    EXPECT_EQ(db_.FindTables("chat_%", out.list), 1);  // LIKE ignores ASCII case
    ASSERT_EQ(out.list.size(), 2u);
    auto* first = static_cast<DBITEM_TbNameList*>(out.list[0].get());
    EXPECT_EQ(first->type, "table");
    EXPECT_EQ(first->name, "Chat_1");
    EXPECT_EQ(first->tbl_name, "Chat_1");
    EXPECT_EQ(first->sql, "CREATE TABLE Chat_1(x)");
    // Page 1 holds the schema, so every table's root page is above 1.
    EXPECT_GT(first->rootpage, 1);

    Owned quoted;  // a quote in the pattern is text, not the end of the literal
    EXPECT_EQ(db_.FindTables("it's", quoted.list), 1);
    ASSERT_EQ(quoted.list.size(), 1u);
    EXPECT_EQ(static_cast<DBITEM_TbNameList*>(quoted.list[0].get())->name, "it's");
    Owned none;
    EXPECT_EQ(db_.FindTables("zzz%", none.list), 1);
    EXPECT_TRUE(none.list.empty());
}

// After Close, ReadTable reopens with the stored path and the second read needs no reopen. Reopen
// returns 1 when a path is known and 0 on an object that never opened.
TEST_F(DbExtractor, CloseThenReadTableReopensOnce) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    db_.Close();
    EXPECT_FALSE(db_.isOpen());
    Owned first, second;
    EXPECT_EQ(db_.ReadTable(0, first.list), 3);
    EXPECT_TRUE(db_.isOpen());
    EXPECT_EQ(db_.ReadTable(0, second.list), 3);
    EXPECT_EQ(second.list.size(), 5u);
    EXPECT_EQ(db_.Reopen(), 1);

    ItemsDB never;  // no path yet
    EXPECT_EQ(never.Reopen(), 0);
}

TEST_F(DbExtractor, StopRequestEndsTheLoopBetweenRows) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    {
        // The stop comes while the second row is read. That row is finished and the loop ends with
        // two items, while ReadTable still returns the column count.
        std::stop_source source;
        db_.setStopToken(source.get_token());
        db_.onRow = [&](int row) { if (row == 1) source.request_stop(); };
        Owned out;
        EXPECT_EQ(db_.ReadTable(0, out.list), 3);
        EXPECT_EQ(out.list.size(), 2u);  // the row being read is finished, then the loop ends
        // An empty token removes the stop so later reads run in full.
        db_.setStopToken({});
    }
    {
        // The analysis worker's token, installed for its thread.
        std::stop_source source;
        // StopScope installs the token for this thread; rows is reset because onRow compares
        // against it. A stop at the third row leaves three items, and stopRequested() sees it only
        // while the scope lives.
        StopScope scope(source.get_token());
        db_.onRow = [&](int row) { if (row == 2) source.request_stop(); };
        db_.rows = 0;
        Owned out;
        EXPECT_EQ(db_.RunRows(0, "SELECT name FROM items", out.list), 1);
        EXPECT_EQ(out.list.size(), 3u);
        EXPECT_TRUE(stopRequested());
    }
    EXPECT_FALSE(stopRequested());  // the scope is gone
    db_.onRow = nullptr;
    Owned all;
    EXPECT_EQ(db_.ReadTable(0, all.list), 3);
    EXPECT_EQ(all.list.size(), 5u);
}

TEST_F(DbExtractor, StopRequestInterruptsAQuerySlowToGiveItsFirstRow) {
    ASSERT_EQ(db_.Open(file_.string(), 0), 1);
    std::stop_source source;
    db_.setStopToken(source.get_token());
    // Counting to 3*10^8 takes seconds; the request arrives while SQLite is counting.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.request_stop();
    });
    Owned out;
    // The stop lands inside the first step, before any row. RunRows returns 0 here, unlike the 1
    // it returns for a stop between rows.
    EXPECT_EQ(db_.RunRows(0,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 300000000) "
                          "SELECT count(*) AS name FROM n",
                          out.list),
              0);
    EXPECT_TRUE(out.list.empty());
    canceller.join();
    // No new query starts once the stop was requested; the connection stays usable.
    EXPECT_EQ(db_.ReadTable(0, out.list), 0);
    db_.setStopToken({});
    EXPECT_EQ(db_.ReadTable(0, out.list), 3);
    EXPECT_EQ(out.list.size(), 5u);
}

// Files that are not (whole) databases: the layer throws inside, the loops report 0, and
// nothing is created or changed.
TEST(DbExtractorBadInput, NotADatabaseTruncatedOrEmpty) {
    // The three inputs are 5000 bytes of 'x', an empty file, and the first 1124 bytes of a real
    // database with 1024-byte pages.
    TempDir dir;
    writeFile(dir / "text.db", std::string(5000, 'x'));
    writeFile(dir / "empty.db", "");
    {
        fs::path full = dir / "full.db";
        sqlite3* w = openForWriting(full);
        exec(w, "PRAGMA page_size=1024; CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT);");
        exec(w, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                "INSERT INTO items(name) SELECT printf('name-%d-%s', i, hex(randomblob(20))) FROM n;");
        sqlite3_close(w);
        std::string bytes = readFile(full);
        ASSERT_GT(bytes.size(), 20000u);
        writeFile(dir / "truncated.db", bytes.substr(0, 1024 + 100));  // header page and a bit
        fs::remove(full);
    }
    auto before = snapshot(dir.path());
    for (const char* name : {"text.db", "empty.db", "truncated.db"}) {
        ItemsDB db;
        db.Open((dir / name).string(), 0);  // opening is lazy; reading tells
        Owned out;
        EXPECT_EQ(db.ReadTable(0, out.list), 0) << name;
        EXPECT_EQ(db.RunRows(0, "SELECT name FROM items", out.list), 0) << name;
        // An empty file opens as an empty database, so FindTables succeeds with 1 and finds
        // nothing. The other two files fail with 0.
        EXPECT_EQ(db.FindTables("%", out.list), name == std::string("empty.db") ? 1 : 0) << name;
        EXPECT_TRUE(out.list.empty()) << name;
        db.Close();
    }
    // Every name, size and hash below the folder matches the snapshot taken before, so nothing was
    // created or changed.
    EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
