// SILK voice decoding speed: a 60-second voice note (3000 packets of 20 ms, taken from the
// test vectors) decoded at its internal rate and to 24 kHz, and converted to a WAV file; also
// notes of 60 ms packets, and of packets with in-band redundancy where every tenth is lost
// (decoded from the copy the next packet carries).
// Goal: 300 times real time or more on one core (under 200 ms for the 60 s note).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "silk/SilkFile.h"
#include "silk/VoiceConverter.h"
#include "silk/fixture.h"

namespace {
using namespace silktest;
constexpr int kMinuteMs = 60000;

// 60 s of the vector's packets (of packetMs each); with lostEvery > 0 every lostEvery-th is lost.
std::vector<std::uint8_t> minuteNote(const char* vector, int packetMs = 20, int lostEvery = 0) {
    const auto packets = packetsOf(readBytes(dataDir() / vector));
    std::vector<std::vector<std::uint8_t>> all;
    while (static_cast<int>(all.size()) * packetMs < kMinuteMs) {
        all.push_back(packets[all.size() % packets.size()]);
        if (lostEvery > 0 && all.size() % static_cast<std::size_t>(lostEvery) == 0) all.back().clear();
    }
    return voiceFile(all);
}

void decodeMinute(benchmark::State& state, const char* vector, int rate, int packetMs = 20, int lostEvery = 0) {
    const auto file = minuteNote(vector, packetMs, lostEvery);
    silk::DecodeOptions o;
    o.outputRateHz = rate;
    for (auto _ : state) {
        silk::DecodedVoice v;
        silk::decodeSilkFile(file, o, v);
        benchmark::DoNotOptimize(v.pcm.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Decode60s_24kStream_at24k(benchmark::State& s) { decodeMinute(s, "zh24k.silk", 24000); }
void BM_Decode60s_16kStream_at16k(benchmark::State& s) { decodeMinute(s, "zh16k.silk", 16000); }
void BM_Decode60s_16kStream_at24k(benchmark::State& s) { decodeMinute(s, "zh16k.silk", 24000); }
void BM_Decode60s_8kStream_at24k(benchmark::State& s) { decodeMinute(s, "zh8k.silk", 24000); }
void BM_Decode60s_24kStream60msPackets_at24k(benchmark::State& s) { decodeMinute(s, "zh24k_60ms.silk", 24000, 60); }
void BM_Decode60s_16kStreamFecTenthLost_at24k(benchmark::State& s) { decodeMinute(s, "en16k_20ms_fec.silk", 24000, 20, 10); }

void BM_ConvertToWav60s(benchmark::State& state) {
    const auto dir = tempDir("bench");
    const auto in = dir / "note.aud";
    writeBytes(in, minuteNote("zh16k.silk"));
    for (auto _ : state) {
        const bool ok = silk::ConvertSilkToWav(in.string(), (dir / "note.wav").string());
        benchmark::DoNotOptimize(ok);
    }
    state.counters["x_realtime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Decode60s_24kStream_at24k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode60s_16kStream_at16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode60s_16kStream_at24k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode60s_8kStream_at24k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode60s_24kStream60msPackets_at24k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode60s_16kStreamFecTenthLost_at24k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToWav60s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
