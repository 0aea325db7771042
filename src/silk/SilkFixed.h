/*
 * Inline fixed-point helpers: 32-bit add, subtract, multiply and shift that wrap, multiplies
 * keeping the high bits of 16×32 and 32×32 products, rounding shifts, saturation, and approximate
 * division, reciprocal and log-to-linear conversion. Wrapping goes through unsigned types, so
 * overflow is defined as modulo 2^32. The division helpers normalise their operands by leading
 * zeros, take a reciprocal from the top 16 bits, and refine it once with the residual.
 */
#pragma once
// Fixed-point arithmetic of the SILK decoder. Every operation wraps on 32 bits as the
// format's reference arithmetic does, so the decoded samples are exact.
#include <bit>
#include <cstdint>

namespace silk::fx {

using i32 = std::int32_t;
using i64 = std::int64_t;

// Keeps the low 32 bits: 0x80000000 as i64 becomes INT32_MIN.
inline i32 wrap(i64 v) { return static_cast<i32>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }
inline i32 add(i32 a, i32 b) { return wrap(static_cast<i64>(a) + b); }
inline i32 sub(i32 a, i32 b) { return wrap(static_cast<i64>(a) - b); }
inline i32 mul(i32 a, i32 b) { return wrap(static_cast<i64>(a) * b); }
// The shift is done on the unsigned value in 64 bits, so negative inputs shift without undefined
// behaviour; bits above 32 are dropped.
inline i32 shl(i32 a, int s) { return wrap(static_cast<i64>(static_cast<std::uint32_t>(a)) << s); }
// (a * low 16 bits of b as signed) >> 16
inline i32 smulwb(i32 a, i32 b) { return wrap((static_cast<i64>(a) * static_cast<std::int16_t>(b)) >> 16); }
inline i32 smlawb(i32 acc, i32 a, i32 b) { return add(acc, smulwb(a, b)); }
// (a * b) >> 16
inline i32 smulww(i32 a, i32 b) { return wrap((static_cast<i64>(a) * b) >> 16); }
inline i32 smlaww(i32 acc, i32 a, i32 b) { return add(acc, smulww(a, b)); }
// (a * b) >> 32
inline i32 smmul(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 32); }
// Only the low 16 bits of each operand count, read as signed.
inline i32 smulbb(i32 a, i32 b) { return static_cast<i32>(static_cast<std::int16_t>(a)) * static_cast<std::int16_t>(b); }
inline i32 smlabb(i32 acc, i32 a, i32 b) { return add(acc, smulbb(a, b)); }
// s must be at least 1. Example: a=6, s=2 gives ((6>>1)+1)>>1 = 2, so 1.5 rounds up. The s==1
// branch avoids adding 1 to a itself, which overflows at INT32_MAX.
inline i32 rshiftRound(i32 a, int s) { return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1; }
inline i64 rshiftRound64(i64 a, int s) { return ((a >> (s - 1)) + 1) >> 1; }
inline i32 sat16(i32 a) { return a > 32767 ? 32767 : (a < -32768 ? -32768 : a); }
inline i32 limit(i32 a, i32 lo, i32 hi) { return a < lo ? lo : (a > hi ? hi : a); }
inline int clz32(i32 a) { return a == 0 ? 32 : std::countl_zero(static_cast<std::uint32_t>(a)); }
// INT32_MIN wraps to itself.
inline i32 abs32(i32 a) { return a < 0 ? wrap(-static_cast<i64>(a)) : a; }

inline i32 lshiftSat32(i32 a, int s) {
    const i64 v = static_cast<i64>(a) << s;
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<i32>(v));
}

// a / b in Q(qres), about 28 bits of precision.
inline i32 div32VarQ(i32 a, i32 b, int qres) {
    // The minus one leaves the sign bit free: after the shift the magnitude's top bit sits at bit
    // 30.
    const int aHead = clz32(abs32(a)) - 1;
    i32 aNrm = shl(a, aHead);
    const int bHead = clz32(abs32(b)) - 1;
    const i32 bNrm = shl(b, bHead);
    // b must be nonzero. Normalised, its top 16 bits are then at least 2^14, so this divisor is
    // never zero.
    const i32 bInv = (INT32_MAX >> 2) / (bNrm >> 16);
    i32 result = smulwb(aNrm, bInv);
    // Residual of a minus b times the first estimate, used for a second correction.
    aNrm = sub(aNrm, shl(smmul(bNrm, result), 3));
    result = smlawb(result, aNrm, bInv);
    // Undoes both normalisations. A shift of 32 or more would leave nothing, so it returns 0.
    const int lshift = 29 + aHead - bHead - qres;
    if (lshift <= 0) return lshiftSat32(result, -lshift);
    return lshift < 32 ? result >> lshift : 0;
}

// 1 / b in Q(qres).
inline i32 inverse32VarQ(i32 b, int qres) {
    const int bHead = clz32(abs32(b)) - 1;
    const i32 bNrm = shl(b, bHead);
    const i32 bInv = (INT32_MAX >> 2) / (bNrm >> 16);
    i32 result = shl(bInv, 16);
    const i32 errQ32 = shl(sub(1 << 29, smulwb(bNrm, bInv)), 3);
    result = smlaww(result, errQ32, bInv);
    const int lshift = 61 - bHead - qres;
    if (lshift <= 0) return lshiftSat32(result, -lshift);
    return lshift < 32 ? result >> lshift : 0;
}

// 2^(x / 128), piecewise parabolic between powers of two.
inline i32 log2lin(i32 inLogQ7) {
    // Example: 3.5 in Q7 is 448, giving out=8, fracQ7=64, poly=64+((4096×-174)>>16)=53, then
    // 8+(8×53>>7)=11, near 2^3.5≈11.3.
    if (inLogQ7 < 0) return 0;
    if (inLogQ7 >= (31 << 7)) return INT32_MAX;
    i32 out = 1 << (inLogQ7 >> 7);
    const i32 fracQ7 = inLogQ7 & 0x7F;
    const i32 poly = smlawb(fracQ7, fracQ7 * (128 - fracQ7), -174);
    // Below 16 as an integer part, multiplying first keeps precision; above it, shifting out by 7
    // first keeps out × poly within 32 bits.
    if (inLogQ7 < 2048)
        out = add(out, mul(out, poly) >> 7);
    else
        out = add(out, mul(out >> 7, poly));
    return out;
}

}  // namespace silk::fx
