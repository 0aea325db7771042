// Concealment of lost frames and comfort noise. After every good frame the decoder keeps
// its pitch, long-term and short-term filters and gains; a lost frame is extrapolated from
// them: the pitch periodicity fades, the excitation is noise drawn from the last frame's
// quietest subframe, the pitch lag drifts slowly upwards and the spectral envelope widens.
// Comfort noise learnt from frames without voice is mixed into lost frames. The first good
// frame after a loss is faded in from the concealed frame's energy.
#include <algorithm>
#include <cstring>

#include "silk/SilkDecoderState.h"

namespace silk {
using namespace fx;
using namespace detail;

namespace {
// Each call to conceal runs bandwidthExpand on the kept LPC filter with this factor again, so over
// consecutive lost frames the envelope widens more and more.
constexpr i32 kBweQ16 = 64880;                 // 0.99 per lost frame
constexpr i32 kPitchGainMinQ14 = 11469;        // 0.7
constexpr i32 kPitchGainMaxQ14 = 15565;        // 0.95
constexpr int kMaxPitchLagMs = 18;
constexpr int kRandBufSize = 128;
constexpr int kLog2InvLpcGainHigh = 3;
constexpr int kLog2InvLpcGainLow = 8;
constexpr i32 kPitchDriftQ16 = 655;            // 0.01
constexpr int kAttenuations = 2;
// Row 0 of each attenuation table is used for the first lost frame and row 1 for every later one;
// lossCount picks the row in conceal.
constexpr std::int16_t kHarmonicAttQ15[kAttenuations] = {32440, 31130};
constexpr std::int16_t kRandAttVoicedQ15[kAttenuations] = {31130, 26214};
constexpr std::int16_t kRandAttUnvoicedQ15[kAttenuations] = {32440, 29491};
constexpr int kCngBufMask = 255;
constexpr i32 kCngGainSmoothQ16 = 4634;
constexpr i32 kCngNlsfSmoothQ16 = 16348;
constexpr i32 kCngSeed = 3176576;

// A linear congruential step modulo 2^32, the same one synthesize uses for its sign dither;
// callers take their buffer index from the top bits, which are the most random.
i32 nextRandom(i32 seed) { return static_cast<i32>(907633515u + static_cast<std::uint32_t>(seed) * 196314165u); }

// Energy of x, scaled down by 2^shift so that it fits with two leading zero bits.
void sumSquares(i32& energy, int& shift, const std::int16_t* x, int len) {
    // The first loop adds squares unshifted until the sum sets bit 31; then it shifts the sum by 2
    // and the second loop adds each later pair shifted by the running shift, adding 2 more each
    // time bit 31 is set again.
    std::uint32_t nrg = 0;
    int shft = 0;
    int i = 0;
    // With len reduced by one, pairs cover all samples when the count is even; for an odd count
    // the loop stops with i equal to len, and the last sample is added alone (len 5: pairs 0-1 and
    // 2-3, then x[4]).
    --len;
    for (; i < len; i += 2) {
        nrg += static_cast<std::uint32_t>(x[i] * x[i]);
        nrg += static_cast<std::uint32_t>(x[i + 1] * x[i + 1]);
        if (static_cast<i32>(nrg) < 0) {
            nrg >>= 2;
            shft = 2;
            i += 2;
            break;
        }
    }
    for (; i < len; i += 2) {
        const std::uint32_t t = static_cast<std::uint32_t>(x[i] * x[i]) + static_cast<std::uint32_t>(x[i + 1] * x[i + 1]);
        nrg += t >> shft;
        if (static_cast<i32>(nrg) < 0) {
            nrg >>= 2;
            shft += 2;
        }
    }
    if (i == len) nrg += static_cast<std::uint32_t>(x[i] * x[i]) >> shft;
    // Clearing the top two bits lets callers add or shift the result without signed overflow.
    if (nrg & 0xC0000000u) {
        nrg >>= 2;
        shft += 2;
    }
    energy = static_cast<i32>(nrg);
    shift = shft;
}

// Approximates the square root: a power-of-two estimate from the leading-zero count, then a linear
// correction from the seven bits just below the leading one.
i32 sqrtApprox(i32 x) {
    if (x <= 0) return 0;
    const int lz = clz32(x);
    const std::uint32_t u = static_cast<std::uint32_t>(x);
    const int rot = 24 - lz;   // rotate right by rot
    // After rotating right by 24 - lz, the leading one sits at bit 7, so bits 0..6 hold the seven
    // bits that follow it.
    const std::uint32_t r = rot > 0 ? (u >> rot) | (u << (32 - rot)) : rot < 0 ? (u << -rot) | (u >> (32 + rot)) : u;
    const i32 fracQ7 = static_cast<i32>(r & 0x7F);
    i32 y = (lz & 1) ? 32768 : 46214;   // sqrt(2) in Q15
    y >>= lz >> 1;
    return smlawb(y, y, smulbb(213, fracQ7));
}
}  // namespace

void SilkDecoder::State::resetConcealment() {
    plc.pitchLQ8 = (frameLength >> 1) << 8;   // half a frame, until a voiced frame sets it
    plc.fsKHz = fsKHz;
}

void SilkDecoder::State::resetComfortNoise() {
    // Spreads the starting NLSFs evenly over the range; order 16 gives a step of 1927 and values
    // 1927, 3854, ..., 30832.
    const int step = 32767 / (lpcOrder + 1);
    int acc = 0;
    for (int i = 0; i < lpcOrder; ++i) {
        acc += step;
        cng.smoothNlsfQ15[i] = acc;
    }
    cng.smoothGainQ16 = 0;
    cng.randSeed = kCngSeed;
    cng.fsKHz = fsKHz;
}

// Called after each good frame's synthesis to keep what conceal will extrapolate from: one pitch
// lag, a single centred LTP tap, the second-half LPC filter, the LTP scale and the subframe gains.
void SilkDecoder::State::updateConcealment(const FrameParams& p) {
    if (plc.fsKHz != fsKHz) resetConcealment();
    i32 ltpGainQ14 = 0;
    if (p.sigtype == kVoiced) {
        // The subframe with the strongest long-term predictor among those within one pitch period of the end.
        for (int j = 0; j * subframeLength < p.pitchLag[kSubframes - 1]; ++j) {
            i32 g = 0;
            for (int i = 0; i < kLtpOrder; ++i) g += p.ltpQ14[(kSubframes - 1 - j) * kLtpOrder + i];
            if (g > ltpGainQ14) {
                ltpGainQ14 = g;
                plc.pitchLQ8 = p.pitchLag[kSubframes - 1 - j] << 8;
            }
        }
        // Only the middle tap is kept; it holds the summed gain of the chosen subframe's taps.
        std::fill(plc.ltpQ14, plc.ltpQ14 + kLtpOrder, 0);
        plc.ltpQ14[kLtpOrder / 2] = static_cast<std::int16_t>(ltpGainQ14);
        if (ltpGainQ14 < kPitchGainMinQ14) {
            // The gain is pulled into [0.7, 0.95]; e.g. 8000 gives scaleQ10 = 11744256 / 8000 =
            // 1468 and a tap of 8000 * 1468 >> 10 = 11468.
            const i32 scaleQ10 = (kPitchGainMinQ14 << 10) / std::max(ltpGainQ14, 1);
            for (auto& c : plc.ltpQ14) c = static_cast<std::int16_t>(smulbb(c, scaleQ10) >> 10);
        } else if (ltpGainQ14 > kPitchGainMaxQ14) {
            const i32 scaleQ14 = (kPitchGainMaxQ14 << 14) / std::max(ltpGainQ14, 1);
            for (auto& c : plc.ltpQ14) c = static_cast<std::int16_t>(smulbb(c, scaleQ14) >> 14);
        }
    } else {
        // After an unvoiced frame the lag is set to the largest allowed, 18 ms of samples.
        plc.pitchLQ8 = (fsKHz * kMaxPitchLagMs) << 8;
        std::fill(plc.ltpQ14, plc.ltpQ14 + kLtpOrder, 0);
    }
    std::memcpy(plc.prevLpcQ12, p.lpcQ12[1], sizeof plc.prevLpcQ12);
    plc.prevLtpScaleQ14 = p.ltpScaleQ14;
    std::memcpy(plc.prevGainQ16, p.gainQ16, sizeof plc.prevGainQ16);
}

void SilkDecoder::State::conceal(std::int16_t* out, int lags[kSubframes]) {
    if (plc.fsKHz != fsKHz) resetConcealment();
    // Moves the previous frame's LTP history to the front, so the extrapolation below writes from
    // frameLength on and looks back into it.
    std::memmove(ltpStateQ16, &ltpStateQ16[frameLength], frameLength * sizeof(i32));
    bandwidthExpand(plc.prevLpcQ12, lpcOrder, kBweQ16);

    // Noise source: the last frame's excitation, from its quieter second-half subframe.
    std::int16_t exc[kMaxFrameLength];
    for (int k = kSubframes / 2; k < kSubframes; ++k)
        for (int i = 0; i < subframeLength; ++i)
            exc[(k - kSubframes / 2) * subframeLength + i] =
                static_cast<std::int16_t>(smulww(excQ10[i + k * subframeLength], plc.prevGainQ16[k]) >> 10);
    i32 energy1, energy2;
    int shift1, shift2;
    sumSquares(energy1, shift1, exc, subframeLength);
    sumSquares(energy2, shift2, &exc[subframeLength], subframeLength);
    // Compares energy1 * 2^shift1 with energy2 * 2^shift2 by shifting each value by the other's
    // shift; if the first is quieter, the noise window of kRandBufSize samples ends at 3 *
    // subframeLength, otherwise at the frame's end.
    const i32* randBuf = (energy1 >> shift2) < (energy2 >> shift1)
                             ? &excQ10[std::max(0, 3 * subframeLength - kRandBufSize)]
                             : &excQ10[std::max(0, frameLength - kRandBufSize)];

    std::int16_t* b = plc.ltpQ14;
    std::int16_t randScaleQ14 = plc.randScaleQ14;
    const int att = std::min(kAttenuations - 1, lossCount);
    const i32 harmGainQ15 = kHarmonicAttQ15[att];
    i32 randGainQ15 = prevSigtype == kVoiced ? kRandAttVoicedQ15[att] : kRandAttUnvoicedQ15[att];
    // Starting values are set only on the first lost frame; later ones continue from
    // plc.randScaleQ14 as saved at the end of the last call.
    if (lossCount == 0) {
        randScaleQ14 = 1 << 14;
        if (prevSigtype == kVoiced) {
            // The noise share starts at one minus the sum of the LTP taps, so stronger pitch
            // prediction leaves less noise; it is floored at 0.2 and then scaled by the last LTP
            // scale.
            for (int i = 0; i < kLtpOrder; ++i) randScaleQ14 = static_cast<std::int16_t>(randScaleQ14 - b[i]);
            randScaleQ14 = std::max<std::int16_t>(3277, randScaleQ14);   // 0.2
            randScaleQ14 = static_cast<std::int16_t>(smulbb(randScaleQ14, plc.prevLtpScaleQ14) >> 14);
        }
        if (prevSigtype == kUnvoiced) {
            // less noise after a strongly predictive (tonal) unvoiced frame
            i32 invGainQ30 = 0;
            isUnstableLpc(plc.prevLpcQ12, lpcOrder, invGainQ30);
            // The inverse prediction gain is clamped to [2^-8, 2^-3] in Q30 and shifted by 3, so
            // the noise attenuation is multiplied by a factor from 1/32 to 1; at or above 2^-3 it
            // stays unchanged.
            i32 downQ30 = std::min((1 << 30) >> kLog2InvLpcGainHigh, invGainQ30);
            downQ30 = std::max((1 << 30) >> kLog2InvLpcGainLow, downQ30);
            downQ30 <<= kLog2InvLpcGainHigh;
            randGainQ15 = smulwb(downQ30, randGainQ15) >> 14;
        }
    }

    i32 seed = plc.randSeed;
    int lag = rshiftRound(plc.pitchLQ8, 8);
    int ltpIndex = frameLength;
    i32 sigQ10[kMaxFrameLength];
    for (int k = 0; k < kSubframes; ++k) {
        // The five-tap predictor is centred lag samples back, reading samples this loop has
        // already written once lag is shorter than the samples generated so far.
        const i32* pred = &ltpStateQ16[ltpIndex - lag + kLtpOrder / 2];
        for (int i = 0; i < subframeLength; ++i, ++pred) {
            seed = nextRandom(seed);
            const int idx = (seed >> 25) & (kRandBufSize - 1);
            i32 ltpQ14 = smulwb(pred[0], b[0]);
            for (int j = 1; j < kLtpOrder; ++j) ltpQ14 = smlawb(ltpQ14, pred[-j], b[j]);
            // Scaled noise from the random index plus the LTP prediction, both in Q10; storing it
            // back in Q16 lets later samples repeat it periodically.
            const i32 excQ = add(shl(smulwb(randBuf[idx], randScaleQ14), 2), rshiftRound(ltpQ14, 4));
            ltpStateQ16[ltpIndex++] = shl(excQ, 6);
            sigQ10[k * subframeLength + i] = excQ;
        }
        // After each subframe the pitch taps and the noise scale fade by their attenuation, and
        // the lag grows by 1% up to 18 ms.
        for (int j = 0; j < kLtpOrder; ++j) b[j] = static_cast<std::int16_t>(smulbb(harmGainQ15, b[j]) >> 15);
        randScaleQ14 = static_cast<std::int16_t>(smulbb(randScaleQ14, randGainQ15) >> 15);
        plc.pitchLQ8 = add(plc.pitchLQ8, smulwb(plc.pitchLQ8, kPitchDriftQ16));
        plc.pitchLQ8 = std::min(plc.pitchLQ8, (kMaxPitchLagMs * fsKHz) << 8);
        lag = rshiftRound(plc.pitchLQ8, 8);
    }

    for (int k = 0; k < kSubframes; ++k) {
        i32* sig = &sigQ10[k * subframeLength];
        for (int i = 0; i < subframeLength; ++i) {
            i32 lpcQ10 = 0;
            for (int j = 0; j < lpcOrder; ++j)
                lpcQ10 = smlawb(lpcQ10, lpcStateQ14[kMaxLpcOrder + i - 1 - j], plc.prevLpcQ12[j]);
            sig[i] = add(sig[i], lpcQ10);
            lpcStateQ14[kMaxLpcOrder + i] = shl(sig[i], 4);
        }
        std::memmove(lpcStateQ14, &lpcStateQ14[subframeLength], kMaxLpcOrder * sizeof(i32));
    }
    for (int i = 0; i < frameLength; ++i)
        out[i] = static_cast<std::int16_t>(sat16(rshiftRound(smulww(sigQ10[i], plc.prevGainQ16[kSubframes - 1]), 10)));

    plc.randSeed = seed;
    plc.randScaleQ14 = randScaleQ14;
    // All subframes report the final drifted lag; finishFrame keeps the last one as lagPrev.
    for (int k = 0; k < kSubframes; ++k) lags[k] = lag;
    // The increase makes the next call take the later attenuation row and skip the starting
    // values, and it marks the frame as lost for glueFrames and comfortNoise.
    ++lossCount;
}

// Called by finishFrame after synthesis or concealment; while frames are lost it stores the
// concealed output's energy, and on the first good frame it ramps that frame in if it is louder.
void SilkDecoder::State::glueFrames(std::int16_t* pcm) {
    if (lossCount) {
        sumSquares(plc.concEnergy, plc.concEnergyShift, pcm, frameLength);
        plc.lastFrameLost = true;
        return;
    }
    if (plc.lastFrameLost) {
        i32 energy;
        int shift;
        sumSquares(energy, shift, pcm, frameLength);
        // Both energies are brought to the larger of the two shifts before they are compared.
        if (shift > plc.concEnergyShift)
            plc.concEnergy >>= shift - plc.concEnergyShift;
        else if (shift < plc.concEnergyShift)
            energy >>= plc.concEnergyShift - shift;
        if (energy > plc.concEnergy) {
            // fade in from the concealed frame's level
            const int lz = clz32(plc.concEnergy) - 1;
            plc.concEnergy = shl(plc.concEnergy, lz);
            energy >>= std::max(24 - lz, 0);
            const i32 fracQ24 = plc.concEnergy / std::max(energy, 1);
            i32 gainQ12 = sqrtApprox(fracQ24);
            // The gain rises by a fixed step per sample and is capped at 1.0, so the ramp reaches
            // unity by the frame's end.
            const i32 slopeQ12 = ((1 << 12) - gainQ12) / frameLength;
            for (int i = 0; i < frameLength; ++i) {
                pcm[i] = static_cast<std::int16_t>((gainQ12 * pcm[i]) >> 12);
                gainQ12 = std::min(gainQ12 + slopeQ12, 1 << 12);
            }
        }
    }
    plc.lastFrameLost = false;
}

void SilkDecoder::State::comfortNoise(const FrameParams* p, std::int16_t* pcm) {
    if (cng.fsKHz != fsKHz) resetComfortNoise();
    // Comfort noise learns only from good frames with the VAD flag clear; p is null for concealed
    // frames.
    if (lossCount == 0 && vadFlag == 0 && p) {
        for (int i = 0; i < lpcOrder; ++i)
            cng.smoothNlsfQ15[i] += smulwb(prevNlsfQ15[i] - cng.smoothNlsfQ15[i], kCngNlsfSmoothQ16);
        i32 maxGain = 0;
        int loudest = 0;
        for (int i = 0; i < kSubframes; ++i)
            if (p->gainQ16[i] > maxGain) {
                maxGain = p->gainQ16[i];
                loudest = i;
            }
        // The excitation buffer is a queue of subframes: older ones move back one place and the
        // loudest subframe of this frame goes to the front.
        std::memmove(&cng.excBufQ10[subframeLength], cng.excBufQ10, (kSubframes - 1) * subframeLength * sizeof(i32));
        std::memcpy(cng.excBufQ10, &excQ10[loudest * subframeLength], subframeLength * sizeof(i32));
        for (int i = 0; i < kSubframes; ++i)
            cng.smoothGainQ16 += smulwb(p->gainQ16[i] - cng.smoothGainQ16, kCngGainSmoothQ16);
    }
    if (!lossCount) {
        // On good frames no noise is added, and the synthesis filter restarts from zero at the
        // next loss.
        std::fill(cng.synthState, cng.synthState + lpcOrder, 0);
        return;
    }
    // noise excitation drawn from the buffer, shaped by the smoothed envelope
    int mask = kCngBufMask;
    while (mask > frameLength) mask >>= 1;
    std::int16_t noise[kMaxFrameLength];
    i32 seed = cng.randSeed;
    for (int i = 0; i < frameLength; ++i) {
        seed = nextRandom(seed);
        const int idx = (seed >> 24) & mask;
        noise[i] = static_cast<std::int16_t>(sat16(rshiftRound(smulww(cng.excBufQ10[idx], cng.smoothGainQ16), 10)));
    }
    cng.randSeed = seed;
    std::int16_t aQ12[kMaxLpcOrder];
    nlsfToStableLpc(aQ12, cng.smoothNlsfQ15, lpcOrder);
    constexpr i32 kGainQ26 = 1 << 26;
    i32* s = cng.synthState;   // s[order - 1] is the newest output (Q14)
    for (int k = 0; k < frameLength; ++k) {
        i32 predQ10 = 0;
        for (int j = 0; j < lpcOrder; ++j) predQ10 = smlawb(predQ10, s[lpcOrder - 1 - j], aQ12[j]);
        // smulwb with 2^26 multiplies the noise sample by 2^10, bringing it into Q10 before it is
        // added to the prediction; the 64-bit sum is clamped back into 32 bits.
        const i64 sum = static_cast<i64>(predQ10) + smulwb(kGainQ26, noise[k]);
        const i32 outQ10 = static_cast<i32>(std::clamp<i64>(sum, INT32_MIN, INT32_MAX));
        for (int j = 0; j + 1 < lpcOrder; ++j) s[j] = s[j + 1];
        s[lpcOrder - 1] = lshiftSat32(outQ10, 4);
        // The noise is added to the concealed samples with saturation, both on its own and in the
        // sum.
        pcm[k] = static_cast<std::int16_t>(sat16(pcm[k] + sat16(rshiftRound(outQ10, 10))));
    }
}

}  // namespace silk
