/*
 * Builds WAV bytes in memory. put16 and put32 append integers low byte first, and putTag appends
 * four characters without a terminator. wavHeader lays out the RIFF, fmt and data chunk headers,
 * and wavBytes follows that header with the samples.
 */
#include "silk/WavFile.h"

namespace silk {

namespace {
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::uint32_t kFmtChunkBytes = 16;
// RIFF size counts everything after its own 8 bytes: "WAVE", the fmt chunk and the data chunk header.
constexpr std::uint32_t kRiffOverhead = kWavHeaderBytes - 8;

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}
void putTag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
}  // namespace

std::vector<std::uint8_t> wavHeader(int rateHz, std::uint32_t dataBytes) {
    std::vector<std::uint8_t> b;
    b.reserve(kWavHeaderBytes);
    putTag(b, "RIFF");
    // For 100 samples, dataBytes is 200 and this field is 200 + 36 = 236.
    put32(b, dataBytes + kRiffOverhead);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, kFmtChunkBytes);
    put16(b, kFormatPcm);
    put16(b, kChannels);
    put32(b, static_cast<std::uint32_t>(rateHz));
    // Bytes per second: 24000 Hz with two-byte samples gives 48000.
    put32(b, static_cast<std::uint32_t>(rateHz) * kBlockAlign);
    put16(b, kBlockAlign);
    put16(b, kBitsPerSample);
    putTag(b, "data");
    put32(b, dataBytes);
    return b;
}

std::vector<std::uint8_t> wavBytes(std::span<const std::int16_t> pcm, int rateHz) {
    std::vector<std::uint8_t> b = wavHeader(rateHz, static_cast<std::uint32_t>(pcm.size() * 2));
    b.reserve(kWavHeaderBytes + pcm.size() * 2);
    for (std::int16_t s : pcm) put16(b, static_cast<std::uint16_t>(s));
    return b;
}

}  // namespace silk
