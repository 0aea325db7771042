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

std::vector<std::string> personsInPlace(const fs::path& book, std::vector<std::string>& warnings) {
    CppSQLite3DB db;
    db.openReadOnly(book.string(), book.string() + "-wal", warnings);
    EXPECT_TRUE(db.readsWal());
    return persons(db.handle());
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
    const fs::path folder = kBooks / "addressbook_ios16.3_belkactf6";
    const fs::path book = folder / "AddressBook.sqlitedb";
    auto before = snapshot(folder);
    std::vector<std::string> warnings;
    std::vector<std::string> rows = personsInPlace(book, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("William|Phorger|"), std::string::npos) << rows[0];
    EXPECT_EQ(rows, personsOfACopy(book));
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(WalAddressBooks, Ios15BookListsEveryLivePerson) {
    const fs::path folder = kBooks / "addressbook_ios15.3.1_josh";
    const fs::path book = folder / "AddressBook.sqlitedb";
    auto before = snapshot(folder);
    std::vector<std::string> warnings;
    std::vector<std::string> rows = personsInPlace(book, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    std::vector<std::string> expected = personsOfACopy(book);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
