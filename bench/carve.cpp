// Carving speed, memory and recall on a ~1 GiB sms.db-shaped database (a third of its
// messages deleted), against a plain memchr pass over the same mapped bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "carve_fixture.h"
#include "records/ByteOrder.h"
#include "undark/carver.h"
#include "undark/schema.h"
#include "undark/wal_format.h"

namespace {

// QUILLMAR_BENCH_MIB sets the file's size in MiB (default 1024).
std::uint64_t fixtureBytes() {
    const char* mib = std::getenv("QUILLMAR_BENCH_MIB");
    return mib && std::atoi(mib) > 0 ? std::uint64_t(std::atoi(mib)) << 20 : 1ull << 30;
}

const carvebench::Fixture& fixture() {
    static const carvebench::Fixture f = carvebench::smsFixture(fixtureBytes());
    return f;
}

const undark::MappedFile& mapped() {
    static const undark::MappedFile m = [] {
        undark::MappedFile file;
        if (file.open(fixture().db.string()) != undark::MappedFile::Status::Ok) std::abort();
        return file;
    }();
    return m;
}

// A write-ahead log holding every page of the fixture as one committed frame each, with
// valid salts and checksums: the same page images behind 24-byte frame headers.
const undark::MappedFile& mappedWal() {
    static const undark::MappedFile m = [] {
        namespace d = undark::detail;
        const std::string path = fixture().db.string() + ".frames-wal";
        if (!std::filesystem::exists(path)) {
            const auto db = mapped().bytes();
            const std::uint32_t pageSize = byteorder::readBE16(db.data() + 16);
            const std::uint32_t pages = static_cast<std::uint32_t>(db.size() / pageSize);
            std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
            const auto put32 = [](std::uint8_t* p, std::uint32_t v) {
                for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
            };
            std::uint8_t header[d::kWalHeaderSize] = {};
            put32(header + d::kWalMagicOffset, d::kWalMagicBig);
            put32(header + d::kWalVersionOffset, 3007000);
            put32(header + d::kWalPageSizeOffset, pageSize);
            put32(header + d::kWalSalt1Offset, 0x1234);
            put32(header + d::kWalSalt2Offset, 0x5678);
            std::uint32_t s1 = 0, s2 = 0;
            d::walChecksum({header, d::kWalHeaderChecksummed}, true, s1, s2);
            put32(header + d::kWalChecksum1Offset, s1);
            put32(header + d::kWalChecksum2Offset, s2);
            out.write(reinterpret_cast<const char*>(header), sizeof header);
            for (std::uint32_t n = 1; n <= pages; ++n) {
                std::uint8_t frame[d::kFrameHeaderSize] = {};
                put32(frame + d::kFramePageOffset, n);
                put32(frame + d::kFrameCommitOffset, n == pages ? pages : 0);
                put32(frame + d::kFrameSalt1Offset, 0x1234);
                put32(frame + d::kFrameSalt2Offset, 0x5678);
                const std::uint8_t* page = db.data() + std::size_t{n - 1} * pageSize;
                d::walChecksum({frame, d::kFrameHeaderChecksummed}, true, s1, s2);
                d::walChecksum({page, pageSize}, true, s1, s2);
                put32(frame + d::kFrameChecksum1Offset, s1);
                put32(frame + d::kFrameChecksum2Offset, s2);
                out.write(reinterpret_cast<const char*>(frame), sizeof frame);
                out.write(reinterpret_cast<const char*>(page), pageSize);
            }
            out.close();
            std::filesystem::rename(path + ".tmp", path);
        }
        undark::MappedFile file;
        if (file.open(path) != undark::MappedFile::Status::Ok) std::abort();
        return file;
    }();
    return m;
}

// Reads "Key:   N kB" from /proc/self/status, in bytes.
double statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line[n] == ':') return std::stod(line.substr(n + 1)) * 1024.0;
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A sink that reads the cells a message extractor reads (guid, text, handle, date,
// date_read, is_from_me) where they lie in the mapped bytes.
struct MessageCells {
    std::uint64_t rows = 0, sum = 0;
    void operator()(undark::RowView r) {
        ++rows;
        if (r.size() < 22) return;
        sum += r[1].bytes().size() + r[2].bytes().size() + static_cast<std::uint64_t>(r[5].integer()) +
               static_cast<std::uint64_t>(r[15].integer() + r[16].integer() + r[21].integer());
    }
};

// The scan itself over the mapped file.
void BM_CarveCode8(benchmark::State& state) {
    const auto bytes = mapped().bytes();
    undark::Carver carver(undark::CarvingCode::Message);
    std::uint64_t rows = 0;
    double extraPeak = 0;
    for (auto _ : state) {
        resetPeak();
        const double rss = statusBytes("VmRSS"), file = statusBytes("RssFile");
        MessageCells cells;
        carver.scan(bytes, std::ref(cells));
        rows = cells.rows;
        benchmark::DoNotOptimize(cells.sum);
        // Peak beyond the mapped file: the high-water mark minus what was resident before
        // and the file pages the mapping brought in.
        extraPeak = statusBytes("VmHWM") - rss - (statusBytes("RssFile") - file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_extra_MiB"] = extraPeak / (1024.0 * 1024.0);
}

// The same pages as frames of a write-ahead log (checksums verified as they are read).
void BM_CarveWalCode8(benchmark::State& state) {
    const auto bytes = mappedWal().bytes();
    const auto db = mapped().bytes();
    undark::Carver carver(undark::CarvingCode::Message);
    std::uint64_t rows = 0;
    undark::WalReport report;
    for (auto _ : state) {
        MessageCells cells;
        carver.scanWal(bytes, db.first(100), std::ref(cells), {}, &report);
        rows = cells.rows;
        benchmark::DoNotOptimize(cells.sum);
    }
    if (!report.warnings.empty() || report.committed != report.frames) std::abort();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["frames"] = static_cast<double>(report.frames);
}

// Two scans in every iteration, alternating which goes first, so that a busy machine
// slows both alike: the second's extra cost per byte over the first in percent, by CPU
// time (thread) and by wall time.
template <class First, class Second>
void pairedPercent(benchmark::State& state, double firstBytes, double secondBytes, First first, Second second) {
    using Clock = std::chrono::steady_clock;
    const auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    double wall[2] = {}, cpu[2] = {};
    bool secondFirst = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isSecond = (turn == 0) == secondFirst;
            const auto start = Clock::now();
            const double cpuStart = threadCpu();
            MessageCells cells;
            if (isSecond) second(cells);
            else first(cells);
            benchmark::DoNotOptimize(cells.sum);
            cpu[isSecond] += threadCpu() - cpuStart;
            wall[isSecond] += std::chrono::duration<double>(Clock::now() - start).count();
        }
        secondFirst = !secondFirst;
    }
    state.counters["cpu_pct"] = ((cpu[1] / secondBytes) / (cpu[0] / firstBytes) - 1) * 100;
    state.counters["wall_pct"] = ((wall[1] / secondBytes) / (wall[0] / firstBytes) - 1) * 100;
}

// The same pages scanned in the main file and as frames of a write-ahead log.
void BM_CarveWalOverMainPercent(benchmark::State& state) {
    const auto main = mapped().bytes();
    const auto wal = mappedWal().bytes();
    const undark::Carver carver(undark::CarvingCode::Message);
    pairedPercent(
        state, static_cast<double>(main.size()), static_cast<double>(wal.size()),
        [&](MessageCells& cells) { carver.scan(main, std::ref(cells)); },
        [&](MessageCells& cells) { carver.scanWal(wal, main.first(100), std::ref(cells)); });
}

// The scan with every cell of every row decoded into text (the row list the extractors
// read).
void BM_CarveCode8Decoded(benchmark::State& state) {
    const auto bytes = mapped().bytes();
    undark::Carver carver(undark::CarvingCode::Message);
    std::uint64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        carver.scan(bytes, [&](CarvedRow& r) {
            ++rows;
            benchmark::DoNotOptimize(r.data());
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["rows"] = static_cast<double>(rows);
}

// The whole path an extractor takes: map the file, carve it, unmap. The peak counts the
// file pages the scan keeps resident, beyond what the process held before.
void BM_CarveFileCode8(benchmark::State& state) {
    const std::string path = fixture().db.string();
    const undark::Carver carver(undark::CarvingCode::Message);
    std::uint64_t rows = 0;
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        const double rss = statusBytes("VmRSS");
        MessageCells cells;
        if (undark::carveFile(carver, path, undark::ViewSink(std::ref(cells))) != 0) std::abort();
        rows = cells.rows;
        benchmark::DoNotOptimize(cells.sum);
        peak = statusBytes("VmHWM") - rss;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_resident_MiB"] = peak / (1024.0 * 1024.0);
}

// The file in today's date format (nanosecond dates), its mapping, and the shape derived
// from the message table's own CREATE TABLE text.
const carvebench::Fixture& nsFixture() {
    static const carvebench::Fixture f = carvebench::smsFixture(fixtureBytes(), true);
    return f;
}
const undark::MappedFile& mappedNs() {
    static const undark::MappedFile m = [] {
        undark::MappedFile file;
        if (file.open(nsFixture().db.string()) != undark::MappedFile::Status::Ok) std::abort();
        return file;
    }();
    return m;
}
undark::Carver derivedMessageCarver() {
    undark::SchemaRead schema;
    std::string error;
    if (!undark::readSchemaFile(fixture().db.string(), "", schema, error)) std::abort();
    const undark::SchemaEntry* message = undark::findTable(schema, "message");
    if (!message) std::abort();
    undark::Carver carver = undark::Carver::forTable(message->sql);
    if (!carver.ok() || carver.columnCount() != 60) std::abort();
    return carver;
}

// Recall and precision against the rows written: a row counts as restored when its guid,
// text, handle_id, date, date_read and date_delivered are those of one deleted message.
// Arguments: the file (0: 32-bit second dates, 1: nanosecond dates), the shape (0: code
// 8, 1: derived from the table's schema).
void BM_CarveMessageRecall(benchmark::State& state) {
    const bool ns = state.range(0) == 1;
    const auto& f = ns ? nsFixture() : fixture();
    const auto bytes = ns ? mappedNs().bytes() : mapped().bytes();
    const undark::Carver carver = state.range(1) == 1 ? derivedMessageCarver() : undark::Carver(undark::CarvingCode::Message);
    std::vector<std::uint8_t> restored(f.truth.size());
    std::uint64_t mixed = 0, unknown = 0, rows = 0;
    for (auto _ : state) {
        std::fill(restored.begin(), restored.end(), 0);
        mixed = unknown = rows = 0;
        carver.scan(bytes, [&](CarvedRow& r) {
            ++rows;
            if (r.size() != 60) return;
            const std::uint64_t g = carvebench::fnv(r[1].text);
            const auto it = std::lower_bound(f.truth.begin(), f.truth.end(), carvebench::TruthRow{g, 0, 0, 0});
            if (it == f.truth.end() || it->guid != g) {
                ++unknown;
                return;
            }
            if (carvebench::valueHash(r[2].text, r[5].number, r[15].number, r[16].number, r[17].number) != it->value) {
                ++mixed;
                return;
            }
            restored[static_cast<size_t>(it - f.truth.begin())] = 1;
        });
    }
    std::uint64_t deletedFound = 0, intactFound = 0;
    for (size_t i = 0; i < f.truth.size(); ++i) {
        deletedFound += restored[i] && f.truth[i].deleted;
        intactFound += restored[i] && f.truth[i].intact;
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["deleted"] = static_cast<double>(f.deleted);
    state.counters["intact"] = static_cast<double>(f.intact);
    state.counters["recall_intact_pct"] = 100.0 * static_cast<double>(intactFound) / static_cast<double>(f.intact);
    state.counters["recall_all_deleted_pct"] =
        100.0 * static_cast<double>(deletedFound) / static_cast<double>(f.deleted);
    state.counters["mixed_rows"] = static_cast<double>(mixed);
    state.counters["unknown_guid_rows"] = static_cast<double>(unknown);
    state.counters["rows"] = static_cast<double>(rows);
}

// The scan with the shape derived from the message table's schema, the same sink as
// BM_CarveCode8 (argument 1: the file in nanosecond dates).
void BM_CarveDerivedMessage(benchmark::State& state) {
    const auto bytes = state.range(0) == 1 ? mappedNs().bytes() : mapped().bytes();
    const undark::Carver carver = derivedMessageCarver();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        MessageCells cells;
        carver.scan(bytes, std::ref(cells));
        rows = cells.rows;
        benchmark::DoNotOptimize(cells.sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["rows"] = static_cast<double>(rows);
}

// The main file scanned with code 8 and with the shape derived from the message table's
// schema.
void BM_CarveDerivedOverCodePercent(benchmark::State& state) {
    const auto bytes = mapped().bytes();
    const undark::Carver code(undark::CarvingCode::Message);
    const undark::Carver derived = derivedMessageCarver();
    const auto size = static_cast<double>(bytes.size());
    pairedPercent(
        state, size, size, [&](MessageCells& cells) { code.scan(bytes, std::ref(cells)); },
        [&](MessageCells& cells) { derived.scan(bytes, std::ref(cells)); });
}

// The physical reference: one memchr pass for the signature byte over the same bytes.
void BM_MemchrPass(benchmark::State& state) {
    const auto bytes = mapped().bytes();
    std::uint64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        const std::uint8_t* p = bytes.data();
        const std::uint8_t* end = p + bytes.size();
        while ((p = static_cast<const std::uint8_t*>(std::memchr(p, 0x55, static_cast<size_t>(end - p)))) != nullptr) {
            ++hits;
            ++p;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["hits"] = static_cast<double>(hits);
}

BENCHMARK(BM_CarveFileCode8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemchrPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarveCode8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarveWalCode8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarveWalOverMainPercent)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CarveCode8Decoded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarveDerivedMessage)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarveDerivedOverCodePercent)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CarveMessageRecall)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
