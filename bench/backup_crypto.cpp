// Encrypted backups: key derivation at the round counts phones use (DPIC 10,000,000 +
// ITER 10,000), and decrypting a large database file.
//   bench_backup_crypto --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "backup/BackupCrypto.h"
#include "backup/Keybag.h"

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

}  // namespace

BENCHMARK_MAIN();
