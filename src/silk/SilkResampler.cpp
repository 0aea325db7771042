/*
 * init picks one of four paths from the two rates and resets every filter state; process then
 * sends each call to a plain copy, to doubleRate alone, to upsample or to downsample. Both
 * resamplers cut the input into batches of batch_ samples. They filter each batch into a local
 * buffer that begins with the saved tail of the previous batch, then walk a Q16 position through
 * it in steps of stepQ16_, producing one output per step. The tail, the all-pass states and the AR
 * states carry over between calls, so one stream must go through one Resampler, with init called
 * before the first process.
 */
#include "silk/SilkResampler.h"

#include <algorithm>
#include <cstring>

#include "silk/SilkFixed.h"

namespace silk {
using namespace fx;

namespace {
// Coefficients of the even and odd all-pass branches in doubleRate: [0] is applied with smulwb to
// the difference, [1] with smlawb added onto the difference itself.
constexpr std::int16_t kUp2Even[2] = {4280, -31809};
constexpr std::int16_t kUp2Odd[2] = {16295, -11521};
// Taps [0..2] run the branch outputs through the states allPass_[4] and allPass_[5]; [3] scales
// the result before the final shift by 9.
constexpr std::int16_t kUp2Notch[4] = {7864, -3604, 13107, 28508};
// Number of rows in kFracFir; row kPhases - 1 - phase, the mirror of the chosen row, supplies the
// other three taps.
constexpr int kPhases = 144;
// Interpolation taps for fractions 1/288, 3/288, ..., 287/288 of a doubled-rate sample.
constexpr std::int16_t kFracFir[kPhases][3] = {
    {-647, 1884, 30078},
    {-625, 1736, 30044},
    {-603, 1591, 30005},
    {-581, 1448, 29963},
    {-559, 1308, 29917},
    {-537, 1169, 29867},
    {-515, 1032, 29813},
    {-494, 898, 29755},
    {-473, 766, 29693},
    {-452, 636, 29627},
    {-431, 508, 29558},
    {-410, 383, 29484},
    {-390, 260, 29407},
    {-369, 139, 29327},
    {-349, 20, 29242},
    {-330, -97, 29154},
    {-310, -211, 29062},
    {-291, -324, 28967},
    {-271, -434, 28868},
    {-253, -542, 28765},
    {-234, -647, 28659},
    {-215, -751, 28550},
    {-197, -852, 28436},
    {-179, -951, 28320},
    {-162, -1048, 28200},
    {-144, -1143, 28077},
    {-127, -1235, 27950},
    {-110, -1326, 27820},
    {-94, -1414, 27687},
    {-77, -1500, 27550},
    {-61, -1584, 27410},
    {-45, -1665, 27268},
    {-30, -1745, 27122},
    {-15, -1822, 26972},
    {0, -1897, 26820},
    {15, -1970, 26665},
    {29, -2041, 26507},
    {44, -2110, 26346},
    {57, -2177, 26182},
    {71, -2242, 26015},
    {84, -2305, 25845},
    {97, -2365, 25673},
    {110, -2424, 25498},
    {122, -2480, 25320},
    {134, -2534, 25140},
    {146, -2587, 24956},
    {157, -2637, 24771},
    {168, -2685, 24583},
    {179, -2732, 24392},
    {190, -2776, 24199},
    {200, -2819, 24003},
    {210, -2859, 23805},
    {220, -2898, 23605},
    {229, -2934, 23403},
    {238, -2969, 23198},
    {247, -3002, 22992},
    {255, -3033, 22783},
    {263, -3062, 22572},
    {271, -3089, 22359},
    {279, -3114, 22144},
    {286, -3138, 21927},
    {293, -3160, 21709},
    {300, -3180, 21488},
    {306, -3198, 21266},
    {312, -3215, 21042},
    {318, -3229, 20816},
    {323, -3242, 20589},
    {328, -3254, 20360},
    {333, -3263, 20130},
    {338, -3272, 19898},
    {342, -3278, 19665},
    {346, -3283, 19430},
    {350, -3286, 19194},
    {353, -3288, 18957},
    {356, -3288, 18718},
    {359, -3286, 18478},
    {362, -3283, 18238},
    {364, -3279, 17996},
    {366, -3273, 17753},
    {368, -3266, 17509},
    {369, -3257, 17264},
    {371, -3247, 17018},
    {372, -3235, 16772},
    {372, -3222, 16525},
    {373, -3208, 16277},
    {373, -3192, 16028},
    {373, -3175, 15779},
    {373, -3157, 15529},
    {372, -3138, 15279},
    {371, -3117, 15028},
    {370, -3095, 14777},
    {369, -3072, 14526},
    {368, -3048, 14274},
    {366, -3022, 14022},
    {364, -2996, 13770},
    {362, -2968, 13517},
    {359, -2940, 13265},
    {357, -2910, 13012},
    {354, -2880, 12760},
    {351, -2848, 12508},
    {348, -2815, 12255},
    {344, -2782, 12003},
    {341, -2747, 11751},
    {337, -2712, 11500},
    {333, -2676, 11248},
    {328, -2639, 10997},
    {324, -2601, 10747},
    {320, -2562, 10497},
    {315, -2523, 10247},
    {310, -2482, 9998},
    {305, -2442, 9750},
    {300, -2400, 9502},
    {294, -2358, 9255},
    {289, -2315, 9009},
    {283, -2271, 8763},
    {277, -2227, 8519},
    {271, -2182, 8275},
    {265, -2137, 8032},
    {259, -2091, 7791},
    {252, -2045, 7550},
    {246, -1998, 7311},
    {239, -1951, 7072},
    {232, -1904, 6835},
    {226, -1856, 6599},
    {219, -1807, 6364},
    {212, -1758, 6131},
    {204, -1709, 5899},
    {197, -1660, 5668},
    {190, -1611, 5439},
    {183, -1561, 5212},
    {175, -1511, 4986},
    {168, -1460, 4761},
    {160, -1410, 4538},
    {152, -1359, 4317},
    {145, -1309, 4098},
    {137, -1258, 3880},
    {129, -1207, 3664},
    {121, -1156, 3450},
    {113, -1105, 3238},
    {105, -1054, 3028},
    {97, -1003, 2820},
    {89, -952, 2614},
    {81, -901, 2409},
    {73, -851, 2207},
};
// Downsampling filters: the two AR coefficients (Q14) of the low-pass, then 6 FIR taps per
// phase (the 12-tap filter is symmetric: the second half runs the mirrored phase backwards).
constexpr std::int16_t kDown3To4[2 + 3 * 6] = {-18249, -12532, -97, 284, -495, 309, 10268, 20317, -94, 156, -48,
                                               -720, 5984, 18278, -45, -4, 237, -847, 2540, 14662};
constexpr std::int16_t kDown2To3[2 + 2 * 6] = {-11891, -12486, 20, 211, -657, 688, 8423, 15911,
                                               -44, 197, -152, -653, 3855, 13015};
constexpr std::int16_t kDown1To2[2 + 6] = {2415, -13101, 158, -295, -400, 1265, 4832, 7968};
constexpr std::int16_t kDown1To3[2 + 6] = {16643, -14000, -331, 19, 581, 1421, 2290, 2845};
}  // namespace

// Must run before process, and since it zeroes every state, calling it again restarts a stream
// from silence.
void Resampler::init(int inRateHz, int outRateHz) {
    std::memset(allPass_, 0, sizeof allPass_);
    std::memset(history_, 0, sizeof history_);
    std::memset(arState_, 0, sizeof arState_);
    std::memset(downHistory_, 0, sizeof downHistory_);
    // One batch is 10 ms of input, e.g. 160 samples at 16 kHz; the local buffers in upsample and
    // downsample are sized by kMaxBatch, so input rates above 48 kHz do not fit them.
    batch_ = inRateHz / 100;
    if (outRateHz == inRateHz) {
        mode_ = Mode::kCopy;
    } else if (outRateHz == 2 * inRateHz) {
        mode_ = Mode::kDouble;
    } else if (outRateHz > inRateHz) {
        mode_ = Mode::kUpsample;
        // Step per output sample through the doubled signal, 2 * in / out in Q16: 8000 -> 12000
        // gives (8000 << 15) / 12000 = 21845, shifted to 87380; the loop after it then raises the
        // step by one until smulww of it and outRateHz reaches inRateHz << 1, so truncation in the
        // division does not leave the step short.
        stepQ16_ = ((inRateHz << 15) / outRateHz) << 2;
        while (smulww(stepQ16_, outRateHz) < (inRateHz << 1)) ++stepQ16_;
    } else {
        mode_ = Mode::kDownsample;
        // Ratios are tested by cross-multiplying, exact for integer rates: 16000 -> 12000 gives
        // 48000 == 48000 and takes the 3:4 filter with 3 phases.
        if (outRateHz * 4 == inRateHz * 3) {
            downCoefs_ = kDown3To4;
            downPhases_ = 3;
        } else if (outRateHz * 3 == inRateHz * 2) {
            downCoefs_ = kDown2To3;
            downPhases_ = 2;
        } else if (outRateHz * 2 == inRateHz) {
            downCoefs_ = kDown1To2;
            downPhases_ = 1;
        } else {
            // 1:3, and the nearest filter for any other ratio (not met between SILK's rates)
            downCoefs_ = kDown1To3;
            downPhases_ = 1;
        }
        // Step per output sample through the input, in / out in Q16: 16000 -> 12000 gives (16000
        // << 14) / 12000 = 21845, shifted to 87380, and the loop after it raises the step until
        // smulww of it and outRateHz reaches inRateHz.
        stepQ16_ = ((inRateHz << 14) / outRateHz) << 2;
        while (smulww(stepQ16_, outRateHz) < inRateHz) ++stepQ16_;
    }
}

// Each input sample yields two outputs: both branches take the input in Q10, the even one filters
// with allPass_[0..1] and the odd one with allPass_[2..3], and each then passes through the notch
// stages that use allPass_[4] and allPass_[5].
void Resampler::doubleRate(std::int16_t* out, const std::int16_t* in, int n) {
    i32* s = allPass_;
    for (int k = 0; k < n; ++k) {
        const i32 in32 = static_cast<i32>(in[k]) << 10;
        // even output sample
        i32 y = sub(in32, s[0]);
        i32 x = smulwb(y, kUp2Even[0]);
        i32 o1 = add(s[0], x);
        // o1 must be taken from the old s[0] first, because the new state is built from the input,
        // not from the output.
        s[0] = add(in32, x);
        y = sub(o1, s[1]);
        x = smlawb(y, y, kUp2Even[1]);
        i32 o2 = add(s[1], x);
        s[1] = add(o1, x);
        o2 = smlawb(o2, s[5], kUp2Notch[2]);
        o2 = smlawb(o2, s[4], kUp2Notch[1]);
        o1 = smlawb(o2, s[4], kUp2Notch[0]);
        s[5] = sub(o2, s[5]);
        // The 256 added before the shift by 9 rounds to nearest, and sat16 clamps to the int16
        // range.
        out[2 * k] = static_cast<std::int16_t>(sat16(smlawb(256, o1, kUp2Notch[3]) >> 9));
        // odd output sample
        y = sub(in32, s[2]);
        x = smulwb(y, kUp2Odd[0]);
        o1 = add(s[2], x);
        s[2] = add(in32, x);
        y = sub(o1, s[3]);
        x = smlawb(y, y, kUp2Odd[1]);
        o2 = add(s[3], x);
        s[3] = add(o1, x);
        o2 = smlawb(o2, s[4], kUp2Notch[2]);
        o2 = smlawb(o2, s[5], kUp2Notch[1]);
        o1 = smlawb(o2, s[5], kUp2Notch[0]);
        s[4] = sub(o2, s[4]);
        out[2 * k + 1] = static_cast<std::int16_t>(sat16(smlawb(256, o1, kUp2Notch[3]) >> 9));
    }
}

void Resampler::process(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
    switch (mode_) {
        case Mode::kCopy:
            // Copies only as many samples as both spans hold.
            std::copy_n(in.begin(), std::min(in.size(), out.size()), out.begin());
            return;
        case Mode::kDouble:
            // n is capped so 2 * n outputs fit in out; an odd out size leaves its last sample
            // unwritten.
            doubleRate(out.data(), in.data(), static_cast<int>(std::min(in.size(), out.size() / 2)));
            return;
        case Mode::kUpsample:
            upsample(in, out);
            return;
        case Mode::kDownsample:
            downsample(in, out);
            return;
    }
}

void Resampler::upsample(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
    // kFirOrder saved doubled samples, followed by up to 2 * kMaxBatch new ones.
    std::int16_t buf[2 * kMaxBatch + kFirOrder];
    std::memcpy(buf, history_, sizeof history_);
    std::size_t pos = 0, written = 0;
    int n = 0;
    while (pos < in.size()) {
        n = static_cast<int>(std::min<std::size_t>(in.size() - pos, static_cast<std::size_t>(batch_)));
        // The batch is doubled in behind the saved tail, so the first outputs of a batch reach
        // back into the previous one.
        doubleRate(&buf[kFirOrder], in.data() + pos, n);
        // Positions are Q16 over the 2 * n doubled samples, hence n << 17: an 80-sample batch at
        // 8000 -> 12000 gives end 10485760, and a step of 87382 gives exactly 120 outputs, since
        // 120 * 87382 passes end.
        const i32 end = n << 17;
        for (i32 idx = 0; idx < end; idx += stepQ16_) {
            const int phase = smulwb(idx & 0xFFFF, kPhases);
            // idx >> 16 is the doubled-sample index; reading b[0..5] reaches at most 2 * n +
            // kFirOrder - 1, still inside buf.
            const std::int16_t* b = &buf[idx >> 16];
            i32 acc = smulbb(b[0], kFracFir[phase][0]);
            acc = smlabb(acc, b[1], kFracFir[phase][1]);
            acc = smlabb(acc, b[2], kFracFir[phase][2]);
            // The last three taps come from the mirrored row in reverse, which makes the six-tap
            // kernel symmetric about the interpolation point.
            acc = smlabb(acc, b[3], kFracFir[kPhases - 1 - phase][2]);
            acc = smlabb(acc, b[4], kFracFir[kPhases - 1 - phase][1]);
            acc = smlabb(acc, b[5], kFracFir[kPhases - 1 - phase][0]);
            // Rounding off 15 bits undoes the Q15 taps; outputs beyond out.size() are computed but
            // dropped.
            if (written < out.size()) out[written++] = static_cast<std::int16_t>(sat16(rshiftRound(acc, 15)));
        }
        pos += static_cast<std::size_t>(n);
        // The last kFirOrder doubled samples become the next batch's history.
        std::memmove(buf, &buf[2 * n], kFirOrder * sizeof(std::int16_t));
    }
    std::memcpy(history_, buf, sizeof history_);
}

void Resampler::downsample(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
    // kDownFirOrder saved AR outputs, followed by up to kMaxBatch new ones.
    i32 buf[kMaxBatch + kDownFirOrder];
    std::memcpy(buf, downHistory_, sizeof downHistory_);
    const std::int16_t* fir = downCoefs_ + 2;
    std::size_t pos = 0, written = 0;
    int n = 0;
    while (pos < in.size()) {
        n = static_cast<int>(std::min<std::size_t>(in.size() - pos, static_cast<std::size_t>(batch_)));
        // second-order AR low-pass, output in Q8
        for (int k = 0; k < n; ++k) {
            i32 y = add(arState_[0], static_cast<i32>(in[pos + k]) << 8);
            buf[kDownFirOrder + k] = y;
            y = shl(y, 2);
            // arState_[0] must be updated from the old arState_[1] before arState_[1] is
            // overwritten.
            arState_[0] = smlawb(arState_[1], y, downCoefs_[0]);
            arState_[1] = smulwb(y, downCoefs_[1]);
        }
        // Positions are Q16 over the n input samples: a 160-sample batch at 16000 -> 12000 gives
        // end 10485760, and a step of 87382 gives 120 outputs.
        const i32 end = n << 16;
        for (i32 idx = 0; idx < end; idx += stepQ16_) {
            const i32* b = &buf[idx >> 16];
            i32 acc;
            if (downPhases_ == 1) {
                // With one phase the 12 taps are symmetric, so mirrored samples are summed first
                // and each of the six coefficients is multiplied once.
                acc = smulwb(add(b[0], b[11]), fir[0]);
                for (int j = 1; j < 6; ++j) acc = smlawb(acc, add(b[j], b[11 - j]), fir[j]);
            } else {
                // The position's fraction picks a phase from 0 to downPhases_ - 1: the first six
                // samples use that phase's taps, and the last six use the mirrored phase's taps in
                // reverse.
                const int phase = smulwb(idx & 0xFFFF, downPhases_);
                const std::int16_t* c = &fir[6 * phase];
                acc = smulwb(b[0], c[0]);
                for (int j = 1; j < 6; ++j) acc = smlawb(acc, b[j], c[j]);
                const std::int16_t* m = &fir[6 * (downPhases_ - 1 - phase)];
                for (int j = 0; j < 6; ++j) acc = smlawb(acc, b[11 - j], m[j]);
            }
            // As in upsample, outputs beyond out.size() are computed but dropped.
            if (written < out.size()) out[written++] = static_cast<std::int16_t>(sat16(rshiftRound(acc, 6)));
        }
        pos += static_cast<std::size_t>(n);
        // The last kDownFirOrder filtered samples become the next batch's history.
        std::memmove(buf, &buf[n], kDownFirOrder * sizeof(i32));
    }
    std::memcpy(downHistory_, buf, sizeof downHistory_);
}

}  // namespace silk
