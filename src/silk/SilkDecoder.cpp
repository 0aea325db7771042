// SILK v3 decoding: per frame the parameters (signal type, gains, spectral envelope, pitch
// and long-term predictor, excitation pulses) are read with the range decoder, then the
// excitation is filtered by the long-term (pitch) and short-term (LPC) predictors, scaled by
// the subframe gains and high-pass filtered.
#include "silk/SilkDecoder.h"
#include "silk/SilkDecoderState.h"

#include <algorithm>
#include <cstring>

#include "silk/SilkFixed.h"
#include "silk/SilkLpc.h"
#include "silk/SilkRangeDecoder.h"
#include "silk/SilkResampler.h"
#include "silk/SilkTables.h"

namespace silk {
using namespace fx;
using namespace detail;

// Returns early when the rate is unchanged, so filter and history state survive; on a change the
// rate-dependent lengths, LPC order, codebooks and history are reset.
void SilkDecoder::State::setRate(int khz) {
    if (fsKHz == khz) return;
    fsKHz = khz;
    frameLength = kFrameMs * khz;
    subframeLength = frameLength / kSubframes;
    if (khz == 8) {
        lpcOrder = kMinLpcOrder;
        codebooks = kNlsfCodebook10;
    } else {
        lpcOrder = kMaxLpcOrder;
        codebooks = kNlsfCodebook16;
    }
    std::memset(lpcStateQ14, 0, sizeof lpcStateQ14);
    std::memset(outBuf, 0, sizeof outBuf);
    std::memset(prevNlsfQ15, 0, sizeof prevNlsfQ15);
    lagPrev = 100;
    lastGainIndex = 1;
    prevSigtype = 0;
    firstFrameAfterReset = true;
    // hpIndex selects the high-pass coefficients and the pitch lag distribution: 0, 1 and 2 for 8,
    // 12 and 16 kHz, 3 for any other rate.
    hpIndex = khz == 8 ? 0 : khz == 12 ? 1 : khz == 16 ? 2 : 3;
}

// Reads one frame's parameters and pulses. False when the bits do not decode.
bool SilkDecoder::State::decodeParameters(FrameParams& p, int* pulses) {
    // The internal rate is coded only in a packet's first frame.
    if (framesDecoded == 0) {
        // Bits that do not decode read as zeros from here on (the lowest rate), and the
        // frame is concealed at the end; the state the rate change resets stays reset.
        setRate(kSamplingRatesKHz[rc.decode(kSamplingRateCdf, 2)]);
    }
    int typeOffset;
    // After the first frame the type is coded conditioned on the previous frame's type.
    if (framesDecoded == 0)
        typeOffset = rc.decode(kTypeOffsetCdf, 2);
    else
        typeOffset = rc.decode(&kTypeOffsetJointCdf[typeOffsetPrev * 5], 2);
    // The high bit gives the signal type and the low bit the quantisation offset type.
    p.sigtype = typeOffset >> 1;
    p.quantOffsetType = typeOffset & 1;
    typeOffsetPrev = typeOffset;

    // Gains: the first subframe absolute in a packet's first frame, else relative.
    if (framesDecoded == 0)
        p.gainIndex[0] = rc.decode(&kGainCdf[p.sigtype * 65], 32);
    else
        p.gainIndex[0] = rc.decode(kDeltaGainCdf, 5);
    // The remaining subframes' gains are always coded as deltas.
    for (int i = 1; i < kSubframes; ++i) p.gainIndex[i] = rc.decode(kDeltaGainCdf, 5);
    for (int k = 0; k < kSubframes; ++k) {
        if (k == 0 && framesDecoded == 0)
            lastGainIndex = p.gainIndex[0];
        else
            lastGainIndex += p.gainIndex[k] + kMinDeltaGain;
        // the index is not clamped: the gain is limited below instead
        p.gainQ16[k] = log2lin(std::min(smulwb(kGainInvScaleQ16, lastGainIndex) + kGainOffsetQ7, 3967));
    }

    // Spectral envelope: multi-stage codebook of line spectral frequencies.
    const NlsfCodebook& cb = codebooks[p.sigtype];
    int nlsf[kMaxLpcOrder] = {};
    int vectorBase = 0;
    // Each stage picks one vector and the NLSFs are their sum; vectorBase skips the earlier
    // stages' vectors in the shared table.
    for (int s = 0; s < cb.stages; ++s) {
        const int idx = rc.decode(cb.cdf + cb.cdfStart[s], cb.cdfMiddle[s]);
        const std::int16_t* v = cb.vectorsQ15 + (vectorBase + idx) * cb.order;
        for (int i = 0; i < cb.order; ++i) nlsf[i] += v[i];
        vectorBase += cb.stageSize[s];
    }
    stabilizeNlsf(nlsf, cb.minDeltaQ15, lpcOrder);
    p.nlsfInterpQ2 = rc.decode(kNlsfInterpolationCdf, 4);
    // After a reset prevNlsfQ15 is zero, so interpolation is turned off and both halves use this
    // frame's filter.
    if (firstFrameAfterReset) p.nlsfInterpQ2 = 4;
    nlsfToStableLpc(p.lpcQ12[1], nlsf, lpcOrder);
    if (p.nlsfInterpQ2 < 4) {
        int mid[kMaxLpcOrder];
        for (int i = 0; i < lpcOrder; ++i)
            mid[i] = prevNlsfQ15[i] + ((p.nlsfInterpQ2 * (nlsf[i] - prevNlsfQ15[i])) >> 2);
        nlsfToStableLpc(p.lpcQ12[0], mid, lpcOrder);
    } else {
        std::memcpy(p.lpcQ12[0], p.lpcQ12[1], sizeof p.lpcQ12[0]);
    }
    // The previous NLSFs are kept before any bandwidth expansion.
    std::memcpy(prevNlsfQ15, nlsf, sizeof nlsf);
    if (lossCount) {
        // The first good frame after a loss has both filters widened.
        bandwidthExpand(p.lpcQ12[0], lpcOrder, kBweAfterLossQ16);
        bandwidthExpand(p.lpcQ12[1], lpcOrder, kBweAfterLossQ16);
    }

    if (p.sigtype == kVoiced) {
        static const PitchLagCdf kLagCdf[4] = {
            {kPitchLagNbCdf, 43}, {kPitchLagMbCdf, 64}, {kPitchLagWbCdf, 86}, {kPitchLagSwbCdf, 128}};
        const int lagIndex = rc.decode(kLagCdf[hpIndex].cdf, kLagCdf[hpIndex].start);
        const int contour = fsKHz == 8 ? rc.decode(kPitchContourNbCdf, 5) : rc.decode(kPitchContourCdf, 17);
        const int lag = kPitchMinLagMs * fsKHz + lagIndex;
        for (int k = 0; k < kSubframes; ++k)
            p.pitchLag[k] = lag + (fsKHz == 8 ? kLagsStage2[k * 11 + contour] : kLagsStage3[k * 34 + contour]);
        const int periodicity = rc.decode(kLtpPerIndexCdf, 1);
        static const std::uint16_t* const kLtpCdf[3] = {kLtpGainCdf0, kLtpGainCdf1, kLtpGainCdf2};
        static const std::int16_t* const kLtpVq[3] = {kLtpVq0Q14, kLtpVq1Q14, kLtpVq2Q14};
        static const int kLtpStart[3] = {1, 3, 10};
        for (int k = 0; k < kSubframes; ++k) {
            // All subframes use the same periodicity codebook but each reads its own five taps.
            const int idx = rc.decode(kLtpCdf[periodicity], kLtpStart[periodicity]);
            std::memcpy(&p.ltpQ14[k * kLtpOrder], &kLtpVq[periodicity][idx * kLtpOrder], kLtpOrder * sizeof(std::int16_t));
        }
        p.ltpScaleQ14 = kLtpScalesQ14[rc.decode(kLtpScaleCdf, 2)];
    } else {
        std::memset(p.pitchLag, 0, sizeof p.pitchLag);
        std::memset(p.ltpQ14, 0, sizeof p.ltpQ14);
        p.ltpScaleQ14 = 0;
    }
    p.seed = rc.decode(kSeedCdf, 2);
    decodePulses(pulses, p.sigtype, p.quantOffsetType);
    vadFlag = rc.decode(kVadFlagCdf, 1);
    frameTermination = rc.decode(kFrameTerminationCdf, 2);
    bytesLeft = rc.length() - rc.bytesUsed();
    // A negative count means the decoder read past the payload; that frame is then rejected.
    if (bytesLeft < 0) return false;
    if (bytesLeft == 0) rc.checkEnd();
    // True only when the range decoder reports no error.
    return rc.error() == RangeDecoder::kNone;
}

namespace {
// Splits `total` pulses between two halves with the distribution for that total.
void splitPulses(RangeDecoder& rc, int total, const std::uint16_t* table, int& left, int& right) {
    if (total > 0) {
        // Reading halves as a chain of symbols fixes the bitstream order; reordering these calls
        // would misread every later symbol.
        left = rc.decode(table + kShellTableOffsets[total], total >> 1);
        right = total - left;
    } else {
        left = right = 0;
    }
}

// Spreads a block's pulse count over its 16 samples by recursive halving.
void decodeShellBlock(RangeDecoder& rc, int* q, int total) {
    // The 16 samples are split into 8s, 4s, 2s and 1s depth-first, so each left branch is fully
    // decoded before its right sibling.
    int p3[2], p2[4], p1[8];
    splitPulses(rc, total, kShellTable3, p3[0], p3[1]);
    splitPulses(rc, p3[0], kShellTable2, p2[0], p2[1]);
    splitPulses(rc, p2[0], kShellTable1, p1[0], p1[1]);
    splitPulses(rc, p1[0], kShellTable0, q[0], q[1]);
    splitPulses(rc, p1[1], kShellTable0, q[2], q[3]);
    splitPulses(rc, p2[1], kShellTable1, p1[2], p1[3]);
    splitPulses(rc, p1[2], kShellTable0, q[4], q[5]);
    splitPulses(rc, p1[3], kShellTable0, q[6], q[7]);
    splitPulses(rc, p3[1], kShellTable2, p2[2], p2[3]);
    splitPulses(rc, p2[2], kShellTable1, p1[4], p1[5]);
    splitPulses(rc, p1[4], kShellTable0, q[8], q[9]);
    splitPulses(rc, p1[5], kShellTable0, q[10], q[11]);
    splitPulses(rc, p2[3], kShellTable1, p1[6], p1[7]);
    splitPulses(rc, p1[6], kShellTable0, q[12], q[13]);
    splitPulses(rc, p1[7], kShellTable0, q[14], q[15]);
}
}  // namespace

void SilkDecoder::State::decodePulses(int* q, int sigtype, int quantOffsetType) {
    const int rateLevel = rc.decode(&kRateLevelsCdf[sigtype * 10], 4);
    const int blocks = frameLength / kShellBlock;
    int sum[kMaxFrameLength / kShellBlock], lsbCount[kMaxFrameLength / kShellBlock];
    for (int i = 0; i < blocks; ++i) {
        lsbCount[i] = 0;
        sum[i] = rc.decode(&kPulsesPerBlockCdf[rateLevel * 21], 6);
        // The escape value kMaxPulses + 1 means one more low-order bit per sample; the count is
        // then read again with the last rate level's table.
        while (sum[i] == kMaxPulses + 1) {
            ++lsbCount[i];
            sum[i] = rc.decode(&kPulsesPerBlockCdf[(kRateLevels - 1) * 21], 6);
            // On a decoder error or more than 31 escapes the block's count is set to 0, though its
            // lsbCount remains and its bits are still read below.
            if (rc.error() != RangeDecoder::kNone || lsbCount[i] > 31) {
                sum[i] = 0;
                break;
            }
        }
    }
    for (int i = 0; i < blocks; ++i) {
        if (sum[i] > 0)
            decodeShellBlock(rc, &q[i * kShellBlock], sum[i]);
        else
            std::fill(q + i * kShellBlock, q + (i + 1) * kShellBlock, 0);
    }
    for (int i = 0; i < blocks; ++i) {
        for (int k = 0; k < kShellBlock && lsbCount[i] > 0; ++k) {
            int v = q[i * kShellBlock + k];
            // Each extra bit is appended below the value; a shell count of 3 with bits 1 and 0
            // becomes 7, then 14.
            for (int j = 0; j < lsbCount[i]; ++j) v = (v << 1) + rc.decode(kLsbCdf, 1);
            q[i * kShellBlock + k] = v;
        }
    }
    // A two-symbol distribution built from one table entry chosen by signal type, offset type and
    // rate level; a sign is read only for nonzero samples.
    const std::uint16_t signCdf[3] = {0, kSignCdf[(kRateLevels - 1) * ((sigtype << 1) + quantOffsetType) + rateLevel],
                                      65535};
    for (int i = 0; i < frameLength; ++i)
        if (q[i] > 0 && rc.decode(signCdf, 1) == 0) q[i] = -q[i];
}

void SilkDecoder::State::synthesize(FrameParams& p, const int* q, std::int16_t* out) {
    const i32 offsetQ10 = kQuantOffsetsQ10[p.sigtype][p.quantOffsetType];
    const bool interpolated = p.nlsfInterpQ2 < 4;
    // Uses the same generator as conceal; the seed decoded from the frame starts it and each pulse
    // value is added after each step.
    std::uint32_t seed = static_cast<std::uint32_t>(p.seed);
    for (int i = 0; i < frameLength; ++i) {
        seed = 907633515u + seed * 196314165u;
        const i32 dither = static_cast<i32>(seed) >> 31;
        // When the seed's top bit is set, dither is -1 and (x ^ -1) - (-1) negates x, flipping the
        // sign of the offset pulse.
        excQ10[i] = (((q[i] << 10) + offsetQ10) ^ dither) - dither;
        seed += static_cast<std::uint32_t>(q[i]);
    }

    std::int16_t whitened[kMaxFrameLength];
    i32 residualQ10[kMaxSubframeLength];
    int ltpIndex = frameLength;
    std::int16_t* current = outBuf + frameLength;
    for (int k = 0; k < kSubframes; ++k) {
        const std::int16_t* aQ12 = p.lpcQ12[k >> 1];
        std::int16_t* bQ14 = &p.ltpQ14[k * kLtpOrder];
        const i32 gainQ16 = p.gainQ16[k];
        int sigtype = p.sigtype;
        // The inverse gain is capped at 32767, and the ratio to the last subframe's inverse gain
        // rescales filter histories kept at the old gain scale.
        i32 invGainQ16 = std::min(inverse32VarQ(std::max(gainQ16, 1), 32), i32{32767});
        i32 gainAdjQ16 = 1 << 16;
        if (invGainQ16 != prevInvGainQ16) gainAdjQ16 = div32VarQ(invGainQ16, prevInvGainQ16, 16);

        // After concealed voiced frames, the first half of an unvoiced frame keeps a weak pitch.
        if (lossCount && prevSigtype == kVoiced && p.sigtype == kUnvoiced && k < kSubframes / 2) {
            std::fill(bQ14, bQ14 + kLtpOrder, 0);
            bQ14[kLtpOrder / 2] = 1 << 12;
            sigtype = kVoiced;
            p.pitchLag[k] = lagPrev;
        }
        const int lag = p.pitchLag[k];
        if (sigtype == kVoiced) {
            // The mask is 1 when NLSFs are interpolated and 3 otherwise, so re-whitening happens
            // at subframes 0 and 2 when the filter changes halfway, and only at 0 otherwise.
            if ((k & (3 - (static_cast<int>(interpolated) << 1))) == 0) {
                // Re-whiten the past output with this subframe's filter.
                int start = frameLength - lag - lpcOrder - kLtpOrder / 2;
                start = limit(start, 0, frameLength - lpcOrder);
                // outBuf holds the previous frame's raw synthesis before the current one; for k =
                // 2 the window moves half a frame later, into this frame's first half.
                const std::int16_t* in = &outBuf[start + k * (frameLength >> 2)];
                i32 filt[kMaxLpcOrder] = {};
                for (int n = 0; n < frameLength - start; ++n) {
                    const i32 x = in[n];
                    // LPC analysis (inverse) filter in a transposed form: filt carries the
                    // weighted past inputs to subtract.
                    i32 o = rshiftRound(sub(x << 12, filt[0]), 12);
                    for (int d = 0; d < lpcOrder - 1; ++d) filt[d] = smlabb(filt[d + 1], x, aQ12[d]);
                    filt[lpcOrder - 1] = smulbb(x, aQ12[lpcOrder - 1]);
                    whitened[start + n] = static_cast<std::int16_t>(sat16(o));
                }
                i32 invGainQ32 = shl(invGainQ16, 16);
                // In the first subframe the history is also scaled by the LTP scale: smulwb
                // removes 16 bits and the shift by 2 puts two back, a net Q14 multiply.
                if (k == 0) invGainQ32 = shl(smulwb(invGainQ32, p.ltpScaleQ14), 2);
                for (int i = 0; i < lag + kLtpOrder / 2; ++i)
                    ltpStateQ16[ltpIndex - i - 1] = smulwb(invGainQ32, whitened[frameLength - i - 1]);
            } else if (gainAdjQ16 != (1 << 16)) {
                for (int i = 0; i < lag + kLtpOrder / 2; ++i)
                    ltpStateQ16[ltpIndex - i - 1] = smulww(gainAdjQ16, ltpStateQ16[ltpIndex - i - 1]);
            }
        }
        for (int i = 0; i < kMaxLpcOrder; ++i) lpcStateQ14[i] = smulww(gainAdjQ16, lpcStateQ14[i]);
        prevInvGainQ16 = invGainQ16;

        const i32* exc = &excQ10[k * subframeLength];
        if (sigtype == kVoiced) {
            // Five taps centred lag samples back; each new residual is written at ltpIndex, so
            // later samples can predict from it.
            const i32* pred = &ltpStateQ16[ltpIndex - lag + kLtpOrder / 2];
            for (int i = 0; i < subframeLength; ++i, ++pred) {
                i32 ltpQ14 = smulwb(pred[0], bQ14[0]);
                for (int j = 1; j < kLtpOrder; ++j) ltpQ14 = smlawb(ltpQ14, pred[-j], bQ14[j]);
                residualQ10[i] = add(exc[i], rshiftRound(ltpQ14, 4));
                ltpStateQ16[ltpIndex++] = shl(residualQ10[i], 6);
            }
        } else {
            std::memcpy(residualQ10, exc, subframeLength * sizeof(i32));
        }

        for (int i = 0; i < subframeLength; ++i) {
            i32 lpcQ10 = 0;
            for (int j = 0; j < lpcOrder; ++j) lpcQ10 = smlawb(lpcQ10, lpcStateQ14[kMaxLpcOrder + i - 1 - j], aQ12[j]);
            const i32 v = add(residualQ10[i], lpcQ10);
            lpcStateQ14[kMaxLpcOrder + i] = shl(v, 4);
            // Synthesis runs at unit gain in Q10 and each output is scaled by the subframe gain
            // from Q16 and saturated to 16 bits.
            current[k * subframeLength + i] = static_cast<std::int16_t>(sat16(rshiftRound(smulww(v, gainQ16), 10)));
        }
        // The last kMaxLpcOrder values move to the front as the next subframe's history.
        std::memmove(lpcStateQ14, &lpcStateQ14[subframeLength], kMaxLpcOrder * sizeof(i32));
    }
    std::memcpy(out, current, frameLength * sizeof(std::int16_t));
}

// A second-order section with Q13 coefficients in transposed form; hpState carries s0 and s1 from
// one call to the next.
void SilkDecoder::State::highPass(std::int16_t* pcm, int n) {
    const std::int16_t* a = kHighPassAQ13[hpIndex];
    const std::int16_t* b = kHighPassBQ13;
    i32 s0 = hpState[0], s1 = hpState[1];
    const i32 a0 = -a[0], a1 = -a[1];
    for (int k = 0; k < n; ++k) {
        const i32 x = pcm[k];
        const i32 y = smlabb(s0, x, b[0]);
        s0 = smlabb(s1, x, b[1]);
        s0 = add(s0, shl(smulwb(y, a0), 3));
        s1 = shl(smulwb(y, a1), 3);
        s1 = smlabb(s1, x, b[2]);
        pcm[k] = static_cast<std::int16_t>(sat16(add(rshiftRound(y, 13), 1)));
    }
    hpState[0] = s0;
    hpState[1] = s1;
}

void SilkDecoder::State::emit(const std::int16_t* pcm, int n, std::vector<std::int16_t>& out) {
    const int inRate = fsKHz * 1000;
    // The resampler starts afresh whenever the internal rate changes.
    if (inRate != resamplerIn) {
        resampler.init(inRate, outputRate);
        resamplerIn = inRate;
    }
    const std::size_t at = out.size();
    // The output grows by n * outputRate / inRate, rounded down: 320 samples at 16 kHz become 960
    // at 48 kHz and 882 at 44.1 kHz.
    out.resize(at + static_cast<std::size_t>(n) * outputRate / inRate);
    resampler.process(std::span<const std::int16_t>(pcm, n), std::span<std::int16_t>(out.data() + at, out.size() - at));
}

SilkDecoder::SilkDecoder(int outputRateHz) : st_(std::make_unique<State>()) {
    // Unsupported output rates fall back to 24 kHz.
    st_->outputRate = isSupportedRate(outputRateHz) ? outputRateHz : 24000;
    st_->setRate(kMaxFsKHz);
    // The concealment and comfort-noise resets run after setRate because they read the rate and
    // frame length it sets.
    st_->resetConcealment();
    st_->resetComfortNoise();
}

SilkDecoder::~SilkDecoder() = default;

bool SilkDecoder::isSupportedRate(int hz) {
    return hz == 8000 || hz == 12000 || hz == 16000 || hz == 24000 || hz == 32000 || hz == 44100 || hz == 48000;
}

int SilkDecoder::outputRate() const { return st_->outputRate; }

void SilkDecoder::State::finishFrame(const FrameParams* p, std::int16_t* pcm, int lastLag) {
    // The raw synthesis is kept for the next frame's re-whitening before gluing, comfort noise and
    // high-pass change pcm.
    std::memcpy(outBuf, pcm, frameLength * sizeof(std::int16_t));
    glueFrames(pcm);
    comfortNoise(p, pcm);
    highPass(pcm, frameLength);
    // lagPrev is the lag synthesize uses when an unvoiced frame follows concealed voiced ones.
    lagPrev = lastLag;
}

DecodeResult SilkDecoder::decodePacket(std::span<const std::uint8_t> payload, std::vector<std::int16_t>& out) {
    State& s = *st_;
    DecodeResult r;
    if (payload.size() > kMaxPacketBytes) {
        // An oversized payload is not parsed; one frame is concealed in its place.
        s.concealFrame(out);
        r.status = DecodeStatus::kPayloadTooLarge;
        r.frames = 1;
        r.internalRateHz = s.fsKHz * 1000;
        return r;
    }
    s.framesDecoded = 0;
    s.rc.init(payload);
    std::int16_t pcm[kMaxFrameLength];
    int pulses[kMaxFrameLength];
    do {
        const int oldRate = s.fsKHz;
        FrameParams p;
        if (!s.decodeParameters(p, pulses)) {
            // Undecodable bits: back to the old rate, and one frame concealed.
            if (s.fsKHz != oldRate) s.setRate(oldRate);
            s.concealFrame(out);
            r.status = DecodeStatus::kPayloadError;
            ++r.frames;
            break;
        }
        ++s.framesDecoded;
        // synthesize runs before lossCount and prevSigtype are updated because it checks whether
        // the frames before this one were concealed.
        s.synthesize(p, pulses, pcm);
        s.updateConcealment(p);
        s.lossCount = 0;
        s.prevSigtype = p.sigtype;
        s.firstFrameAfterReset = false;
        s.finishFrame(&p, pcm, p.pitchLag[kSubframes - 1]);
        s.emit(pcm, s.frameLength, out);
        ++r.frames;
        // Another frame is read only when bytes remain, the frame says more follow, and the
        // per-packet limit is not reached.
        s.moreFrames = s.bytesLeft > 0 && s.frameTermination == kMoreFrames && s.framesDecoded < kMaxFramesPerPacket;
    } while (s.moreFrames);
    s.moreFrames = false;
    // decodeLost conceals this many frames for each lost packet, at least one.
    s.framesInPacket = std::max(s.framesDecoded, 1);
    r.internalRateHz = s.fsKHz * 1000;
    return r;
}

// Passing a null p keeps concealed frames out of the comfort-noise learning.
void SilkDecoder::State::concealFrame(std::vector<std::int16_t>& out) {
    std::int16_t pcm[kMaxFrameLength];
    int lags[kSubframes];
    conceal(pcm, lags);
    finishFrame(nullptr, pcm, lags[kSubframes - 1]);
    emit(pcm, frameLength, out);
}

DecodeResult SilkDecoder::decodeLost(std::vector<std::int16_t>& out) {
    State& s = *st_;
    DecodeResult r;
    for (; r.frames < s.framesInPacket; ++r.frames) s.concealFrame(out);
    r.internalRateHz = s.fsKHz * 1000;
    return r;
}

std::span<const std::uint8_t> SilkDecoder::redundantCopy(std::span<const std::uint8_t> later, int distance) {
    // Returns an empty span for a distance outside 1..kMaxRedundancyDistance, an empty or
    // oversized packet, or any packet that does not decode or holds no matching copy.
    if (distance < 1 || distance > kMaxRedundancyDistance || later.empty() || later.size() > kMaxPacketBytes) return {};
    // The packet's own frames are read with a state of their own, to where the copy begins.
    const auto scan = std::make_unique<State>();
    State& s = *scan;
    s.rc.init(later);
    int pulses[kMaxFrameLength];
    for (s.framesDecoded = 0; s.framesDecoded < kMaxFramesPerPacket; ++s.framesDecoded) {
        FrameParams p;
        if (!s.decodeParameters(p, pulses)) return {};
        const int end = s.frameTermination;
        // kLbrrV1 copies the packet one place back, kLbrrV2 the packet two places back.
        if (end >= kLbrrV1 && ((end - 1) & distance) != 0 && s.bytesLeft > 0)
            return later.last(static_cast<std::size_t>(s.bytesLeft));
        if (end != kMoreFrames || s.bytesLeft <= 0) return {};
    }
    return {};
}

}  // namespace silk
