// Reading a phone database through the layer must leave the file and its folder exactly
// as they were: the databases are evidence inside the user's backup.
#include <gtest/gtest.h>

#include <string>

#include "db/DbSqlite.h"
#include "db_fixture.h"

namespace {

using namespace dbtest;

class TablesDB : public CDbSqlite {
public:
    void GetTableName(std::string& text, int index) override { text = index == 0 ? "items" : ""; }
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override {
        if (tableIndex == 0) return new BaseItem;
        return CDbSqlite::ReadRow(tableIndex, query);
    }
};

struct ReadResult {
    int columns = 0;
    std::size_t rows = 0;
    std::size_t tables = 0;
};

// Everything an extractor does with a file: open, read, look up tables, close, reopen.
ReadResult readThroughLayer(const fs::path& file) {
    ReadResult r;
    TablesDB db;
    EXPECT_EQ(db.Open(file.string(), 0), 1);
    OwnedItems rows, tables;
    r.columns = db.ReadTable(0, rows);
    db.FindTables("%", tables);
    db.Close();
    db.ReadTable(0, rows);  // reopens
    r.rows = rows.size();
    r.tables = tables.size();
    return r;
}

// A file name inside a new sub-folder of `dir`.
fs::path inFolder(const TempDir& dir, const std::string& folder, const std::string& name) {
    fs::create_directories(dir / folder);
    return dir / folder / name;
}

const char* kSchema = "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT);";
const char* kFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<500) "
    "INSERT INTO items(name) SELECT printf('row %d %s', i, hex(randomblob(40))) FROM n;";

TEST(DbEvidence, RollbackJournalDatabaseUnchanged) {
    TempDir dir;
    fs::path file = dir / "sms.db";
    makeDatabase(file, std::string(kSchema) + kFill);
    auto before = snapshot(dir.path());
    ReadResult r = readThroughLayer(file);
    EXPECT_EQ(r.columns, 2);
    EXPECT_EQ(r.rows, 1000u);  // read twice
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(DbEvidence, WalDatabaseWithAndWithoutItsSideFilesUnchanged) {
    TempDir dir;
    fs::path withWal = inFolder(dir, "with-wal", "AddressBook.sqlitedb");
    fs::path alone = inFolder(dir, "alone", "AddressBook.sqlitedb");

    sqlite3* w = openForWriting(withWal);
    exec(w, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    exec(w, kSchema);
    exec(w, "PRAGMA wal_checkpoint(TRUNCATE);");
    exec(w, kFill);  // these rows exist only in the -wal file
    sqlite3_db_config(w, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(w);
    ASSERT_TRUE(fs::exists(withWal.string() + "-wal"));
    ASSERT_GT(fs::file_size(withWal.string() + "-wal"), 0u);
    fs::copy_file(withWal, alone);  // a WAL-mode file whose -wal/-shm were not copied

    auto before = snapshot(dir.path());
    ReadResult r1 = readThroughLayer(withWal);
    ReadResult r2 = readThroughLayer(alone);
    EXPECT_EQ(r1.columns, 2);  // the main file's schema is readable
    EXPECT_EQ(r2.columns, 2);
    EXPECT_EQ(snapshot(dir.path()), before);  // no -wal, -shm or -journal appears or changes
    EXPECT_FALSE(fs::exists(alone.string() + "-wal"));
    EXPECT_FALSE(fs::exists(alone.string() + "-shm"));
}

TEST(DbEvidence, HotJournalIsNotRolledBack) {
    TempDir dir;
    fs::path live = inFolder(dir, "live", "notes.sqlite");
    fs::path copy = inFolder(dir, "backup", "notes.sqlite");
    makeDatabase(live, std::string(kSchema) + kFill);

    // Copy the files in the middle of a write that spilled to the main file: the copy has
    // a hot journal, which a read-write open would play back into the file.
    sqlite3* w = openForWriting(live);
    exec(w, "PRAGMA cache_size=2; BEGIN; UPDATE items SET name = 'changed ' || hex(randomblob(60));");
    ASSERT_TRUE(fs::exists(live.string() + "-journal"));
    fs::copy_file(live, copy);
    fs::copy_file(live.string() + "-journal", copy.string() + "-journal");
    exec(w, "ROLLBACK;");
    sqlite3_close(w);

    auto before = snapshot(copy.parent_path());
    readThroughLayer(copy);
    EXPECT_EQ(snapshot(copy.parent_path()), before);
}

}  // namespace
