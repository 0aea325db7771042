// The decoder against the reference decoding of spoken sentences (tests/silk/data, made by
// scripts/make-silk-vectors): sample for sample at every internal rate, resampled up to
// 24 kHz and down by 1:3, 1:2, 2:3 and 3:4.
#include <gtest/gtest.h>

#include "silk/SilkDecoder.h"
#include "silk/SilkFile.h"
#include "silk/fixture.h"

namespace {
using namespace silktest;

struct Vector {
    const char* name;
    int rateHz;
    const char* reference;
    bool prefix = false;   // the reference holds the first second only
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.name << " at " << v.rateHz << " Hz"; }

class ReferenceDecoding : public testing::TestWithParam<Vector> {};

TEST_P(ReferenceDecoding, EqualsReferenceSampleForSample) {
    const Vector v = GetParam();
    const auto file = readBytes(dataDir() / (std::string(v.name) + ".silk"));
    const auto want = readPcm(dataDir() / v.reference);
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(want.empty());
    silk::DecodedVoice voice;
    silk::DecodeOptions options;
    options.outputRateHz = v.rateHz;
    ASSERT_EQ(silk::decodeSilkFile(file, options, voice), silk::VoiceError::kNone);
    EXPECT_EQ(voice.concealedFrames, 0);
    if (v.prefix) {
        ASSERT_GE(voice.pcm.size(), want.size());
        voice.pcm.resize(want.size());
    }
    ASSERT_EQ(voice.pcm.size(), want.size());
    std::size_t firstDiff = want.size();
    for (std::size_t i = 0; i < want.size() && firstDiff == want.size(); ++i)
        if (voice.pcm[i] != want[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, want.size()) << "first differing sample " << firstDiff;
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceDecoding,
                         testing::Values(Vector{"en8k", 8000, "en8k.pcm"}, Vector{"zh8k", 8000, "zh8k.pcm"},
                                         Vector{"en12k", 12000, "en12k.pcm"}, Vector{"zh12k", 12000, "zh12k.pcm"},
                                         Vector{"en16k", 16000, "en16k.pcm"}, Vector{"zh16k", 16000, "zh16k.pcm"},
                                         Vector{"long16k", 16000, "long16k.pcm"},
                                         Vector{"en24k", 24000, "en24k.pcm"}, Vector{"zh24k", 24000, "zh24k.pcm"},
                                         Vector{"en8k", 24000, "en8k_to24k.pcm"},
                                         Vector{"en16k", 24000, "en16k_to24k.pcm"},
                                         Vector{"en24k", 8000, "en24k_to8k_1s.pcm", true},
                                         Vector{"en24k", 12000, "en24k_to12k_1s.pcm", true},
                                         Vector{"en24k", 16000, "en24k_to16k_1s.pcm", true},
                                         Vector{"en16k", 12000, "en16k_to12k_1s.pcm", true}),
                         [](const testing::TestParamInfo<Vector>& i) {
                             return std::string(i.param.name) + "_at_" + std::to_string(i.param.rateHz);
                         });

TEST(SilkDecoder, LostPacketsConcealedAsTheReferenceDoes) {
    // Packets 20, 30, 31 and 60 lost (zero length in the file): the concealed frames, the
    // comfort noise in them and the fade back into decoded frames equal the reference.
    auto packets = packetsOf(readBytes(dataDir() / "en16k.silk"));
    for (int i : {20, 30, 31, 60}) packets.at(static_cast<std::size_t>(i)).clear();
    const auto want = readPcm(dataDir() / "en16k_lost.pcm");
    silk::DecodedVoice voice;
    silk::DecodeOptions options;
    options.outputRateHz = 16000;
    ASSERT_EQ(silk::decodeSilkFile(voiceFile(packets), options, voice), silk::VoiceError::kNone);
    EXPECT_EQ(voice.concealedFrames, 4);
    ASSERT_EQ(voice.pcm.size(), want.size());
    EXPECT_TRUE(voice.pcm == want);
}

TEST(SilkDecoder, ReportsTheStreamsInternalRate) {
    const auto packets = packetsOf(readBytes(dataDir() / "en12k.silk"));
    silk::SilkDecoder dec(24000);
    std::vector<std::int16_t> pcm;
    const silk::DecodeResult r = dec.decodePacket(packets.at(0), pcm);
    EXPECT_EQ(r.status, silk::DecodeStatus::kOk);
    EXPECT_EQ(r.internalRateHz, 12000);
    EXPECT_EQ(r.frames, 1);
    EXPECT_EQ(pcm.size(), 480u);   // 20 ms at 24 kHz
}

TEST(SilkDecoder, DamagedAndOversizedPacketsAreConcealedNotFatal) {
    const auto packets = packetsOf(readBytes(dataDir() / "en16k.silk"));
    silk::SilkDecoder dec(16000);
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < 40; ++i) dec.decodePacket(packets.at(i), pcm);
    const std::size_t before = pcm.size();

    std::vector<std::uint8_t> garbage(37, 0xFF);
    silk::DecodeResult r = dec.decodePacket(garbage, pcm);
    EXPECT_EQ(r.status, silk::DecodeStatus::kPayloadError);
    EXPECT_EQ(r.frames, 1);

    std::vector<std::uint8_t> huge(silk::kMaxPacketBytes + 1, 0x55);
    r = dec.decodePacket(huge, pcm);
    EXPECT_EQ(r.status, silk::DecodeStatus::kPayloadTooLarge);

    r = dec.decodeLost(pcm);
    EXPECT_EQ(r.frames, 1);
    EXPECT_EQ(pcm.size(), before + 3 * 320);
    // The concealed frames continue the voice and fade; they are not silence.
    long energy = 0;
    for (std::size_t i = before; i < before + 320; ++i) energy += std::abs(pcm[i]);
    EXPECT_GT(energy, 0);
    // Decoding goes on with the next good packet.
    r = dec.decodePacket(packets.at(40), pcm);
    EXPECT_EQ(r.status, silk::DecodeStatus::kOk);
}

TEST(SilkDecoder, EmptyPayloadIsAnErrorAndConcealed) {
    silk::SilkDecoder dec(8000);
    std::vector<std::int16_t> pcm;
    const silk::DecodeResult r = dec.decodePacket({}, pcm);
    EXPECT_NE(r.status, silk::DecodeStatus::kOk);
    EXPECT_EQ(pcm.size(), 160u);
}

}  // namespace
