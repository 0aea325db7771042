// Opening a backup database with its WAL: committed frames are read, damaged logs are read
// up to their last good commit with a warning, and nothing beside the files changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "db/DbSqlite.h"
#include "db/FileMapping.h"
#include "db/WalIndex.h"
#include "db/WalReader.h"
#include "db_fixture.h"
#include "wal_fixture.h"

namespace {

using namespace dbtest;
using walfixture::mainRowName;
using walfixture::walRowName;

// The WAL as a backup stores it: an entry of its own under a hashed name.
constexpr const char* kHashedWalName = "3f/3f2c5e0d6b1a4c8e9f7d2b6a0c4e8f1a3b5d7c9e";

std::set<std::string> personNames(CppSQLite3DB& db) {
    std::set<std::string> names;
    CppSQLite3Query q = db.runQuery("SELECT name FROM person;");
    for (; !q.atEnd(); q.step()) names.insert(q.fieldString(0));
    return names;
}

std::set<std::string> expectedNames(int mainRows, const std::vector<int>& batches) {
    std::set<std::string> names;
    for (int i = 0; i < mainRows; ++i) names.insert(mainRowName(i));
    for (std::size_t b = 0; b < batches.size(); ++b)
        for (int i = 0; i < batches[b]; ++i) names.insert(walRowName(b, i));
    return names;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += t + "\n";
    return all;
}

// A folder with a database and its WAL under a hashed name, as in a backup.
struct BackupPair {
    TempDir dir;
    fs::path main;
    fs::path wal;
    explicit BackupPair(const walfixture::Options& o = {}) {
        main = dir / "AddressBook.sqlitedb";
        fs::path loose = walfixture::makeWalDatabase(main, o);
        wal = dir / kHashedWalName;
        fs::create_directories(wal.parent_path());
        fs::rename(loose, wal);
    }
    // Every file of the folder must be unchanged and nothing new beside the database.
    void expectUntouched(const std::map<std::string, std::string>& before) const {
        EXPECT_EQ(snapshot(dir.path()), before);
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(main.string() + suffix)) << suffix;
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(wal.string() + suffix)) << suffix;
    }
};

TEST(WalOpen, LiveRowsOnlyInTheWalAreReadAndNothingIsWritten) {
    BackupPair pair;
    auto before = snapshot(pair.dir.path());
    std::vector<std::string> warnings;
    {
        CppSQLite3DB db;
        db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
        EXPECT_TRUE(db.readsWal());
        EXPECT_EQ(personNames(db), expectedNames(3, {2, 2}));
        // Read again on the same connection, then a second connection at the same time.
        CppSQLite3DB second;
        second.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
        EXPECT_EQ(personNames(second), personNames(db));
        // Temporary tables and sorts go to the temporary folder, never beside the files.
        db.runQuery("CREATE TEMP TABLE copy AS SELECT * FROM person ORDER BY name DESC;");
        EXPECT_EQ(db.runQuery("SELECT count(*) FROM temp.copy;").fieldInt(0), 7);
        // A write is refused and changes nothing.
        EXPECT_THROW(db.runQuery("INSERT INTO person(name) VALUES('x');"), CppSQLite3Exception);
        EXPECT_THROW(db.runQuery("PRAGMA wal_checkpoint(TRUNCATE);").step(), CppSQLite3Exception);
    }
    EXPECT_TRUE(warnings.empty()) << joined(warnings);
    pair.expectUntouched(before);

    // Without the WAL the same file holds only what was checkpointed, as an immutable open.
    CppSQLite3DB plain;
    plain.openReadOnly(pair.main.string(), "", warnings);
    EXPECT_FALSE(plain.readsWal());
    EXPECT_EQ(personNames(plain), expectedNames(3, {}));
    pair.expectUntouched(before);
}

TEST(WalOpen, LooseFolderWalBesideItsDatabaseGetsNoShm) {
    TempDir dir;
    fs::path main = dir / "sms.db";
    fs::path wal = walfixture::makeWalDatabase(main, {.mainRows = 1, .walBatches = {4}});
    auto before = snapshot(dir.path());
    std::vector<std::string> warnings;
    {
        CppSQLite3DB db;
        db.openReadOnly(main.string(), wal.string(), warnings);
        EXPECT_EQ(personNames(db), expectedNames(1, {4}));
        db.closeConnection();
        EXPECT_FALSE(db.readsWal());
    }
    EXPECT_TRUE(warnings.empty()) << joined(warnings);
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(main.string() + "-shm"));
}

TEST(WalOpen, EmptyWalReadsTheDatabaseAlone) {
    BackupPair pair({.mainRows = 2, .walBatches = {}});
    writeFile(pair.wal, "");
    auto before = snapshot(pair.dir.path());
    std::vector<std::string> warnings;
    CppSQLite3DB db;
    db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
    EXPECT_FALSE(db.readsWal());
    EXPECT_EQ(personNames(db), expectedNames(2, {}));
    EXPECT_TRUE(warnings.empty()) << joined(warnings);
    pair.expectUntouched(before);
}

// Damage done to the WAL (or its database) before it is opened.
struct DamageCase {
    const char* name;
    void (*damage)(BackupPair& pair, std::string& wal);
    std::set<std::string> expected;  // names read afterwards
    const char* warning;             // a word the warning must hold ("" for none)
};

uint64_t frameOffset(const std::string& wal, uint64_t frame) {
    uint64_t pageSize = (uint64_t(uint8_t(wal[8])) << 24) | (uint64_t(uint8_t(wal[9])) << 16) |
                        (uint64_t(uint8_t(wal[10])) << 8) | uint8_t(wal[11]);
    return wal::kHeaderSize + (frame - 1) * (wal::kFrameHeaderSize + pageSize);
}

// The first frame of the second transaction.
uint64_t secondTransactionStart(const std::string& wal) { return walfixture::commitFrames(wal).at(0) + 1; }

const std::set<std::string> kAll = expectedNames(3, {2, 2});
const std::set<std::string> kFirstBatch = expectedNames(3, {2});
const std::set<std::string> kMainOnly = expectedNames(3, {});

const DamageCase kDamageCases[] = {
    {"bad magic", [](BackupPair&, std::string& w) { w[3] = 0x00; }, kMainOnly, "magic"},
    {"bad version", [](BackupPair&, std::string& w) { w[7] ^= 0x01; }, kMainOnly, "version"},
    {"bad page size", [](BackupPair&, std::string& w) { w[10] = 0x03; w[11] = 0xe8; }, kMainOnly, "page size"},
    {"bad header checksum", [](BackupPair&, std::string& w) { w[12] ^= 0x40; }, kMainOnly, "checksum"},
    {"bad frame checksum",
     [](BackupPair&, std::string& w) { w[frameOffset(w, secondTransactionStart(w)) + 24 + 100] ^= 0x5a; },
     kFirstBatch, "checksum"},
    {"bad salt",
     [](BackupPair&, std::string& w) { w[frameOffset(w, secondTransactionStart(w)) + 9] ^= 0x77; },
     kFirstBatch, "salt"},
    {"truncated last frame", [](BackupPair&, std::string& w) { w.resize(w.size() - 1000); }, kFirstBatch,
     "ends inside"},
    {"cut inside the header", [](BackupPair&, std::string& w) { w.resize(20); }, kMainOnly, "header"},
    {"page size other than the database's",
     [](BackupPair& p, std::string&) {
         // The same rows written with 1024-byte pages: its WAL does not fit this database.
         TempDir other;
         fs::path main = other / "x.db";
         fs::path wal = walfixture::makeWalDatabase(main, {.pageSize = 1024});
         writeFile(p.wal, readFile(wal));
     },
     kMainOnly, "bytes"},
};

TEST(WalOpen, DamagedWalIsReadUpToItsLastGoodCommitWithAWarning) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        BackupPair pair;
        std::string wal = readFile(pair.wal);
        ASSERT_EQ(walfixture::commitFrames(wal).size(), 2u);
        const std::string original = wal;
        c.damage(pair, wal);
        if (wal != original) writeFile(pair.wal, wal);
        auto before = snapshot(pair.dir.path());
        std::vector<std::string> warnings;
        CppSQLite3DB db;
        db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
        EXPECT_EQ(personNames(db), c.expected);
        ASSERT_EQ(warnings.size(), 1u) << joined(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        db.closeConnection();
        pair.expectUntouched(before);
    }
}

TEST(WalOpen, WalLargerThanItsDatabaseIsReadWhole) {
    // Normal on phones: the database file is one page and everything else is in the WAL.
    BackupPair pair({.mainRows = 0, .walBatches = {50, 50}, .textBytes = 800});
    ASSERT_GT(fs::file_size(pair.wal), 10 * fs::file_size(pair.main));
    auto before = snapshot(pair.dir.path());
    std::vector<std::string> warnings;
    CppSQLite3DB db;
    db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
    EXPECT_EQ(personNames(db), expectedNames(0, {50, 50}));
    EXPECT_TRUE(warnings.empty()) << joined(warnings);
    db.closeConnection();
    pair.expectUntouched(before);
}

TEST(WalOpen, RestartedLogEndsInFramesOfTheEarlierGenerationWithoutAWarning) {
    BackupPair pair({.mainRows = 1, .walBatches = {40, 1}, .textBytes = 400, .restartBeforeLastBatch = true});
    auto before = snapshot(pair.dir.path());
    FileMapping mapping;
    ASSERT_TRUE(mapping.open(pair.wal.string()));
    WalSummary summary = readWalSummary(mapping.bytes());
    ASSERT_EQ(walfixture::commitFrames(readFile(pair.wal)).size(), 2u);  // the old commit is still there
    EXPECT_GT(fs::file_size(pair.wal), summary.committedBytes);            // ... after the new one
    std::vector<std::string> warnings;
    CppSQLite3DB db;
    db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
    EXPECT_EQ(personNames(db), expectedNames(1, {40, 1}));
    EXPECT_TRUE(warnings.empty()) << joined(warnings);
    db.closeConnection();
    pair.expectUntouched(before);
}

TEST(WalOpen, WalWithoutItsDatabaseIsReadAloneWithAWarning) {
    BackupPair pair({.mainRows = 2, .walBatches = {3}, .walFromCreation = true});
    fs::remove(pair.main);
    auto before = snapshot(pair.dir.path());
    std::vector<std::string> warnings;
    {
        CppSQLite3DB db;
        db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
        EXPECT_EQ(personNames(db), expectedNames(2, {3}));
    }
    ASSERT_EQ(warnings.size(), 1u) << joined(warnings);
    EXPECT_NE(warnings[0].find("missing"), std::string::npos) << warnings[0];
    pair.expectUntouched(before);
    EXPECT_FALSE(fs::exists(pair.main));

    // An empty database file reads the same way.
    writeFile(pair.main, "");
    before = snapshot(pair.dir.path());
    {
        CppSQLite3DB db;
        db.openReadOnly(pair.main.string(), pair.wal.string(), warnings);
        EXPECT_EQ(personNames(db), expectedNames(2, {3}));
    }
    pair.expectUntouched(before);
    fs::remove(pair.main);

    // A WAL without its database and without a committed frame: nothing to open.
    writeFile(pair.wal, readFile(pair.wal).substr(0, wal::kHeaderSize));
    warnings.clear();
    CppSQLite3DB none;
    EXPECT_THROW(none.openReadOnly(pair.main.string(), pair.wal.string(), warnings), CppSQLite3Exception);
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(fs::exists(pair.main));
}

TEST(WalOpen, ExceptionIsAStdException) {
    CppSQLite3DB db;
    try {
        db.runQuery("SELECT 1;");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "CPPSQLITE_ERROR[1000]: Database not open");
    }
}

}  // namespace

namespace {

class PersonDB : public CDbSqlite {
public:
    void GetTableName(std::string& text, int index) override { text = index == 0 ? "person" : ""; }
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override {
        if (tableIndex != 0) return CDbSqlite::ReadRow(tableIndex, query);
        names.insert(query.stringByName("name"));
        return new BaseItem;
    }
    std::set<std::string> names;
};

TEST(WalOpen, ExtractorBaseReadsTheWalItIsGiven) {
    BackupPair pair;
    auto before = snapshot(pair.dir.path());
    PersonDB db;
    db.walPath = pair.wal.string();
    ASSERT_EQ(db.Open(pair.main.string(), 0), 1);
    OwnedItems rows;
    EXPECT_EQ(db.ReadTable(0, rows), 3);
    EXPECT_EQ(db.names, expectedNames(3, {2, 2}));
    EXPECT_TRUE(db.openWarnings.empty());
    db.Close();
    pair.expectUntouched(before);

    // The database gone: its WAL is read alone, and the extractor keeps the warning.
    fs::remove(pair.main);
    PersonDB alone;
    alone.walPath = pair.wal.string();
    EXPECT_EQ(alone.Open(pair.main.string(), 0), 1);
    EXPECT_EQ(alone.openWarnings.size(), 1u);
    EXPECT_FALSE(fs::exists(pair.main));
}

}  // namespace

namespace {

// The WAL index SQLite builds itself when it recovers a private copy of `main` and `wal`
// (read from the -shm file it writes there), first `regions` regions.
std::string indexSqliteBuilds(const fs::path& main, const fs::path& wal, std::size_t regions) {
    TempDir copy;
    fs::path db = copy / "copy.db";
    fs::copy_file(main, db);
    fs::copy_file(wal, db.string() + "-wal");
    sqlite3* handle = openForWriting(db);
    exec(handle, "SELECT count(*) FROM sqlite_master;");
    std::string shm = readFile(db.string() + "-shm");
    sqlite3_close(handle);
    return shm.substr(0, regions * walindex::kRegionSize);
}

std::string indexWeBuild(const fs::path& wal) {
    FileMapping mapping;
    EXPECT_TRUE(mapping.open(wal.string()));
    WalSummary summary = readWalSummary(mapping.bytes(), true);
    std::string bytes;
    for (const WalIndexRegion& r : buildWalIndex(summary)) bytes.append(r.begin(), r.end());
    return bytes;
}

// Compares what a reader relies on: the index header (up to its checksum) and the frame
// pages and hash tables of every region. The checkpoint information holds read marks that
// the copy's own reader moved.
void expectSameIndex(const std::string& ours, const std::string& sqlites) {
    ASSERT_EQ(ours.size(), sqlites.size());
    ASSERT_GT(ours.size(), 0u);
    EXPECT_EQ(ours.substr(0, walindex::kHeaderSize), sqlites.substr(0, walindex::kHeaderSize));
    EXPECT_TRUE(ours.compare(walindex::kIndexHeaderBytes, std::string::npos, sqlites, walindex::kIndexHeaderBytes,
                             std::string::npos) == 0);
}

TEST(WalIndex, SameAsTheOneSqliteBuildsAcrossRegions) {
    TempDir dir;
    fs::path main = dir / "many.db";
    // One row per transaction: more frames than the first index region holds.
    fs::path wal = walfixture::makeWalDatabase(main, {.mainRows = 1, .walBatches = std::vector<int>(5000, 1)});
    auto before = snapshot(dir.path());
    std::string ours = indexWeBuild(wal);
    ASSERT_EQ(ours.size(), 2 * walindex::kRegionSize);
    expectSameIndex(ours, indexSqliteBuilds(main, wal, 2));

    std::vector<std::string> warnings;
    CppSQLite3DB db;
    db.openReadOnly(main.string(), wal.string(), warnings);
    EXPECT_EQ(personNames(db), expectedNames(1, std::vector<int>(5000, 1)));
    db.closeConnection();
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(main.string() + "-shm"));
}

TEST(WalIndex, BothChecksumWordOrdersAndTheExtremePageSizes) {
    struct Case { int pageSize; bool bigEndianChecksums; } cases[] = {
        {512, false}, {65536, false}, {4096, true}, {65536, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageSize) + (c.bigEndianChecksums ? " big-endian" : " little-endian"));
        TempDir dir;
        fs::path main = dir / "book.db";
        fs::path wal = walfixture::makeWalDatabase(main, {.walBatches = {2, 30}, .pageSize = c.pageSize, .textBytes = 300});
        if (c.bigEndianChecksums) {
            std::string bytes = readFile(wal);
            bytes[3] = static_cast<char>(wal::kMagicBigEndian & 0xff);
            walfixture::writeChecksums(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
            writeFile(wal, bytes);
        }
        auto before = snapshot(dir.path());
        std::string ours = indexWeBuild(wal);
        expectSameIndex(ours, indexSqliteBuilds(main, wal, 1));
        std::vector<std::string> warnings;
        {
            CppSQLite3DB db;
            db.openReadOnly(main.string(), wal.string(), warnings);
            EXPECT_EQ(personNames(db), expectedNames(3, {2, 30}));
        }
        EXPECT_TRUE(warnings.empty()) << joined(warnings);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(WalIndex, SameAsTheOneSqliteBuildsForTheRealAddressBooks) {
    const char* env = std::getenv("QUILLMAR_SHARED_DATA");
    const fs::path books = (env && *env ? fs::path(env) : fs::path(QUILLMAR_SHARED_DATA)) / "ios_dbs";
    if (!fs::exists(books)) GTEST_SKIP() << "shared data not present under " << books;
    for (const char* name : {"addressbook_ios16.3_belkactf6", "addressbook_ios15.3.1_josh"}) {
        SCOPED_TRACE(name);
        const fs::path main = books / name / "AddressBook.sqlitedb";
        const fs::path wal = main.string() + "-wal";
        std::string ours = indexWeBuild(wal);
        expectSameIndex(ours, indexSqliteBuilds(main, wal, ours.size() / walindex::kRegionSize));
    }
}

}  // namespace
