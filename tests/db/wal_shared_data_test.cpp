// Real address books of current phones, read in place with their WAL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "db_fixture.h"

namespace {

using namespace dbtest;

// The shared data folder beside the project, or where QUILLMAR_SHARED_DATA points (a git
// worktree lies elsewhere).
fs::path sharedData() {
    const char* env = std::getenv("QUILLMAR_SHARED_DATA");
    return env && *env ? fs::path(env) : fs::path(QUILLMAR_SHARED_DATA);
}
const fs::path kBooks = sharedData() / "ios_dbs";
constexpr const char* kPersonsQuery =
    "SELECT ROWID, ifnull(First,''), ifnull(Last,''), ifnull(Organization,'') FROM ABPerson ORDER BY ROWID;";

std::vector<std::string> persons(sqlite3* db) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, kPersonsQuery, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < 4; ++i) row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))) + "|";
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The persons of an address book read in place with its WAL; the folder must be left
// unchanged and the WAL found sound.
std::vector<std::string> personsInPlace(const fs::path& book) {
    auto before = snapshot(book.parent_path());
    std::vector<std::string> warnings, rows;
    {
        CppSQLite3DB db;
        db.openReadOnly(book.string(), book.string() + "-wal", warnings);
        EXPECT_TRUE(db.readsWal());
        rows = persons(db.handle());
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(snapshot(book.parent_path()), before);
    return rows;
}

// What SQLite itself reads from a private copy of the database and its WAL.
std::vector<std::string> personsOfACopy(const fs::path& book) {
    TempDir copy;
    fs::path main = copy / "book.db";
    fs::copy_file(book, main);
    fs::copy_file(book.string() + "-wal", main.string() + "-wal");
    sqlite3* db = openForWriting(main);
    std::vector<std::string> rows = persons(db);
    sqlite3_close(db);
    return rows;
}

class WalAddressBooks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kBooks)) GTEST_SKIP() << "shared data not present under " << kBooks;
    }
};

TEST_F(WalAddressBooks, Ios16BookListsThePersonThatLivesOnlyInTheWal) {
    const fs::path book = kBooks / "addressbook_ios16.3_belkactf6" / "AddressBook.sqlitedb";
    std::vector<std::string> rows = personsInPlace(book);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("William|Phorger|"), std::string::npos) << rows[0];
    EXPECT_EQ(rows, personsOfACopy(book));
}

TEST_F(WalAddressBooks, Ios15BookListsEveryLivePerson) {
    const fs::path book = kBooks / "addressbook_ios15.3.1_josh" / "AddressBook.sqlitedb";
    std::vector<std::string> expected = personsOfACopy(book);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(personsInPlace(book), expected);
}

}  // namespace
