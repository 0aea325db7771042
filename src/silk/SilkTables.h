#pragma once
// Constant tables of the SILK v3 bitstream: the cumulative distributions (Q16, each starting
// at 0 and ending at 65535) that the range decoder reads symbols with, and the codebooks the
// symbols index. They are facts of the format, the same for every encoder.
#include <cstdint>

namespace silk {

// Codebooks of the line spectral frequencies: several stages whose vectors add up.
struct NlsfCodebook {
    int order;                 // 10 or 16 coefficients
    int stages;
    const int* stageSize;      // vectors per stage
    const int* cdfStart;       // where each stage's distribution begins in cdf
    const int* cdfMiddle;      // the search start of each stage's distribution
    const std::uint16_t* cdf;
    const std::int16_t* vectorsQ15;   // all stages' vectors, stage after stage
    const int* minDeltaQ15;    // order + 1 minimum distances
};

// [0] for voiced, [1] for unvoiced frames.
extern const NlsfCodebook kNlsfCodebook10[2];
extern const NlsfCodebook kNlsfCodebook16[2];

extern const std::int32_t kLsfCosQ12[129];

extern const std::uint16_t kPitchLagNbCdf[130];
extern const std::uint16_t kPitchLagMbCdf[194];
extern const std::uint16_t kPitchLagWbCdf[258];
extern const std::uint16_t kPitchLagSwbCdf[386];
extern const std::uint16_t kPitchContourNbCdf[12];
extern const std::uint16_t kPitchContourCdf[35];
extern const std::int16_t kLagsStage2[44];   // [4 subframes][11 contours]
extern const std::int16_t kLagsStage3[136];  // [4 subframes][34 contours]

extern const std::uint16_t kLtpPerIndexCdf[4];
extern const std::uint16_t kLtpGainCdf0[11];
extern const std::uint16_t kLtpGainCdf1[21];
extern const std::uint16_t kLtpGainCdf2[41];
extern const std::int16_t kLtpVq0Q14[50];
extern const std::int16_t kLtpVq1Q14[100];
extern const std::int16_t kLtpVq2Q14[200];

extern const std::uint16_t kPulsesPerBlockCdf[210];  // [10 rate levels][21]
extern const std::uint16_t kRateLevelsCdf[20];       // [2 signal types][10]
extern const std::uint16_t kShellTable0[33];
extern const std::uint16_t kShellTable1[52];
extern const std::uint16_t kShellTable2[102];
extern const std::uint16_t kShellTable3[207];
extern const std::uint16_t kShellTableOffsets[19];
extern const std::uint16_t kSignCdf[36];

extern const std::uint16_t kGainCdf[130];            // [2 signal types][65]
extern const std::uint16_t kDeltaGainCdf[46];
extern const std::uint16_t kTypeOffsetCdf[5];
extern const std::uint16_t kTypeOffsetJointCdf[20];  // [4 previous][5]

// Small distributions and values.
inline constexpr std::uint16_t kSamplingRateCdf[5] = {0, 16000, 32000, 48000, 65535};
inline constexpr int kSamplingRatesKHz[4] = {8, 12, 16, 24};
inline constexpr std::uint16_t kNlsfInterpolationCdf[6] = {0, 3706, 8703, 19226, 30926, 65535};
inline constexpr std::uint16_t kLtpScaleCdf[4] = {0, 32000, 48000, 65535};
inline constexpr std::int16_t kLtpScalesQ14[3] = {15565, 11469, 8192};
inline constexpr std::uint16_t kSeedCdf[5] = {0, 16384, 32768, 49152, 65535};
inline constexpr std::uint16_t kVadFlagCdf[3] = {0, 22000, 65535};
inline constexpr std::uint16_t kFrameTerminationCdf[5] = {0, 20000, 45000, 56000, 65535};
inline constexpr std::uint16_t kLsbCdf[3] = {0, 40000, 65535};
// [signal type: 0 voiced, 1 unvoiced][quantization offset type]
inline constexpr std::int16_t kQuantOffsetsQ10[2][2] = {{32, 100}, {100, 256}};

// Output high-pass filter (second order, Q13) per internal rate 8, 12, 16, 24 kHz.
inline constexpr std::int16_t kHighPassAQ13[4][2] = {{-15885, 7710}, {-16043, 7859}, {-16127, 7940}, {-16220, 8030}};
inline constexpr std::int16_t kHighPassBQ13[3] = {8000, -16000, 8000};

}  // namespace silk
