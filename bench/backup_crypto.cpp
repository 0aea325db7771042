// Encrypted backups: key derivation at the round counts phones use (DPIC 10,000,000 +
// ITER 10,000), decrypting a large database file, and opening the file index of a
// 20,000-file backup plain and encrypted (already unlocked) for one lookup, and a whole
// category (50,000 calls, a tenth deleted, in that backup) analysed plain and encrypted:
//   BM_AnalyzeCalls/0, /1     StartAnalysis(CallRecord) until the page message, plain and
//                             encrypted (unlocked before; the file index already opened once
//                             this run, as after the first category)
//   BM_DecryptOwnFiles        the part of /1 that decrypts the category's own database
// The overhead of an encrypted backup is /1 - /0 - BM_DecryptOwnFiles.
//   bench_backup_crypto --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "analysis/AnalysisRun.h"
#include "backup/BackupCrypto.h"
#include "backup/BackupUnlock.h"
#include "backup/FileListDB.h"
#include "backup/Keybag.h"
#include "demo/BackupBuilder.h"
#include "demo/BackupEncryptor.h"
#include "demo/CallHistoryMaker.h"
#include "platform/MessageTarget.h"

#include "bench_support.h"

namespace fs = std::filesystem;
using namespace quillmar::backup;

namespace {

constexpr uint32_t kPhoneSha256Rounds = 10'000'000;
constexpr uint32_t kPhoneSha1Rounds = 10'000;

void BM_DerivePasswordKey(benchmark::State& state) {
    Keybag kb;
    kb.salt = std::string(20, 's');
    kb.iterations = kPhoneSha1Rounds;
    kb.passcodeSalt = std::string(20, 'd');
    kb.passcodeIterations = kPhoneSha256Rounds;
    for (auto _ : state) benchmark::DoNotOptimize(derivePasswordKey("correct horse battery staple", kb));
}
BENCHMARK(BM_DerivePasswordKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DecryptFile(benchmark::State& state) {
    const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
    const fs::path dir = fs::temp_directory_path() / "quillmar-bench-crypto";
    fs::create_directories(dir);
    const SecretBytes key = randomBytes(kAesKeyBytes);
    {
        // The cipher text of a zero-filled file, written in chunks (its size is a multiple of 16).
        std::ofstream out(dir / "enc", std::ios::binary | std::ios::trunc);
        const std::string chunk = encryptBytes(key, std::string(1u << 20, '\0')).substr(0, 1u << 20);
        for (uint64_t done = 0; done < bytes; done += chunk.size()) out.write(chunk.data(), chunk.size());
    }
    for (auto _ : state) {
        if (decryptFile(dir / "enc", dir / "plain", key, bytes - 1) != DecryptError::None)
            state.SkipWithError("decryption failed");
        fs::remove(dir / "plain");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    fs::remove_all(dir);
}
BENCHMARK(BM_DecryptFile)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kIndexFiles = 20000;

// Arg 0: plain; 1: encrypted, unlocked before the timing.
void BM_OpenIndexAndLookUp(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const fs::path dir = fs::temp_directory_path() / (encrypted ? "quillmar-bench-index-enc" : "quillmar-bench-index");
    fs::remove_all(dir);
    quillmar::demo::BackupBuilder b(dir, quillmar::demo::Layout::ManifestDb);
    if (encrypted) b.encrypt(quillmar::demo::BackupEncryption{});
    b.reserve(kIndexFiles + 1);
    for (int i = 0; i < kIndexFiles; ++i)
        b.addFile("MediaDomain", "Media/DCIM/100APPLE/IMG_" + std::to_string(i) + ".JPG", std::string_view("jpeg"));
    b.addFile("HomeDomain", "Library/SMS/sms.db", std::string_view(std::string(4096, 's')));
    b.write();
    if (encrypted) rememberBackupKeys(dir, unlockBackup(dir, "test-password").keys);
    for (auto _ : state) {
        CFileListDB index;
        std::vector<std::string> paths;
        if (!index.Open(dir.string()) || !index.findFilePaths("/sms.db", "HomeDomain", paths) || paths.size() != 1)
            state.SkipWithError("lookup failed");
    }
    forgetBackupKeys();
    fs::remove_all(dir);
}
BENCHMARK(BM_OpenIndexAndLookUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kCalls = 50000;
constexpr int kDeletedEvery = 10;
constexpr double kCallsStart = 600000000.25;  // seconds since 2001

// A 20,000-file backup with a call history, plain or encrypted; built once per process.
fs::path callsBackup(bool encrypted) {
    const fs::path dir = fs::temp_directory_path() / (encrypted ? "quillmar-bench-calls-enc" : "quillmar-bench-calls");
    if (fs::exists(dir / "Manifest.db")) return dir;
    fs::remove_all(dir);
    const fs::path staging = fs::temp_directory_path() / "quillmar-bench-calls-staging";
    fs::create_directories(staging);
    {
        quillmar::demo::CallHistoryMaker log(staging / "CallHistory.storedata", quillmar::demo::CallHistoryShape::Ios9);
        log.begin();
        std::vector<std::int64_t> doomed;
        for (int i = 0; i < kCalls; ++i) {
            const auto pk = log.addCall({.address = "+8613800" + std::to_string(100000 + i % 5000),
                                         .date = kCallsStart + i * 600.0, .duration = (i % 50) * 3.5,
                                         .originated = i % 3 == 0});
            if (i % kDeletedEvery == 3) doomed.push_back(pk);
        }
        for (auto pk : doomed) log.deleteCall(pk);
        log.close();
    }
    quillmar::demo::BackupBuilder b(dir, quillmar::demo::Layout::ManifestDb);
    if (encrypted) b.encrypt(quillmar::demo::BackupEncryption{});
    b.reserve(kIndexFiles + 1);
    for (int i = 0; i < kIndexFiles; ++i)
        b.addFile("MediaDomain", "Media/DCIM/100APPLE/IMG_" + std::to_string(i) + ".JPG", std::string_view("jpeg"));
    b.addFile("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", staging / "CallHistory.storedata");
    b.write();
    fs::remove_all(staging);
    return dir;
}

void unlockOnce(const fs::path& dir) {
    if (!rememberedBackupKeys(dir)) rememberBackupKeys(dir, unlockBackup(dir, "test-password").keys);
    CFileListDB first;  // the first category of the run decrypts the index
    first.Open(dir.string());
}

void BM_AnalyzeCalls(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const fs::path dir = callsBackup(encrypted);
    if (encrypted) unlockOnce(dir);
    NullMessageTarget target;
    double records = 0;
    const double cpuBefore = quillmar::bench::processCpuSeconds();
    for (auto _ : state) {
        AnalysisView view(target);
        if (!StartAnalysis(view, dir.string(), CategoryId::CallRecord)) {
            state.SkipWithError("no backup");
            return;
        }
        view.wait();
        records = static_cast<double>(view.records.size());
    }
    state.counters["records"] = records;
    state.counters["cpu_ms"] = (quillmar::bench::processCpuSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnalyzeCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecryptOwnFiles(benchmark::State& state) {
    const fs::path dir = callsBackup(true);
    unlockOnce(dir);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CFileListDB index;
        index.Open(dir.string());
        state.ResumeTiming();
        const double before = quillmar::bench::processCpuSeconds();
        {
            std::vector<std::string> paths;
            if (!index.findFilePaths("/CallHistory.storedata", "HomeDomain", paths) || paths.size() != 1)
                state.SkipWithError("lookup failed");
            index.Close();
        }
        cpu += quillmar::bench::processCpuSeconds() - before;
    }  // the index goes here: its decrypted file is removed in the timing too
    state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecryptOwnFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = quillmar::bench::runBenchmarks(argc, argv);
    forgetBackupKeys();
    return status;
}
