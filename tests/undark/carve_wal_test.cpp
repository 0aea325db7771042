// Rows carved from the page images of a write-ahead log: superseded page versions, frames
// of an earlier checkpoint generation and frames written after the last commit; damaged
// logs give warnings, never a crash, and the files are left as they were.
#include <algorithm>
#include <set>

#include "undark/fixture.h"
#include "undark/wal_checksum.h"
#include "undark/wal_format.h"

namespace {
using namespace carvetest;

// A database in WAL mode that is never checkpointed by itself; snapshot() copies the
// database and its log as they are at that moment, the log under a name of its own (as a
// backup stores it).
class WalDb : public Db {
public:
    explicit WalDb(const std::filesystem::path& file) : Db(file) {
        std::filesystem::remove(file.string() + "-wal");
        exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        createTable("note", 7);
    }
    std::int64_t add(int i) {
        return insert("note", {std::int64_t{2 + i % 100}, std::int64_t{1}, std::int64_t{5}, std::monostate{},
                               std::monostate{}, text(i)});
    }
    static std::string text(int i) {
        std::string t = "note " + std::to_string(i) + ":";
        while (t.size() < 200) t += " the quick brown fox";
        return t;
    }
    struct Files {
        std::filesystem::path db, wal;
    };
    Files snapshot(const std::string& tag) {
        Files f{tempFile(tag + ".db"), tempFile(tag + ".6b1f0c2e")};
        std::filesystem::copy_file(path(), f.db, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(path().string() + "-wal", f.wal, std::filesystem::copy_options::overwrite_existing);
        return f;
    }
};

// The note numbers of the carved rows.
std::set<int> notesIn(const std::vector<CarvedRow>& rows) {
    std::set<int> out;
    for (const auto& r : rows)
        if (r.size() == 7 && r[6].text.rfind("note ", 0) == 0) out.insert(std::stoi(r[6].text.substr(5)));
    return out;
}

struct Carved {
    std::vector<CarvedRow> rows;
    undark::CarveReport report;
    int rc = 0;
};
Carved carveBoth(const std::string& db, const std::string& wal) {
    Carved c;
    undark::Carver carver(undark::CarvingCode::NoteData);
    c.rc = undark::carveDatabase(carver, db, wal, undark::RowSink([&](CarvedRow& r) { c.rows.push_back(r); }),
                                 c.report);
    return c;
}

std::set<int> range(int from, int to) {
    std::set<int> s;
    for (int i = from; i < to; ++i) s.insert(i);
    return s;
}

TEST(CarveWal, RowsDeletedSinceSurviveInSupersededFramesOnly) {
    WalDb db(tempFile("notes.db"));
    for (int i = 0; i < 40; ++i) db.add(i);
    db.exec("DELETE FROM note WHERE id > 30");  // notes 30..39
    db.exec("VACUUM");                          // the newest page images hold no trace of them
    const auto files = db.snapshot("vacuumed");

    EXPECT_GT(std::filesystem::file_size(files.wal), std::filesystem::file_size(files.db));
    const Carved mainOnly = carveBoth(files.db.string(), "");
    EXPECT_TRUE(notesIn(mainOnly.rows).empty()) << "everything lives in the log";
    const Carved both = carveBoth(files.db.string(), files.wal.string());
    ASSERT_EQ(both.rc, 0) << both.report.error;
    EXPECT_EQ(notesIn(both.rows), range(0, 40));
    EXPECT_TRUE(both.report.warnings.empty()) << both.report.warnings.front();
    EXPECT_GT(both.report.wal.frames, 0u);
    EXPECT_EQ(both.report.wal.committed, both.report.wal.frames);
    for (const auto& r : both.rows) {
        if (r.size() == 7) {
            EXPECT_EQ(r[1].text, std::to_string(2 + std::stoi(r[6].text.substr(5)) % 100));
        }
    }
}

TEST(CarveWal, FramesOfAnEarlierGenerationAreScanned) {
    WalDb db(tempFile("notes.db"));
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");  // the table in the main file, an empty log
    for (int i = 0; i < 5; ++i) db.add(i);       // the first frames: overwritten below
    for (int i = 5; i < 60; ++i) db.add(i);      // later frames: outlive the checkpoint
    db.exec("DELETE FROM note WHERE id > 5");
    db.exec("VACUUM");
    db.exec("PRAGMA wal_checkpoint(RESTART)");   // the main file without notes 5..59
    db.add(1000);                                // a new generation from the log's start
    const auto files = db.snapshot("restarted");

    EXPECT_TRUE(notesIn(carveBoth(files.db.string(), "").rows).count(30) == 0);
    const Carved both = carveBoth(files.db.string(), files.wal.string());
    ASSERT_EQ(both.rc, 0);
    const auto found = notesIn(both.rows);
    for (int i = 20; i < 60; ++i) EXPECT_TRUE(found.count(i)) << "note " << i;
    EXPECT_TRUE(found.count(1000));
    EXPECT_GT(both.report.wal.older, 0u);
    EXPECT_GT(both.report.wal.committed, 0u);
}

TEST(CarveWal, FramesAfterTheLastCommitAreScanned) {
    WalDb db(tempFile("notes.db"));
    for (int i = 0; i < 3; ++i) db.add(i);
    db.exec("PRAGMA cache_size=10; BEGIN");
    for (int i = 100; i < 400; ++i) db.add(i);  // spills pages into the log before any commit
    const auto files = db.snapshot("open-transaction");
    db.exec("ROLLBACK");

    const Carved both = carveBoth(files.db.string(), files.wal.string());
    ASSERT_EQ(both.rc, 0);
    const auto found = notesIn(both.rows);
    EXPECT_TRUE(found.count(0) && found.count(150));
    EXPECT_GT(both.report.wal.uncommitted, 0u);
}

// Damaged logs, each a change to the bytes of a good one: a warning, the rows that can be
// read, no crash; the files on disk unchanged.
TEST(CarveWal, DamagedLogsGiveWarningsAndWhatCanBeRead) {
    WalDb db(tempFile("notes.db"));
    for (int i = 0; i < 40; ++i) db.add(i);
    db.exec("DELETE FROM note WHERE id > 30");
    db.exec("VACUUM");
    const auto files = db.snapshot("good");
    const auto good = readAll(files.wal);
    const std::uint32_t pageSize = 4096;
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool withDb;
        std::size_t minNotes;  // notes that must still come back
        const char* warning;   // part of the expected warning ("" for none)
    };
    const std::vector<Case> cases = {
        {"bad magic", [](auto& w) { w[0] ^= 0xFF; }, true, 40, "bad magic"},
        {"bad page size", [](auto& w) { w[10] = 0x0F; }, true, 40, "page size"},
        {"page size of another database", [](auto& w) { w[10] = 0x20; }, true, 0, "differs"},
        {"bad frame checksum", [&](auto& w) { w[32 + 24 + pageSize - 1] ^= 0x55; }, true, 40, "bad checksum"},
        {"bad header checksum", [](auto& w) { w[25] ^= 1; }, true, 40, "header checksum"},
        {"salt of no generation", [&](auto& w) { w[32 + 24 + pageSize + 8] ^= 0x40; }, true, 40, "no generation"},
        {"cut in a frame", [&](auto& w) { w.resize(w.size() - pageSize / 2); }, true, 30, "cut short"},
        {"shorter than its header", [](auto& w) { w.resize(20); }, true, 0, "shorter"},
        {"no main file", [](auto&) {}, false, 40, "cannot open"},
        {"empty log", [](auto& w) { w.clear(); }, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        const auto wal = tempFile("damaged.wal");
        std::ofstream(wal, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto dbBefore = readAll(files.db);
        const Carved r = carveBoth(c.withDb ? files.db.string() : tempFile("missing.db").string(), wal.string());
        EXPECT_EQ(r.rc, 0) << r.report.error;
        EXPECT_GE(notesIn(r.rows).size(), c.minNotes);
        if (*c.warning) {
            const bool said = std::any_of(r.report.warnings.begin(), r.report.warnings.end(),
                                          [&](const std::string& w) { return w.find(c.warning) != std::string::npos; });
            EXPECT_TRUE(said) << (r.report.warnings.empty() ? "no warning" : r.report.warnings.front());
        } else {
            EXPECT_TRUE(r.report.warnings.empty());
        }
        EXPECT_EQ(readAll(wal), bytes);
        EXPECT_EQ(readAll(files.db), dbBefore);
    }
    // Neither file readable: the database's error.
    const Carved none = carveBoth(tempFile("missing.db").string(), tempFile("missing.wal").string());
    EXPECT_NE(none.rc, 0);
    EXPECT_FALSE(none.report.error.empty());
}

// The frame checksum summed a page at a time equals the word-by-word chain for every page
// size and both word orders, with and without vector lanes.
TEST(CarveWal, FrameChecksumMatchesTheSerialChain) {
    namespace d = undark::detail;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<std::uint8_t>(seed);
    };
    for (std::uint32_t pageSize = 512; pageSize <= 65536; pageSize *= 2) {
        std::vector<std::uint8_t> frame(d::kFrameHeaderSize + pageSize);
        for (auto& b : frame) b = next();
        for (const bool big : {false, true}) {
            std::uint32_t want1 = 0x01234567, want2 = 0x89ABCDEF;
            d::walChecksum({frame.data(), d::kFrameHeaderChecksummed}, big, want1, want2);
            d::walChecksum({frame.data() + d::kFrameHeaderSize, pageSize}, big, want1, want2);
            for (const bool vectorised : {false, true}) {
                SCOPED_TRACE(std::to_string(pageSize) + (big ? " big-endian" : " little-endian") +
                             (vectorised ? " vectorised" : ""));
                std::uint32_t s1 = 0x01234567, s2 = 0x89ABCDEF;
                d::FrameChecksum(pageSize, big, vectorised).add(frame.data(), frame.data() + d::kFrameHeaderSize, s1, s2);
                EXPECT_EQ(s1, want1);
                EXPECT_EQ(s2, want2);
            }
        }
    }
}

}  // namespace
