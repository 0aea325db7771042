// Encrypted backups: key derivation at the round counts phones use (DPIC 10,000,000 +
// ITER 10,000), decrypting a large database file, and opening the file index of a
// 20,000-file backup plain and encrypted (already unlocked) for one lookup.
//   bench_backup_crypto --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "backup/BackupCrypto.h"
#include "backup/BackupUnlock.h"
#include "backup/FileListDB.h"
#include "backup/Keybag.h"
#include "demo/BackupBuilder.h"
#include "demo/BackupEncryptor.h"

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

}  // namespace

BENCHMARK_MAIN();
