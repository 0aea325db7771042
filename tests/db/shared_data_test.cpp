// Real phone databases from the shared data folder, read in place.
#include <gtest/gtest.h>

#include <string>

#include "db/DbSqlite.h"
#include "db_fixture.h"
#include "records/DbRecords.h"

namespace {

using namespace dbtest;

// The shared data folder is fixed at build time by QUILLMAR_SHARED_DATA, and no environment
// variable can change it here.
const fs::path kData = QUILLMAR_SHARED_DATA;

// Names only table index 0, as the given table, and leaves every other index with an empty name.
// For table 0, ReadRow returns a blank BaseItem, so only the number of rows counts; other indexes
// go to the base class.
class OneTableDB : public CDbSqlite {
public:
    explicit OneTableDB(std::string table) : table_(std::move(table)) {}
    void GetTableName(std::string& text, int index) override { text = index == 0 ? table_ : ""; }
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override {
        return tableIndex == 0 ? new BaseItem : CDbSqlite::ReadRow(tableIndex, query);
    }

private:
    std::string table_;
};

struct Read {
    int columns = 0;
    std::size_t rows = 0;
    std::size_t tables = 0;
};

// Open must return 1 for success. The value ReadTable returns is taken as the column count. When
// FindTables finds the table, the first entry must carry its name. Close runs before returning, so
// the folder snapshots are taken with no connection left.
Read readTable(const fs::path& file, const std::string& table) {
    OneTableDB db(table);
    Read r;
    EXPECT_EQ(db.Open(file.string(), 0), 1) << file;
    OwnedItems rows, found;
    r.columns = db.ReadTable(0, rows);
    db.FindTables(table, found);
    r.rows = rows.size();
    r.tables = found.size();
    if (!found.empty()) {
        EXPECT_EQ(static_cast<DBITEM_TbNameList*>(found[0].get())->name, table);
    }
    db.Close();
    return r;
}

TEST(DbSharedData, PhoneDatabasesReadInPlaceAndLeftUnchanged) {
    const fs::path sms = kData / "mvt_ios_backup_ios14.3" / "3d" / "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    const fs::path book = kData / "ios_dbs" / "addressbook_ios15.3.1_josh" / "AddressBook.sqlitedb";
    // The test is skipped, not failed, when the data folder is absent.
    if (!fs::exists(sms) || !fs::exists(book)) GTEST_SKIP() << "shared data not present under " << kData;

    // Each whole folder is snapshotted, so any changed byte or any new -shm or -journal file
    // beside a database fails the checks at the end.
    auto smsBefore = snapshot(sms.parent_path());
    auto bookBefore = snapshot(book.parent_path());  // a WAL database with its -wal and -shm

    Read message = readTable(sms, "message");
    EXPECT_EQ(message.columns, 74);  // the iOS 14 message table
    EXPECT_EQ(message.tables, 1u);
    Read person = readTable(book, "ABPerson");
    EXPECT_EQ(person.columns, 51);  // ABPerson of iOS 14-16
    EXPECT_EQ(person.tables, 1u);

    EXPECT_EQ(snapshot(sms.parent_path()), smsBefore);
    EXPECT_EQ(snapshot(book.parent_path()), bookBefore);
}

}  // namespace
