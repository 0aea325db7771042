#pragma once
// State of one SILK decoder (private to the decoder's source files).
#include <cstdint>
#include <vector>

#include "silk/SilkDecoder.h"
#include "silk/SilkFixed.h"
#include "silk/SilkLpc.h"
#include "silk/SilkRangeDecoder.h"
#include "silk/SilkResampler.h"
#include "silk/SilkTables.h"

namespace silk {
using fx::i32;
using fx::i64;

namespace detail {
constexpr int kSubframes = 4;
constexpr int kFrameMs = 20;
constexpr int kMaxFsKHz = 24;
constexpr int kMaxFrameLength = kFrameMs * kMaxFsKHz;   // 480
constexpr int kMaxSubframeLength = kMaxFrameLength / kSubframes;
constexpr int kLtpOrder = 5;
constexpr int kMinLpcOrder = 10;
constexpr int kShellBlock = 16;          // pulses are coded in blocks of 16 samples
constexpr int kMaxPulses = 18;           // per block before extra low bits are sent
constexpr int kRateLevels = 10;
constexpr int kPitchMinLagMs = 2;
constexpr int kGainLevels = 64;
constexpr int kMinDeltaGain = -4;
constexpr i32 kGainOffsetQ7 = (6 * 128) / 6 + 16 * 128;                       // lowest gain 6 dB
constexpr i32 kGainInvScaleQ16 = (65536 * (((86 - 6) * 128) / 6)) / (kGainLevels - 1);  // up to 86 dB
constexpr i32 kBweAfterLossQ16 = 63570;

enum SignalType { kVoiced = 0, kUnvoiced = 1 };
// How a frame ends: the packet's last frame, more frames follow, or the packet's frames end
// and the redundant (LBRR) copy of the packet one (kLbrrV1) or two (kLbrrV2) before follows.
enum FrameTermination { kLastFrame = 0, kMoreFrames = 1, kLbrrV1 = 2, kLbrrV2 = 3 };

// Distribution and search start of the pitch lag for each internal rate.
struct PitchLagCdf {
    const std::uint16_t* cdf;
    int start;
};

struct FrameParams {
    int sigtype = 0;
    int quantOffsetType = 0;
    int gainIndex[kSubframes] = {};
    i32 gainQ16[kSubframes] = {};
    int nlsfInterpQ2 = 4;
    std::int16_t lpcQ12[2][kMaxLpcOrder] = {};
    int pitchLag[kSubframes] = {};
    std::int16_t ltpQ14[kSubframes * kLtpOrder] = {};
    i32 ltpScaleQ14 = 0;
    int seed = 0;
};
}  // namespace detail

struct SilkDecoder::State {
    using FrameParams = detail::FrameParams;
    int outputRate = 24000;
    int fsKHz = 0;
    int frameLength = 0;
    int subframeLength = 0;
    int lpcOrder = 0;
    const NlsfCodebook* codebooks = nullptr;
    int hpIndex = 3;

    RangeDecoder rc;
    int framesDecoded = 0;        // frames read from the current packet
    int framesInPacket = 1;       // frames of the last packet read: a lost packet stands for as many
    bool moreFrames = false;
    int bytesLeft = 0;
    int vadFlag = 0;
    int frameTermination = 0;
    int typeOffsetPrev = 0;
    int lastGainIndex = 1;
    int prevSigtype = 0;
    int lagPrev = 100;
    bool firstFrameAfterReset = true;
    i32 prevInvGainQ16 = 65536;
    int prevNlsfQ15[kMaxLpcOrder] = {};
    int lossCount = 0;

    i32 lpcStateQ14[detail::kMaxSubframeLength + kMaxLpcOrder] = {};
    std::int16_t outBuf[2 * detail::kMaxFrameLength] = {};   // previous and current frame
    i32 excQ10[detail::kMaxFrameLength] = {};
    i32 hpState[2] = {};

    i32 ltpStateQ16[2 * detail::kMaxFrameLength] = {};

    // Concealment of lost frames: what the last good frame leaves behind.
    struct Concealment {
        int fsKHz = 0;
        i32 pitchLQ8 = 0;
        std::int16_t ltpQ14[detail::kLtpOrder] = {};
        std::int16_t prevLpcQ12[kMaxLpcOrder] = {};
        i32 prevLtpScaleQ14 = 0;
        i32 prevGainQ16[detail::kSubframes] = {};
        i32 randSeed = 0;
        std::int16_t randScaleQ14 = 0;
        i32 concEnergy = 0;
        int concEnergyShift = 0;
        bool lastFrameLost = false;
    } plc;
    // Comfort noise mixed into concealed frames, learnt from frames without voice.
    struct ComfortNoise {
        int fsKHz = 0;
        i32 excBufQ10[detail::kMaxFrameLength] = {};
        int smoothNlsfQ15[kMaxLpcOrder] = {};
        i32 synthState[kMaxLpcOrder] = {};
        i32 smoothGainQ16 = 0;
        i32 randSeed = 0;
    } cng;

    Resampler resampler;
    int resamplerIn = 0;

    void setRate(int khz);
    bool decodeParameters(FrameParams& p, int* pulses);
    void decodePulses(int* pulses, int sigtype, int quantOffsetType);
    void synthesize(FrameParams& p, const int* pulses, std::int16_t* out);
    void resetConcealment();
    void resetComfortNoise();
    void updateConcealment(const FrameParams& p);
    void conceal(std::int16_t* out, int lags[detail::kSubframes]);
    // One concealed frame, finished and emitted.
    void concealFrame(std::vector<std::int16_t>& out);
    void glueFrames(std::int16_t* pcm);
    void comfortNoise(const FrameParams* p, std::int16_t* pcm);
    // The steps after a good or concealed frame: output buffer, glue, noise, high-pass.
    void finishFrame(const FrameParams* p, std::int16_t* pcm, int lastLag);
    void highPass(std::int16_t* pcm, int n);
    void emit(const std::int16_t* pcm, int n, std::vector<std::int16_t>& out);
};


}  // namespace silk
