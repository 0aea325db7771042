// Row loop of the extractor base over a message-shaped table, and the per-row helpers
// (text conversion, time normalisation and formatting).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "db/DbSqlite.h"
#include "demo/SqliteFileWriter.h"
#include "records/MessageRecords.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

namespace {
namespace fs = std::filesystem;

// Must equal the 100000 rows made by the recursive insert below; it sizes the list reserve and the
// items-processed rate, so changing one without the other skews the per-row figure.
constexpr int kRows = 100000;

class MessagesDB : public CDbSqlite {
public:
    // Only index 0 names a table, the message table; every other index yields an empty name.
    void GetTableName(std::string& text, int index) override { text = index == 0 ? "message" : ""; }
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& q) override {
        // Rows of any other table fall through to the base reader; message rows are built here as
        // new allocations handed back to the caller's list.
        if (tableIndex != 0) return CDbSqlite::ReadRow(tableIndex, q);
        auto* m = new DBITEM_Message;
        // Columns 0 to 2 are taken by position, matching the ROWID, guid, text order of the CREATE
        // TABLE; the other columns are looked up by name on every row, and that lookup is part of
        // the timed loop.
        m->ROWID = static_cast<int32_t>(textToInt64(q.fieldText(0)));
        m->guid = utf8ToAnsi(q.fieldText(1));
        m->text = utf8ToWide(q.fieldText(2));
        m->handle_id = static_cast<int32_t>(textToInt64(q.fieldText(q.columnIndex("handle_id"))));
        m->time = normaliseTime(textToInt64(q.fieldText(q.columnIndex("date"))));
        m->is_sent = q.fieldInt(q.columnIndex("is_sent"));
        return m;
    }
};

const fs::path& database() {
    // The file is built on the first call and reused for the rest of the process; the random
    // suffix keeps separate runs from sharing one file.
    static const fs::path file = [] {
        fs::path f = fs::temp_directory_path() / ("quillmar-bench-dbrows-" + std::to_string(std::random_device{}()) + ".db");
        quillmar::demo::SqliteFileWriter db(f);
        // One transaction wraps the create and the insert of rows 1 to 100000: handle_id cycles
        // through 0 to 49, date starts at 600000000000000000 and grows by 1000000000 per row,
        // is_sent alternates, and text carries non-ASCII UTF-8.
        db.exec("BEGIN;"
                "CREATE TABLE message(ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, handle_id INTEGER,"
                " date INTEGER, is_sent INTEGER);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)"
                " INSERT INTO message SELECT i, printf('%08X-GUID-%d', i, i),"
                " printf('message %d \xE4\xBD\xA0\xE5\xA5\xBD, see you at %d:00', i, i % 24), i % 50,"
                " 600000000000000000 + i * 1000000000, i % 2 FROM n;"
                "COMMIT;");
        db.close();
        // The handler runs at exit, after the static is set, so calling database() there returns
        // the existing path and the file is removed.
        std::atexit([] { std::error_code ec; fs::remove(database(), ec); });
        return f;
    }();
    return file;
}

void BM_ReadTable(benchmark::State& state) {
    const std::string path = database().string();
    for (auto _ : state) {
        // Each iteration opens a fresh reader, so opening the file is part of the measured time.
        MessagesDB db;
        db.Open(path, 0);
        OwnedItems list;
        // Reserving all rows up front keeps vector growth out of the timed row loop.
        list.reserve(kRows);
        benchmark::DoNotOptimize(db.ReadTable(0, list));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);

void BM_Utf8ToWide(benchmark::State& state) {
    std::string text;
    // 100 copies of a segment mixing ASCII with multibyte UTF-8 sequences.
    for (int i = 0; i < 100; ++i) text += "message \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 ";
    for (auto _ : state) benchmark::DoNotOptimize(utf8ToWide(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToWide);

void BM_FormatTimeText(benchmark::State& state) {
    int64_t t = 600000000;
    // The time goes up by one each call, so no two calls format the same value.
    for (auto _ : state) benchmark::DoNotOptimize(FormatTimeText(t++, 0));
}
BENCHMARK(BM_FormatTimeText);

}  // namespace

BENCHMARK_MAIN();
