// Reading a table through the WAL against reading the same content checkpointed into the
// database file: open (the WAL checked, its index rebuilt on the heap) and every row read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "db/FileMapping.h"
#include "db/WalReader.h"
#include "db/wal_fixture.h"

namespace {
namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kRowsPerTransaction = 1000;
constexpr int kPadBytes = 60;

struct Files {
    Files() {
        dir = fs::temp_directory_path() / ("quillmar-bench-wal-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        // Every row in the WAL, in transactions of 1000 rows as an app writes them.
        walMain = dir / "wal.db";
        walfixture::Options inWal{.mainRows = 0, .walBatches = std::vector<int>(kRows / kRowsPerTransaction, kRowsPerTransaction),
                                  .textBytes = kPadBytes};
        wal = dir / "3f2c5e0d6b1a4c8e9f7d2b6a0c4e8f1a3b5d7c9e";
        fs::rename(walfixture::makeWalDatabase(walMain, inWal), wal);
        // The same rows checkpointed into the database file.
        checkpointed = dir / "checkpointed.db";
        walfixture::Options inMain{.mainRows = 0, .walBatches = inWal.walBatches, .textBytes = kPadBytes};
        fs::path leftWal = walfixture::makeWalDatabase(checkpointed, inMain);
        sqlite3* db = nullptr;
        sqlite3_open(checkpointed.string().c_str(), &db);
        walfixture::run(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;");
        sqlite3_close(db);
        fs::remove(leftWal);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, walMain, wal, checkpointed;
};

const Files& files() {
    static const Files f;
    return f;
}

// Opens, reads every row of `person` and every column, closes.
int64_t readAll(const fs::path& main, const fs::path& wal) {
    std::vector<std::string> warnings;
    CppSQLite3DB db;
    db.openReadOnly(main.string(), wal.string(), warnings);
    int64_t bytes = 0;
    for (CppSQLite3Query q = db.runQuery("SELECT id, name, pad FROM person;"); !q.atEnd(); q.step())
        bytes += q.fieldInt64(0) + static_cast<int64_t>(q.fieldString(1).size() + q.fieldString(2).size());
    return bytes;
}

void BM_ReadCheckpointed(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(readAll(f.checkpointed, {}));
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["db_bytes"] = static_cast<double>(fs::file_size(f.checkpointed));
}
BENCHMARK(BM_ReadCheckpointed)->Unit(benchmark::kMillisecond);

void BM_ReadThroughWal(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(readAll(f.walMain, f.wal));
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["wal_bytes"] = static_cast<double>(fs::file_size(f.wal));
}
BENCHMARK(BM_ReadThroughWal)->Unit(benchmark::kMillisecond);

// Both reads in every iteration, alternating which goes first, so that a busy machine
// slows both alike: the extra cost of the WAL in percent, by wall and by CPU time.
void BM_WalOverCheckpointedPercent(benchmark::State& state) {
    const Files& f = files();
    using Clock = std::chrono::steady_clock;
    double wall[2] = {}, cpu[2] = {};
    bool walFirst = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool wal = (turn == 0) == walFirst;
            const auto start = Clock::now();
            const std::clock_t cpuStart = std::clock();
            benchmark::DoNotOptimize(wal ? readAll(f.walMain, f.wal) : readAll(f.checkpointed, {}));
            cpu[wal] += static_cast<double>(std::clock() - cpuStart);
            wall[wal] += std::chrono::duration<double>(Clock::now() - start).count();
        }
        walFirst = !walFirst;
    }
    state.counters["wall_pct"] = (wall[1] / wall[0] - 1) * 100;
    state.counters["cpu_pct"] = (cpu[1] / cpu[0] - 1) * 100;
}
BENCHMARK(BM_WalOverCheckpointedPercent)->Unit(benchmark::kMillisecond);

// The check of the WAL alone (part of every open with a WAL).
void BM_CheckWal(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        FileMapping mapping;
        mapping.open(f.wal.string());
        benchmark::DoNotOptimize(readWalSummary(mapping.bytes()).committedFrames);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.wal)));
}
BENCHMARK(BM_CheckWal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
