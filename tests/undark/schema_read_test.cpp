// The schema table read with our own page reader, from the main file and from the newest
// committed pages of its log, compared with what SQLite itself reads.
#include "undark/fixture.h"
#include "undark/schema.h"

namespace {
using namespace carvetest;

// type|name|tbl_name|rootpage|sql of every row, as SQLite reads them.
std::vector<std::string> sqliteSchema(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master", -1, &st, nullptr);
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < 5; ++c) {
            const auto* t = sqlite3_column_text(st, c);
            row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
        }
        out.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::vector<std::string> ours(const undark::SchemaRead& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries)
        out.push_back(e.type + "|" + e.name + "|" + e.tableName + "|" + std::to_string(e.rootPage) + "|" + e.sql);
    return out;
}

// Enough tables for an interior schema page, and one whose CREATE text overflows its page.
void fillSchema(Db& db) {
    for (int t = 0; t < 60; ++t)
        db.exec("CREATE TABLE t" + std::to_string(t) + " (id INTEGER PRIMARY KEY, name TEXT NOT NULL, v" +
                std::to_string(t) + " REAL); CREATE INDEX i" + std::to_string(t) + " ON t" + std::to_string(t) + "(name)");
    db.createTable("wide", 600);
}

TEST(SchemaRead, MainFileAndLogReadAsSqliteReadsThem) {
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "in the log" : "in the main file");
        Db db(tempFile(wal ? "wal.db" : "main.db"), 1024);
        if (wal) db.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
        fillSchema(db);
        db.exec("DROP TABLE t7");
        const auto want = sqliteSchema(db.path());  // before the close checkpoints the log
        const std::string walPath = wal ? db.path().string() + "-wal" : "";
        const auto walCopy = tempFile("copy-wal");
        if (wal) std::filesystem::copy_file(walPath, walCopy, std::filesystem::copy_options::overwrite_existing);
        const auto dbCopy = tempFile("copy.db");
        std::filesystem::copy_file(db.path(), dbCopy, std::filesystem::copy_options::overwrite_existing);

        undark::SchemaRead got;
        std::string error;
        ASSERT_TRUE(undark::readSchemaFile(dbCopy.string(), wal ? walCopy.string() : "", got, error)) << error;
        EXPECT_TRUE(got.warnings.empty());
        EXPECT_EQ(ours(got), want);
        const auto* wide = undark::findTable(got, "WIDE");
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(undark::Carver::forTable(wide->sql).columnCount(), 600);
        EXPECT_EQ(undark::findTable(got, "t7"), nullptr);
        if (wal) {  // the main file alone predates every table
            ASSERT_TRUE(undark::readSchemaFile(dbCopy.string(), "", got, error));
            EXPECT_TRUE(got.entries.empty());
        }
    }
}

TEST(SchemaRead, DamagedFilesGiveErrorsOrWarnings) {
    Db db(tempFile("s.db"), 1024);
    fillSchema(db);
    const auto good = db.bytes();
    undark::SchemaRead got;
    std::string error;
    EXPECT_FALSE(undark::readSchema({}, {}, got, error));
    EXPECT_FALSE(error.empty());
    auto bad = good;
    bad[16] = 3;  // page size
    EXPECT_FALSE(undark::readSchema(bad, {}, got, error));
    // A child pointer into itself, and one past the end of the file: the rest is read.
    bad = good;
    ASSERT_EQ(bad[100], 0x05);  // page 1 is an interior page
    bad[100 + 8] = bad[100 + 9] = bad[100 + 10] = 0;
    bad[100 + 11] = 1;
    EXPECT_TRUE(undark::readSchema(bad, {}, got, error));
    EXPECT_FALSE(got.warnings.empty());
    EXPECT_LT(got.entries.size(), 121u);
    // Random bytes over the pages after page 1.
    std::mt19937_64 rng(9);
    for (int round = 0; round < 20; ++round) {
        bad = good;
        for (size_t i = 1024; i < bad.size(); i += 1 + rng() % 7) bad[i] = static_cast<std::uint8_t>(rng());
        undark::readSchema(bad, {}, got, error);
    }
}

// The real iOS 16.3 address book keeps everything, its schema too, in its log.
TEST(SchemaRead, RealAddressBookWhoseSchemaLivesInItsLog) {
    // ../shared beside the checkout (or beside the folder of worktrees)
    std::filesystem::path dir;
    for (const char* up : {"..", "../.."})
        if (dir.empty() || !std::filesystem::exists(dir))
            dir = std::filesystem::path(QUILLMAR_SOURCE_DIR) / up / "shared/data/ios_dbs/addressbook_ios16.3_belkactf6";
    const auto db = dir / "AddressBook.sqlitedb";
    if (!std::filesystem::exists(db)) GTEST_SKIP() << "no shared data at " << dir;
    undark::SchemaRead got;
    std::string error;
    ASSERT_TRUE(undark::readSchemaFile(db.string(), db.string() + "-wal", got, error)) << error;
    const auto* person = undark::findTable(got, "ABPerson");
    ASSERT_NE(person, nullptr);
    const undark::Carver carver = undark::Carver::forTable(person->sql);
    ASSERT_TRUE(carver.ok()) << carver.error();
    EXPECT_EQ(carver.columnCount(), 51);
    undark::CarveReport report;
    std::vector<std::string> names;
    undark::carveDatabase(carver, db.string(), db.string() + "-wal", undark::RowSink([&](CarvedRow& r) {
                              names.push_back(r[1].text + " " + r[2].text);
                          }),
                          report);
    EXPECT_NE(std::find(names.begin(), names.end(), "William Phorger"), names.end());
}

}  // namespace
