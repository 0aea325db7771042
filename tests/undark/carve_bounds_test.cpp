// Files the scan must bound: short or empty files, bad page sizes, truncated pages, huge
// declared lengths, random bytes; the process-wide entry and its error results.
#include <set>
#include <thread>

#include "undark/fixture.h"

namespace {
using namespace carvetest;

// A small notes database with `n` rows, returned as bytes.
std::vector<std::uint8_t> notesDb(int n, int pageSize = 1024) {
    Db db(tempFile("notes" + std::to_string(n) + ".db"), pageSize);
    db.createTable("note", 7);
    db.exec("BEGIN");
    for (int i = 0; i < n; ++i)
        db.insert("note", {std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::monostate{}, std::monostate{},
                           "body " + std::to_string(i)});
    db.exec("COMMIT");
    return db.bytes();
}

std::set<std::string> bodies(const std::vector<CarvedRow>& rows) {
    const auto texts = columnTexts(rows, 6);
    return {texts.begin(), texts.end()};
}

void setPageSize(std::vector<std::uint8_t>& b, unsigned v) {
    b[16] = static_cast<std::uint8_t>(v >> 8);
    b[17] = static_cast<std::uint8_t>(v);
}

TEST(CarveBounds, ShortFilesAndBadPageSizesYieldNoRows) {
    const auto good = notesDb(30);
    ASSERT_EQ(bodies(carve(5, good)).size(), 30u);
    EXPECT_TRUE(carve(5, {}).empty());
    EXPECT_TRUE(carve(5, std::vector<std::uint8_t>(good.begin(), good.begin() + 99)).empty());
    for (unsigned size : {0u, 100u, 256u, 1000u, 3072u}) {
        auto bad = good;
        setPageSize(bad, size);
        EXPECT_TRUE(carve(5, bad).empty()) << size;
    }
    // 1 stands for 65536: a single short page, scanned to the end of the file
    auto big = good;
    setPageSize(big, 1);
    EXPECT_EQ(bodies(carve(5, big)).size(), 30u);
}

TEST(CarveBounds, TruncatedLastPageIsScannedToTheEnd) {
    auto bytes = notesDb(200);
    const auto all = bodies(carve(5, bytes));
    ASSERT_EQ(all.size(), 200u);
    // Cut the file in the middle of its last page: the rows before the cut remain, a row
    // cut in two is dropped, nothing is read past the end.
    bytes.resize(bytes.size() - 700);
    const auto cut = bodies(carve(5, bytes));
    EXPECT_GT(cut.size(), 150u);
    EXPECT_LT(cut.size(), 200u);
    for (const auto& b : cut) EXPECT_TRUE(all.count(b)) << b;
}

TEST(CarveBounds, HugeDeclaredLengthsAreRejected) {
    auto bytes = notesDb(1, 512);
    ASSERT_EQ(carve(5, bytes).size(), 1u);
    // The single record's last type (column 6, "body 0" = type 25) becomes a text longer
    // than the page, then a type that needs more than 32 bits.
    const std::string body = "body 0";
    const auto at = std::search(bytes.begin(), bytes.end(), body.begin(), body.end()) - bytes.begin();
    const size_t typeAt = static_cast<size_t>(at) - 4;  // types 01 01 01 00 00 19, content 02 03 04
    ASSERT_EQ(bytes[typeAt], 25) << typeAt;
    for (const std::vector<std::uint8_t>& type : std::vector<std::vector<std::uint8_t>>{
             {0x88, 0x81}, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}}) {
        auto b = bytes;
        b.erase(b.begin() + static_cast<long>(typeAt));
        b.insert(b.begin() + static_cast<long>(typeAt), type.begin(), type.end());
        b.resize(bytes.size());
        for (const auto& r : carve(5, b)) EXPECT_LE(r[6].text.size(), 512u);
    }
}

TEST(CarveBounds, RandomBytesNeverCrashAndStayBounded) {
    std::mt19937_64 rng(1);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> b(4096 * 3);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 16);
        setPageSize(b, 4096);
        for (int code : {0, 3, 7, 8, 9, 12, 13, 18, 21, 22})
            for (const auto& r : carve(code, b)) EXPECT_LE(r.size(), 60u);
        EXPECT_LE(carve(13, b, 1).size(), b.size());  // a one-column shape still moves on
    }
}

TEST(CarveDeletedRows, AppendsToTheProcessWideListAndReportsFileErrors) {
    const auto file = tempFile("list.db");
    {
        Db db(file);
        db.createTable("note", 7);
        db.insert("note", {std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::monostate{}, std::monostate{},
                           std::string("kept")});
    }
    carvedRows().clear();
    EXPECT_EQ(carveDeletedRows({}, 5, file.string(), -1), 0);
    EXPECT_EQ(carveDeletedRows({}, 5, file.string(), 7), 0);
    ASSERT_EQ(carvedRows().size(), 2u);
    EXPECT_EQ(carvedRows()[1][6].text, "kept");
    EXPECT_EQ(carveDeletedRows({1}, 5, file.string(), -1), 0);  // page 1 holds only the schema
    EXPECT_EQ(carveDeletedRows({2}, 5, file.string(), -1), 0);
    EXPECT_EQ(carvedRows().size(), 3u);

    EXPECT_EQ(carveDeletedRows({}, 5, (file.parent_path() / "missing.db").string(), -1), undark::kCannotOpen);
    EXPECT_EQ(carveDeletedRows({}, 5, file.parent_path().string(), -1), undark::kCannotOpen);
    EXPECT_EQ(carvedRows().size(), 3u);
    carvedRows().clear();
}

TEST(CarveDeletedRows, CarversRunSideBySide) {
    const auto bytes = notesDb(300);
    const auto expected = carve(5, bytes);
    std::vector<size_t> counts(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] { counts[t] = undark::Carver(5).scan(bytes).size(); });
    for (auto& t : threads) t.join();
    for (size_t c : counts) EXPECT_EQ(c, expected.size());
}

// A file larger than the steps in which the scan gives back the pages behind it: the rows
// are those of a scan of the same bytes held in memory, and released bytes still read.
TEST(CarveDeletedRows, PagesGivenBackBehindTheScanStillRead) {
    auto bytes = notesDb(300, 4096);
    const std::vector<std::uint8_t> records(bytes.begin() + 4096, bytes.end());
    bytes.resize(40u << 20, 0);  // empty pages between two copies of the records
    bytes.insert(bytes.end(), records.begin(), records.end());
    const auto file = tempFile("large.db");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const auto expected = carve(5, bytes);
    std::vector<CarvedRow> rows;
    ASSERT_EQ(undark::carveFile(file.string(), 5, -1, [&](CarvedRow& r) { rows.push_back(std::move(r)); }), 0);
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(bodies(rows), bodies(expected));
    EXPECT_EQ(bodies(rows).size(), 300u);

    undark::MappedFile mapped;
    ASSERT_EQ(mapped.open(file.string()), undark::MappedFile::Status::Ok);
    const auto view = mapped.bytes();
    ASSERT_TRUE(std::equal(view.begin(), view.end(), bytes.begin(), bytes.end()));
    mapped.releaseBefore(view.size() - 5000);
    mapped.releaseBefore(100);  // behind what was given back already: nothing to do
    EXPECT_TRUE(std::equal(view.begin(), view.end(), bytes.begin(), bytes.end()));
    std::filesystem::remove(file);
}

}  // namespace
