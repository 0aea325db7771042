// The extractor kit: one column description read from a live row and a carved row alike,
// the row pipeline's order across batches cut by rows and by bytes and its stop, and the
// duplicate-key table across growth.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <vector>

#include "extract/Columns.h"
#include "extract/KeyTable.h"
#include "extract/RowPipeline.h"
#include "platform/TempFolder.h"

using namespace quillmar::extract;

namespace {

// A table of three columns; the carving shape keeps them at cells 0, 1 and 2, the live
// table has them in another order with a column more.
enum Col { kKey, kName, kCount };
constexpr Column kColumns[] = {{kKey, "ROWID", 0}, {kName, "name", 1}, {kCount, "count", 2}};

struct Read {
    std::int64_t key, count;
    std::string name;
};
Read read(const RowSource& row) {
    return {row.integer(kColumns[kKey]), row.integer(kColumns[kCount]), std::string(row.text(kColumns[kName]))};
}

TEST(Columns, OneDescriptionReadsLiveAndCarvedRows) {
    quillmar::test::TempFolder dir("columns");
    const std::string file = (dir.path() / "t.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(ROWID INTEGER PRIMARY KEY, extra TEXT, count INTEGER, name TEXT);"
                           "INSERT INTO t VALUES(7, 'x', 300, 'hello');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    CppSQLite3DB live;
    live.openFile(file);
    CppSQLite3Query q = live.runQuery("SELECT * FROM t;");
    const ColumnMap liveMap = ColumnMap::fromQuery(q, kColumns);
    const Read fromLive = read(LiveRowSource(q, liveMap));

    // The same row as the carver gives it: the key column's value first (types: 1-byte
    // integer, text of 5 bytes, 2-byte integer).
    const std::uint32_t types[] = {1, 13 + 2 * 5, 2};
    const std::uint32_t offsets[] = {0, 1, 6};
    const std::uint8_t content[] = {7, 'h', 'e', 'l', 'l', 'o', 0x01, 0x2C};
    const undark::RowView carved(types, offsets, 3, content, 0, true);
    const ColumnMap carvedMap = ColumnMap::carvedCells(kColumns);
    const Read fromCarved = read(CarvedRowSource(carved, carvedMap));

    for (const Read& r : {fromLive, fromCarved}) {
        EXPECT_EQ(r.key, 7);
        EXPECT_EQ(r.count, 300);
        EXPECT_EQ(r.name, "hello");
    }
    EXPECT_EQ(carvedMap.width(), 3);

    // A shape derived from a schema places the columns by name; a missing one reads empty.
    const ColumnMap byName = ColumnMap::fromNames({"ROWID", "name"}, kColumns);
    EXPECT_TRUE(byName.has(kColumns[kName]));
    EXPECT_FALSE(byName.has(kColumns[kCount]));
    const Read partial = read(CarvedRowSource(carved, byName));
    EXPECT_EQ(partial.name, "hello");
    EXPECT_EQ(partial.count, 0);
}

struct Numbers {
    int n;
};

TEST(RowPipeline, KeepsRowOrderAcrossBatchesCutByRowsAndBytes) {
    using Pipeline = RowPipeline<Numbers, 2>;
    const ExtractContext ctx;
    std::vector<int> seen;
    std::size_t bigTexts = 0;
    {
        Pipeline pipeline(ctx, [&](const Numbers& n, const Pipeline::TextViews& t) {
            seen.push_back(n.n);
            if (t[1].size() == 1u << 20) ++bigTexts;
            EXPECT_EQ(t[0], std::to_string(n.n));
        });
        const std::string big(1u << 20, 'b');  // 1 MiB: every 8 rows fill a batch by bytes
        for (int i = 0; i < 5000; ++i) {
            const std::string label = std::to_string(i);
            pipeline.add({i}, {label, i % 100 == 0 ? std::string_view(big) : std::string_view("s")});
        }
        pipeline.finish();
    }
    ASSERT_EQ(seen.size(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(bigTexts, 50u);
}

TEST(RowPipeline, AStopRequestDropsWhatIsQueued) {
    using Pipeline = RowPipeline<Numbers, 1>;
    std::stop_source stop;
    const ExtractContext ctx{stop.get_token(), {}};
    std::atomic<int> built{0};
    Pipeline pipeline(ctx, [&](const Numbers&, const Pipeline::TextViews&) { ++built; });
    stop.request_stop();
    for (int i = 0; i < 10000; ++i) pipeline.add({i}, {"x"});
    pipeline.finish();  // returns: nothing waits for rows that are not built
    EXPECT_EQ(built.load(), 0);
}

TEST(KeyTable, FindsEveryKeyAfterGrowingAndConfirmsHashMatches) {
    struct Rec {
        int key;
    };
    std::vector<Rec> recs(5000);
    KeyTable<Rec> table;
    auto hashOf = [](int key) {
        KeyHash h;
        h.mix(static_cast<std::uint64_t>(key % 97));  // many keys share a hash on purpose
        return h.value();
    };
    for (int i = 0; i < 5000; ++i) {
        recs[static_cast<std::size_t>(i)].key = i;
        table.insert(hashOf(i), &recs[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(table.size(), 5000u);
    for (int i : {0, 96, 97, 4999})
        EXPECT_TRUE(table.contains(hashOf(i), [i](const Rec& r) { return r.key == i; })) << i;
    // Same hash, other key: not found.
    EXPECT_FALSE(table.contains(hashOf(5000), [](const Rec& r) { return r.key == 5000; }));
}

}  // namespace
