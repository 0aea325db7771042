/*
 * Turns line spectral frequencies into Q12 prediction coefficients for an all-pole filter and
 * keeps that filter stable. stabilizeNlsf enforces a minimum spacing between frequencies.
 * nlsfToStableLpc interpolates cosines from kLsfCosQ12 and builds two half polynomials from the
 * even and the odd frequencies. It combines them into coefficients, shrinks them to 16 bits by
 * bandwidth expansion, then tests them with isUnstableLpc's step-down recursion and expands
 * further until they pass. If that fails 20 times, the coefficients are zeroed.
 */
#include "silk/SilkLpc.h"

#include <algorithm>

#include "silk/SilkFixed.h"
#include "silk/SilkTables.h"

namespace silk {
using namespace fx;

namespace {
constexpr int kStabilizeLoops = 20;           // attempts before the sorting fall-back
constexpr int kLpcStabilizeIterations = 20;   // bandwidth expansions before giving up
constexpr int kCoefficientLimitIterations = 10;

// Polynomial of one half of the frequencies (cosines in Q20), coefficients in Q20.
void halfPolynomial(i32* out, const i32* cosQ20, int half) {
    out[0] = 1 << 20;
    out[1] = -cosQ20[0];
    for (int k = 1; k < half; ++k) {
        const i64 c = cosQ20[2 * k];
        out[k + 1] = sub(shl(out[k - 1], 1), static_cast<i32>(rshiftRound64(c * out[k], 20)));
        for (int n = k; n > 1; --n)
            out[n] = add(out[n], sub(out[n - 2], static_cast<i32>(rshiftRound64(c * out[n - 1], 20))));
        out[1] = sub(out[1], static_cast<i32>(c));
    }
}

// Multiplies a[i] by chirp^(i+1); the power is carried in Q16 by repeated smulww.
void bandwidthExpand32(i32* a, int order, i32 chirpQ16) {
    const i32 step = chirpQ16;
    for (int i = 0; i < order - 1; ++i) {
        a[i] = smulww(a[i], chirpQ16);
        chirpQ16 = smulww(chirpQ16, step);
    }
    a[order - 1] = smulww(a[order - 1], chirpQ16);
}

void nlsfToLpc(std::int16_t* aQ12, const int* nlsfQ15, int order) {
    i32 cosQ20[kMaxLpcOrder];
    for (int k = 0; k < order; ++k) {
        // The table index is the top bits and frac the low 8. Example: 1000 gives idx 3 and frac
        // 232; the Q12 cosines are interpolated linearly into Q20.
        const int idx = nlsfQ15[k] >> 8;       // table step: 256 in Q15
        const int frac = nlsfQ15[k] - (idx << 8);
        const i32 c = kLsfCosQ12[idx];
        cosQ20[k] = (c << 8) + (kLsfCosQ12[idx + 1] - c) * frac;
    }
    const int half = order / 2;
    i32 p[kMaxLpcOrder / 2 + 1], q[kMaxLpcOrder / 2 + 1];
    // p takes the frequencies at even positions and q those at odd positions.
    halfPolynomial(p, &cosQ20[0], half);
    halfPolynomial(q, &cosQ20[1], half);
    i32 a[kMaxLpcOrder];
    for (int k = 0; k < half; ++k) {
        // The coefficients are filled from both ends at once: index k from the sum of p and q
        // terms, order-k-1 from their difference.
        const i32 pt = add(p[k + 1], p[k]);
        const i32 qt = sub(q[k + 1], q[k]);
        a[k] = -rshiftRound(add(pt, qt), 9);
        a[order - k - 1] = rshiftRound(sub(qt, pt), 9);
    }
    int it = 0;
    for (; it < kCoefficientLimitIterations; ++it) {
        i32 maxAbs = 0;
        int idx = 0;
        for (int k = 0; k < order; ++k) {
            const i32 v = abs32(a[k]);
            if (v > maxAbs) {
                maxAbs = v;
                idx = k;
            }
        }
        // Done once every coefficient fits in int16.
        if (maxAbs <= 32767) break;
        maxAbs = std::min(maxAbs, 98369);
        // The chirp shrinks more for a larger peak and a later position. Example: maxAbs=40000,
        // idx=0 gives 65470−16367×7233/10000 = 53632 (≈0.82), and 40000×0.82 ≈ 32730 fits. The cap
        // at 98369 keeps the product near 1.07e9, inside 32 bits.
        const i32 scQ16 = 65470 - ((65470 >> 2) * (maxAbs - 32767)) / ((maxAbs * (idx + 1)) >> 2);
        bandwidthExpand32(a, order, scQ16);
    }
    if (it == kCoefficientLimitIterations)
        for (int k = 0; k < order; ++k) a[k] = sat16(a[k]);
    for (int k = 0; k < order; ++k) aQ12[k] = static_cast<std::int16_t>(a[k]);
}
}  // namespace

// Each loop finds the single smallest margin, counting the distances from 0 and to 2^15, and
// repairs only that spacing. It returns once no margin is negative.
void stabilizeNlsf(int* nlsf, const int* minDelta, int order) {
    int loops = 0;
    for (; loops < kStabilizeLoops; ++loops) {
        int minDiff = nlsf[0] - minDelta[0];
        int at = 0;
        for (int i = 1; i < order; ++i) {
            const int d = nlsf[i] - (nlsf[i - 1] + minDelta[i]);
            if (d < minDiff) {
                minDiff = d;
                at = i;
            }
        }
        const int last = (1 << 15) - (nlsf[order - 1] + minDelta[order]);
        if (last < minDiff) {
            minDiff = last;
            at = order;
        }
        if (minDiff >= 0) return;
        if (at == 0) {
            nlsf[0] = minDelta[0];
        } else if (at == order) {
            nlsf[order - 1] = (1 << 15) - minDelta[order];
        } else {
            int minCenter = 0;
            for (int k = 0; k < at; ++k) minCenter += minDelta[k];
            minCenter += minDelta[at] >> 1;
            int maxCenter = 1 << 15;
            for (int k = order; k > at; --k) maxCenter -= minDelta[k];
            maxCenter -= minDelta[at] - (minDelta[at] >> 1);
            // The pair is centred on its rounded mean, clamped so that all minimum distances below
            // and above still fit, then placed minDelta[at] apart.
            const int center = limit(rshiftRound(nlsf[at - 1] + nlsf[at], 1), minCenter, maxCenter);
            nlsf[at - 1] = center - (minDelta[at] >> 1);
            nlsf[at] = nlsf[at - 1] + minDelta[at];
        }
    }
    // After 20 loops, a fall-back sorts the frequencies, pushes them up from the bottom, then
    // pulls them down from the top.
    std::sort(nlsf, nlsf + order);
    nlsf[0] = std::max(nlsf[0], minDelta[0]);
    for (int i = 1; i < order; ++i) nlsf[i] = std::max(nlsf[i], nlsf[i - 1] + minDelta[i]);
    nlsf[order - 1] = std::min(nlsf[order - 1], (1 << 15) - minDelta[order]);
    for (int i = order - 2; i >= 0; --i) nlsf[i] = std::min(nlsf[i], nlsf[i + 1] - minDelta[i + 1]);
}

void bandwidthExpand(std::int16_t* a, int order, i32 chirpQ16) {
    const i32 chirpMinusOne = chirpQ16 - 65536;
    for (int i = 0; i < order - 1; ++i) {
        a[i] = static_cast<std::int16_t>(rshiftRound(chirpQ16 * a[i], 16));
        // This computes chirp × original chirp in Q16 with rounding, as chirp plus chirp ×
        // (original − 1).
        chirpQ16 += rshiftRound(mul(chirpQ16, chirpMinusOne), 16);
    }
    a[order - 1] = static_cast<std::int16_t>(rshiftRound(chirpQ16 * a[order - 1], 16));
}

bool isUnstableLpc(const std::int16_t* aQ12, int order) {
    i32 ignored;
    return isUnstableLpc(aQ12, order, ignored);
}

bool isUnstableLpc(const std::int16_t* aQ12, int order, i32& invGainQ30) {
    // Step-down recursion in Q16 (the reference arithmetic): every reflection coefficient
    // must stay below 0.99975. The inverse gain is the product of (1 - rc^2).
    constexpr int kQ = 16;
    constexpr i32 kLimitQ16 = 65520;
    i32 buf[2][kMaxLpcOrder];
    // Starting in buf[order & 1] makes the first step (k = order−1) write into the other buffer,
    // and each later step alternates.
    i32* cur = buf[order & 1];
    for (int k = 0; k < order; ++k) cur[k] = static_cast<i32>(aQ12[k]) << (kQ - 12);
    invGainQ30 = 1 << 30;
    for (int k = order - 1; k > 0; --k) {
        // The top coefficient of each step is a reflection coefficient; above 65520 in Q16
        // (≈0.99976) the filter counts as unstable.
        if (cur[k] > kLimitQ16 || cur[k] < -kLimitQ16) return true;
        const i32 rcQ31 = -shl(cur[k], 31 - kQ);
        const i32 mult1Q30 = (INT32_MAX >> 1) - smmul(rcQ31, rcQ31);
        // The reciprocal of 1−rc² goes from Q30 to Q16 (46−30). The headroom shift below keeps its
        // precision through smmul.
        i32 mult2Q16 = inverse32VarQ(mult1Q30, 46);
        // A Q30 × Q30 smmul gives Q28, and the shift by 2 restores Q30.
        invGainQ30 = shl(smmul(invGainQ30, mult1Q30), 2);
        const i32* old = cur;
        cur = buf[k & 1];
        const int headroom = clz32(mult2Q16) - 1;
        mult2Q16 = shl(mult2Q16, headroom);
        for (int n = 0; n < k; ++n) {
            const i32 t = sub(old[n], shl(smmul(old[k - n - 1], rcQ31), 1));
            // Each lower-order coefficient is (a[n] − rc·a[k−n−1]) / (1 − rc²).
            cur[n] = shl(smmul(t, mult2Q16), 16 - headroom);
        }
    }
    // The coefficient left after the last step is the final reflection coefficient.
    if (cur[0] > kLimitQ16 || cur[0] < -kLimitQ16) return true;
    const i32 rcQ31 = -shl(cur[0], 31 - kQ);
    const i32 mult1Q30 = (INT32_MAX >> 1) - smmul(rcQ31, rcQ31);
    invGainQ30 = shl(smmul(invGainQ30, mult1Q30), 2);
    return false;
}

void nlsfToStableLpc(std::int16_t* aQ12, const int* nlsfQ15, int order) {
    nlsfToLpc(aQ12, nlsfQ15, order);
    int i = 0;
    for (; i < kLpcStabilizeIterations; ++i) {
        if (!isUnstableLpc(aQ12, order)) break;
        // The chirp falls with each try: i=1 gives 65525, i=2 gives 65512, i=19 gives 64985.
        bandwidthExpand(aQ12, order, 65536 - (10 + i) * i);
    }
    // All-zero coefficients predict nothing, which gives a trivially stable filter.
    if (i == kLpcStabilizeIterations)
        for (int k = 0; k < order; ++k) aQ12[k] = 0;
}

}  // namespace silk
