// The voice-file container: headers with and without the leading byte, end marks, lost
// packets, truncation, the output cap; and the WAV bytes.
#include <gtest/gtest.h>

#include "silk/SilkFile.h"
#include "silk/WavFile.h"
#include "silk/fixture.h"

namespace {
using namespace silktest;

// Keeps the first n packets of the en24k vector. If the vector held fewer, resize appends empty
// packets, which voiceFile writes as zero lengths, the mark of a lost packet.
std::vector<std::vector<std::uint8_t>> firstPackets(int n) {
    auto p = packetsOf(readBytes(dataDir() / "en24k.silk"));
    p.resize(static_cast<std::size_t>(n));
    return p;
}

// Every option except the output rate keeps its default. At the default 24000 Hz each 20 ms packet
// gives 480 samples, which is where the 480 in the size checks comes from.
silk::VoiceError decode(const std::vector<std::uint8_t>& file, silk::DecodedVoice& v, int rate = 24000) {
    silk::DecodeOptions o;
    o.outputRateHz = rate;
    return silk::decodeSilkFile(file, o, v);
}

// Only no prefix or the single byte 0x02 is accepted. Each accepted case must yield all 5 packets,
// that is 5 × 480 = 2400 samples.
TEST(SilkFile, HeaderWithOrWithoutTheLeadingByte) {
    const auto packets = firstPackets(5);
    struct Case {
        std::vector<std::uint8_t> prefix;
        silk::VoiceError want;
    } cases[] = {
        {{}, silk::VoiceError::kNone},
        {{0x02}, silk::VoiceError::kNone},
        {{0x02, 0x02}, silk::VoiceError::kWrongHeader},   // two extra bytes are refused
        {{0x07}, silk::VoiceError::kWrongHeader},         // only 0x02 may lead
    };
    for (const Case& c : cases) {
        silk::DecodedVoice v;
        // The prefix size is streamed into the failure message so that a failing case can be told
        // apart.
        EXPECT_EQ(decode(voiceFile(packets, c.prefix), v), c.want) << c.prefix.size();
        if (c.want == silk::VoiceError::kNone) {
            EXPECT_EQ(v.pcm.size(), 5u * 480);
        }
    }
    silk::DecodedVoice v;
    // An empty file and one starting with another magic text are both refused on the header.
    EXPECT_EQ(decode({}, v), silk::VoiceError::kWrongHeader);
    const std::string text = "#!AMR\n and more";
    EXPECT_EQ(decode(std::vector<std::uint8_t>(text.begin(), text.end()), v), silk::VoiceError::kWrongHeader);
}

TEST(SilkFile, StreamEndsWithOrWithoutEndMark) {
    const auto packets = firstPackets(6);
    // Each end is read as a stop and none counts as truncation. 0xFF 0xFF and 0x00 0x80 are
    // little-endian length words with the high bit set, 0xFFFF and 0x8000. An empty end leaves no
    // length word at all, and the lone 0x17 is too short to form one.
    for (const auto& end : std::vector<std::vector<std::uint8_t>>{{0xFF, 0xFF}, {}, {0x00, 0x80}, {0x17}}) {
        silk::DecodedVoice v;
        ASSERT_EQ(decode(voiceFile(packets, {0x02}, end), v), silk::VoiceError::kNone);
        EXPECT_EQ(v.packets, 6);
        EXPECT_EQ(v.pcm.size(), 6u * 480);
        EXPECT_FALSE(v.truncated);
    }
    // Bytes after the end mark are not read.
    auto file = voiceFile(packets);
    const auto more = voiceFile(firstPackets(3), {});
    file.insert(file.end(), more.begin(), more.end());
    silk::DecodedVoice v;
    ASSERT_EQ(decode(file, v), silk::VoiceError::kNone);
    EXPECT_EQ(v.packets, 6);
}

// Without packets the first length word is the end mark, so no samples come out. The WAV holds its
// header only.
TEST(SilkFile, FirstLengthNegativeGivesNoSamples) {
    silk::DecodedVoice v;
    ASSERT_EQ(decode(voiceFile({}, {0x02}, {0xFF, 0xFF}), v), silk::VoiceError::kNone);
    EXPECT_TRUE(v.pcm.empty());
    EXPECT_EQ(silk::wavBytes(v.pcm, v.rateHz).size(), silk::kWavHeaderBytes);
}

TEST(SilkFile, PayloadPastTheEndIsDroppedAndMarked) {
    auto file = voiceFile(firstPackets(4), {0x02}, {});
    // No end mark is written and the last 5 bytes are cut from the fourth packet's payload. That
    // packet is dropped, truncated is set and 3 × 480 samples remain.
    file.resize(file.size() - 5);
    silk::DecodedVoice v;
    ASSERT_EQ(decode(file, v), silk::VoiceError::kNone);
    EXPECT_TRUE(v.truncated);
    EXPECT_EQ(v.packets, 3);
    EXPECT_EQ(v.pcm.size(), 3u * 480);
}

TEST(SilkFile, LostPacketsAreConcealedInPlace) {
    auto packets = firstPackets(8);
    // A lambda run at once decodes the intact stream as the reference, keeping its DecodedVoice
    // out of the test's scope.
    const auto full = [&] {
        silk::DecodedVoice v;
        decode(voiceFile(packets), v);
        return v.pcm;
    }();
    // The fifth packet, index 4, becomes a zero-length entry, which the decoder conceals.
    packets[4].clear();   // a zero length marks a lost packet
    silk::DecodedVoice v;
    ASSERT_EQ(decode(voiceFile(packets), v), silk::VoiceError::kNone);
    EXPECT_EQ(v.concealedFrames, 1);
    ASSERT_EQ(v.pcm.size(), full.size());
    // Everything before the loss is unchanged.
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + 4 * 480, v.pcm.begin()));
}

TEST(SilkFile, OutputCapStopsEndlessLostPackets) {
    // 2 bytes per lost packet would give 20 ms each: a small file could ask for hours.
    std::vector<std::vector<std::uint8_t>> lost(5000);
    silk::DecodeOptions o;
    o.maxSamples = 24000 * 10;
    silk::DecodedVoice v;
    EXPECT_EQ(silk::decodeSilkFile(voiceFile(lost), o, v), silk::VoiceError::kOutputTooLong);
    // At 11025 Hz the same file fails with kBadRate rather than kOutputTooLong, so the rate error
    // is reported first.
    o.outputRateHz = 11025;
    EXPECT_EQ(silk::decodeSilkFile(voiceFile(lost), o, v), silk::VoiceError::kBadRate);
}

TEST(WavFile, HeaderFields) {
    const std::vector<std::int16_t> pcm = {1, -2, 0x1234};
    // Three samples give a 44-byte header plus 6 data bytes.
    const auto w = silk::wavBytes(pcm, 24000);
    ASSERT_EQ(w.size(), 44u + 6);
    // Little-endian readers of the header fields.
    const auto u32 = [&](std::size_t at) { return w[at] | w[at + 1] << 8 | w[at + 2] << 16 | w[at + 3] << 24; };
    const auto u16 = [&](std::size_t at) { return w[at] | w[at + 1] << 8; };
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus 6 data bytes,
    // 42.
    EXPECT_EQ(u32(4), 2 * 3 + 36);
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16);
    EXPECT_EQ(u16(20), 1);       // PCM
    EXPECT_EQ(u16(22), 1);       // mono
    EXPECT_EQ(u32(24), 24000);
    // The byte rate is 24000 samples × 2 bytes = 48000. The 2 below is the block align of one
    // 16-bit mono sample.
    EXPECT_EQ(u32(28), 48000);
    EXPECT_EQ(u16(32), 2);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(u32(40), 6);
    EXPECT_EQ(u16(44), 1);
    // The sample -2 is stored in two's complement, low byte first, as 0xFFFE.
    EXPECT_EQ(u16(46), 0xFFFE);
    EXPECT_EQ(u16(48), 0x1234);
}

}  // namespace
