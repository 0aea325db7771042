// The decoder against the reference decoding of spoken sentences (tests/silk/data, made by
// scripts/make-silk-vectors): sample for sample at every internal rate, resampled up to
// 24 kHz and down by 1:3, 1:2, 2:3 and 3:4, with packets of 20 to 100 ms, with in-band
// redundancy, and with lost and damaged packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
                                         Vector{"en16k", 12000, "en16k_to12k_1s.pcm", true},
                                         // several frames a packet; packets carrying a redundant copy
                                         Vector{"en16k_40ms", 16000, "en16k_40ms.pcm"},
                                         Vector{"zh24k_60ms", 24000, "zh24k_60ms.pcm"},
                                         Vector{"en8k_100ms", 8000, "en8k_100ms.pcm"},
                                         Vector{"en16k_20ms_fec", 16000, "en16k_20ms_fec.pcm"},
                                         Vector{"zh12k_40ms_fec", 12000, "zh12k_40ms_fec.pcm"}),
                         [](const testing::TestParamInfo<Vector>& i) {
                             return std::string(i.param.name) + "_at_" + std::to_string(i.param.rateHz);
                         });

struct LossCase {
    const char* name;
    int rateHz;
    std::vector<int> lost;   // packets given as zero-length (lost)
    int concealedFrames;     // a lost packet is concealed with as many frames as the one before
    int recoveredPackets;    // lost packets decoded from the copy the next packet carries
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class LossReferenceDecoding : public testing::TestWithParam<LossCase> {};

TEST_P(LossReferenceDecoding, EqualsReferenceSampleForSample) {
    // The reference conceals exactly what is lost: the frames after a loss (faded back in,
    // spectra interpolated from the last good frame, gains rescaled) must match too.
    const LossCase c = GetParam();
    auto packets = packetsOf(readBytes(dataDir() / (std::string(c.name) + ".silk")));
    for (int i : c.lost) packets.at(static_cast<std::size_t>(i)).clear();
    const auto want = readPcm(dataDir() / (std::string(c.name) + "_lost.pcm"));
    ASSERT_FALSE(want.empty());
    silk::DecodedVoice voice;
    silk::DecodeOptions options;
    options.outputRateHz = c.rateHz;
    ASSERT_EQ(silk::decodeSilkFile(voiceFile(packets), options, voice), silk::VoiceError::kNone);
    EXPECT_EQ(voice.concealedFrames, c.concealedFrames);
    EXPECT_EQ(voice.recoveredPackets, c.recoveredPackets);
    ASSERT_EQ(voice.pcm.size(), want.size());
    std::size_t firstDiff = want.size();
    for (std::size_t i = 0; i < want.size() && firstDiff == want.size(); ++i)
        if (voice.pcm[i] != want[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, want.size()) << "first differing sample " << firstDiff;
}

const std::vector<int> kLostEverywhere = {2, 10, 11, 40, 60, 61, 62, 110};

INSTANTIATE_TEST_SUITE_P(Vectors, LossReferenceDecoding,
                         testing::Values(LossCase{"en8k", 8000, kLostEverywhere, 8, 0},
                                         LossCase{"en12k", 12000, kLostEverywhere, 8, 0},
                                         LossCase{"en16k", 16000, kLostEverywhere, 8, 0},
                                         LossCase{"en24k", 24000, kLostEverywhere, 8, 0},
                                         LossCase{"en16k_40ms", 16000, {3, 20, 21}, 6, 0},
                                         // 40 is concealed: its copy was in 41, lost too
                                         LossCase{"en16k_20ms_fec", 16000, {10, 40, 41, 80}, 1, 3},
                                         // 6 and 31 carry no copy (no voice): 5 and 30 concealed
                                         LossCase{"zh12k_40ms_fec", 12000, {5, 30, 31}, 4, 1}),
                         [](const testing::TestParamInfo<LossCase>& i) { return std::string(i.param.name); });

TEST(SilkDecoder, DamagedPacketsConcealedAsTheReferenceDoes) {
    // Packets 5 and 77 start with four 0xFF bytes (the rate does not decode: the decoder's state is
    // reset as for a change of rate), 30 and 31 are cut to half their length.
    const auto want = readPcm(dataDir() / "en16k_damaged.pcm");
    silk::DecodedVoice voice;
    silk::DecodeOptions options;
    options.outputRateHz = 16000;
    ASSERT_EQ(silk::decodeSilkFile(readBytes(dataDir() / "en16k_damaged.silk"), options, voice), silk::VoiceError::kNone);
    EXPECT_EQ(voice.concealedFrames, 4);
    ASSERT_EQ(voice.pcm.size(), want.size());
    EXPECT_TRUE(voice.pcm == want);
}

TEST(SilkDecoder, RedundantCopyIsFoundOnlyWhereTheEncoderPutOne) {
    const auto fec = packetsOf(readBytes(dataDir() / "en16k_20ms_fec.silk"));
    const auto plain = packetsOf(readBytes(dataDir() / "en16k.silk"));
    const auto copy = silk::SilkDecoder::redundantCopy(fec.at(11), 1);
    ASSERT_FALSE(copy.empty());
    EXPECT_LT(copy.size(), fec.at(11).size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), fec.at(11).end() - static_cast<long>(copy.size())));
    // The copy is a packet of its own.
    silk::SilkDecoder dec(16000);
    std::vector<std::int16_t> pcm;
    EXPECT_EQ(dec.decodePacket(copy, pcm).status, silk::DecodeStatus::kOk);
    EXPECT_EQ(pcm.size(), 320u);

    EXPECT_TRUE(silk::SilkDecoder::redundantCopy(fec.at(11), 2).empty());   // a copy of the packet just before
    for (int distance : {0, 3}) EXPECT_TRUE(silk::SilkDecoder::redundantCopy(fec.at(11), distance).empty());
    EXPECT_TRUE(silk::SilkDecoder::redundantCopy(plain.at(11), 1).empty());
    // Cut inside its own frames: no copy.
    const std::vector<std::uint8_t> cut(fec.at(11).begin(), fec.at(11).end() - static_cast<long>(copy.size()) - 1);
    EXPECT_TRUE(silk::SilkDecoder::redundantCopy(cut, 1).empty());
}

TEST(SilkFile, LostPacketBeforeAReadableCopyIsRecoveredNotConcealed) {
    // The copy of packet 20 sits in packet 21; the recovered packet adds its 20 ms like any other.
    auto packets = packetsOf(readBytes(dataDir() / "en16k_20ms_fec.silk"));
    packets.at(20).clear();
    silk::DecodedVoice voice;
    silk::DecodeOptions options;
    options.outputRateHz = 16000;
    ASSERT_EQ(silk::decodeSilkFile(voiceFile(packets), options, voice), silk::VoiceError::kNone);
    EXPECT_EQ(voice.recoveredPackets, 1);
    EXPECT_EQ(voice.concealedFrames, 0);
    EXPECT_EQ(voice.pcm.size(), packets.size() * 320);
    // The last packet lost: nothing follows to carry its copy.
    packets.back().clear();
    ASSERT_EQ(silk::decodeSilkFile(voiceFile(packets), options, voice), silk::VoiceError::kNone);
    EXPECT_EQ(voice.recoveredPackets, 1);
    EXPECT_EQ(voice.concealedFrames, 1);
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
