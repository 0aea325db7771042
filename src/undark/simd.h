#pragma once
// The scan's SSE2 paths (with portable fallbacks): texts checked 16 bytes at a time,
// free-block marks found 16 positions at a time, and header blocks of 16 one-byte serial
// types parsed at once. Included by scan.cpp only, so that these inline into the scan.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "undark/scan.h"

namespace undark::detail {

// Exact zero-byte mask: the high bit of each byte lane is set where that byte is zero.
inline std::uint64_t zeroLanes(std::uint64_t x) {
    constexpr std::uint64_t k7f = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t y = (x & k7f) + k7f;
    return ~(y | x | k7f);
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether `len` bytes can be a text as an application stores it: no zero byte and no
// control character other than tab, line feed, vertical tab, form feed and carriage
// return. A record header or free-block header written over a text almost always leaves
// such bytes (headers are runs of small serial types, nulls are zero). Bytes that are not
// UTF-8 are let through: applications do store them, and the row is theirs. `limit` is
// the end of the readable bytes (reads stay before it).
inline bool cleanText(const std::uint8_t* p, std::size_t len, const std::uint8_t* limit) {
#if defined(__SSE2__)
    // Lanes below 0x20 that are not 9..13.
    const auto bad = [](__m128i x) {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
        const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(9));
        const __m128i space = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(space, control)));
    };
    if (len >= 16) {
        for (std::size_t i = 0; i + 16 < len; i += 16)
            if (bad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) return false;
        return !bad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + len - 16)));  // the last 16
    }
    if (p + 16 <= limit) return !(bad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & ((1u << len) - 1));
#else
    (void)limit;
#endif
    for (std::size_t i = 0; i < len; ++i)
        if (p[i] < 0x20 && (p[i] < 9 || p[i] > 13)) return false;
    return true;
}

// First p in [from, to) holding a non-zero byte with zeros at p-3 and p-2: what a
// free-block header leaves over the start of a deleted cell. `from` >= 3.
inline std::size_t Scan::nextFreeblockMark(std::size_t from, std::size_t to) const {
    std::size_t p = from;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; p + 16 <= to; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p - 3));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p - 2));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p));
        const __m128i m = _mm_andnot_si128(_mm_cmpeq_epi8(d, zero),
                                           _mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(c, zero)));
        const int mask = _mm_movemask_epi8(m);
        if (mask) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; p + 8 <= to; p += 8) {
        const std::uint64_t m =
            zeroLanes(load64(b_ + p - 3)) & zeroLanes(load64(b_ + p - 2)) & ~zeroLanes(load64(b_ + p)) & kHigh;
        if (m) {
            // Lanes are in memory order on little-endian machines; find the first portably.
            for (std::size_t i = 0; i < 8; ++i)
                if (freeblockMark(p + i)) return p + i;
        }
    }
    for (; p < to; ++p)
        if (freeblockMark(p)) return p;
    return to;
}

// Parses whole blocks of 16 one-byte serial types of the header at h (columns c + k on):
// the general rules and the columns' own rules, lengths, offsets and texts. Stops before a
// block holding a longer varint or running past `room` (the caller goes on one column at
// a time). False when a type is refused.
template <bool Ranges>
inline bool Scan::blocks(const std::uint8_t* h, std::size_t room, int c, std::size_t& k, std::uint64_t& total,
                  std::uint64_t& nonText, std::size_t& nt) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= room; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k));
        if (_mm_movemask_epi8(v)) break;  // a varint of more than one byte
        // serial types 10 and 11 are never used
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(11)))))
            return false;
        const std::size_t first = static_cast<std::size_t>(c) + k;
        const std::size_t word = first / 64, bit = first % 64;
        if constexpr (Ranges) {
            const auto lanes = [&](const std::vector<std::uint8_t>& a) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + first));
            };
            const __m128i small = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, lanes(rangeLo_)), v),
                                                _mm_cmpeq_epi8(_mm_min_epu8(v, lanes(rangeHi_)), v));
            const __m128i oddLanes = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(1));
            const __m128i texts = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(12)), oddLanes),
                                                lanes(rangeText_));
            const __m128i blobs = _mm_and_si128(_mm_andnot_si128(oddLanes, _mm_cmpgt_epi8(v, _mm_set1_epi8(11))),
                                                lanes(rangeBlob_));
            if (_mm_movemask_epi8(_mm_or_si128(small, _mm_or_si128(texts, blobs))) != 0xFFFF) return false;
        }
        const std::vector<std::uint64_t>& checked = Ranges ? exact_ : ruled_;
        std::uint64_t ruled = checked[word] >> bit;
        if (bit > 48) ruled |= checked[word + 1] << (64 - bit);
        for (ruled &= 0xFFFF; ruled; ruled &= ruled - 1) {
            const auto j = static_cast<std::size_t>(__builtin_ctzll(ruled));
            if (oneByte_[(first + j) * 128 + h[k + j]] == kRejected) return false;
        }
        // content lengths: 0 1 2 3 4 6 8 8 0 0 for types 0..9, (t - 12) / 2 from 12 on
        const __m128i ge12 = _mm_cmpgt_epi8(v, _mm_set1_epi8(11));
        const __m128i big = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(v, _mm_set1_epi8(12)), 1), _mm_set1_epi8(0x7F));
        __m128i small = v;
        const __m128i is5 = _mm_cmpeq_epi8(v, _mm_set1_epi8(5));
        small = _mm_or_si128(_mm_andnot_si128(is5, small), _mm_and_si128(is5, _mm_set1_epi8(6)));
        const __m128i is67 = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(6)), _mm_cmpeq_epi8(v, _mm_set1_epi8(7)));
        small = _mm_or_si128(_mm_andnot_si128(is67, small), _mm_and_si128(is67, _mm_set1_epi8(8)));
        small = _mm_andnot_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(7)), small);
        const __m128i len = _mm_or_si128(_mm_and_si128(ge12, big), _mm_andnot_si128(ge12, small));
        const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(1));
        const __m128i text = _mm_and_si128(ge12, odd);
        // offsets: prefix sums of the lengths (16-bit lanes), after the columns before
        __m128i lo = _mm_unpacklo_epi8(len, zero), hi = _mm_unpackhi_epi8(len, zero);
        const __m128i loLen = lo, hiLen = hi;
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
        const __m128i loLast = _mm_unpackhi_epi64(_mm_shufflehi_epi16(lo, 0xFF), _mm_shufflehi_epi16(lo, 0xFF));
        hi = _mm_add_epi16(hi, loLast);
        const __m128i exLo = _mm_sub_epi16(lo, loLen), exHi = _mm_sub_epi16(hi, hiLen);
        const __m128i base = _mm_set1_epi32(static_cast<int>(total));
        auto* offs = reinterpret_cast<__m128i*>(offs_.data() + first);
        _mm_storeu_si128(offs + 0, _mm_add_epi32(base, _mm_unpacklo_epi16(exLo, zero)));
        _mm_storeu_si128(offs + 1, _mm_add_epi32(base, _mm_unpackhi_epi16(exLo, zero)));
        _mm_storeu_si128(offs + 2, _mm_add_epi32(base, _mm_unpacklo_epi16(exHi, zero)));
        _mm_storeu_si128(offs + 3, _mm_add_epi32(base, _mm_unpackhi_epi16(exHi, zero)));
        const __m128i tLo = _mm_unpacklo_epi8(v, zero), tHi = _mm_unpackhi_epi8(v, zero);
        auto* types = reinterpret_cast<__m128i*>(types_.data() + first);
        _mm_storeu_si128(types + 0, _mm_unpacklo_epi16(tLo, zero));
        _mm_storeu_si128(types + 1, _mm_unpackhi_epi16(tLo, zero));
        _mm_storeu_si128(types + 2, _mm_unpacklo_epi16(tHi, zero));
        _mm_storeu_si128(types + 3, _mm_unpackhi_epi16(tHi, zero));
        // sums of all lengths and of the lengths that are not texts
        const __m128i all = _mm_sad_epu8(len, zero), nonTexts = _mm_sad_epu8(_mm_andnot_si128(text, len), zero);
        total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(all) + _mm_extract_epi16(all, 4));
        nonText += static_cast<std::uint64_t>(_mm_cvtsi128_si32(nonTexts) + _mm_extract_epi16(nonTexts, 4));
        // texts with content (types 15, 17, ...)
        auto texts = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(text, _mm_cmpgt_epi8(v, _mm_set1_epi8(13)))));
        for (; texts; texts &= texts - 1)
            texts_[nt++] = static_cast<std::uint16_t>(first + static_cast<std::size_t>(__builtin_ctz(texts)));
    }
#else
    (void)h, (void)room, (void)c, (void)k, (void)total, (void)nonText, (void)nt;
#endif
    return true;
}

// First q in [from, to) whose byte is a signature type right after a zero byte (the null
// a rowid alias stores in the record header) or two bytes after one (the high byte of the
// size in a free-block header written over the cell's start). `from` >= 2.
inline std::size_t Scan::nextSignatureAfterNull(std::size_t from, std::size_t to) const {
    for (auto it = std::lower_bound(afterBlocks_.begin(), afterBlocks_.end(), from); it != afterBlocks_.end() && *it < to;
         ++it)
        if (s_.signature[b_[*it]]) {
            to = *it;  // a nearer zero-prefixed one is looked for below
            break;
        }
    std::size_t q = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; q + 16 <= to; q += 16) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + q - 1));
        const __m128i twoBefore = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + q - 2));
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + q));
        const __m128i zeroBefore = _mm_or_si128(_mm_cmpeq_epi8(before, zero), _mm_cmpeq_epi8(twoBefore, zero));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(at, zero), zeroBefore)));
        for (; mask; mask &= mask - 1) {
            const std::size_t hit = q + static_cast<std::size_t>(__builtin_ctz(mask));
            if (s_.signature[b_[hit]]) return hit;
        }
    }
#endif
    for (; q < to; ++q)
        if ((!b_[q - 1] || !b_[q - 2]) && b_[q] && s_.signature[b_[q]]) return q;
    return to;
}

// The next byte in [from, to) that is a signature type (and, for shapes with the key's
// null before it, has a zero byte one or two before it).
inline std::size_t Scan::nextSignature(std::size_t from, std::size_t to) const {
    if (from >= to) return to;
    if (s_.nullBefore) return nextSignatureAfterNull(from, to);
    if (s_.signatureCount == 1) {
        const void* hit = std::memchr(b_ + from, s_.signatureByte, to - from);
        return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b_) : to;
    }
    for (std::size_t i = from; i < to; ++i)
        if (s_.signature[b_[i]]) return i;
    return to;
}

}  // namespace undark::detail
