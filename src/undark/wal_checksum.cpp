#include "undark/wal_checksum.h"

#include "undark/wal_format.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUILLMAR_WAL_SUM_AVX2 1
#endif

namespace undark::detail {

namespace {

#if defined(QUILLMAR_WAL_SUM_AVX2)
// 2x2 matrices modulo 2^32, row by row.
using Matrix = std::uint32_t[4];

void multiply(const Matrix x, const Matrix y, Matrix out) {
    const std::uint32_t r[4] = {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
                                x[2] * y[1] + x[3] * y[3]};
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

// The two dot products of the `words` words at p (in the log's byte order) with the
// weights, 8 words at a time (`words` is a multiple of 8: a page holds 128 at least).
__attribute__((target("avx2"))) void dotWide(const std::uint8_t* p, std::size_t words, bool big,
                                             const std::uint32_t* w1, const std::uint32_t* w2, std::uint32_t& d1,
                                             std::uint32_t& d2) {
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5,
                                          4, 11, 10, 9, 8, 15, 14, 13, 12);
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    for (std::size_t j = 0; j < words; j += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * j));
        if (big) x = _mm256_shuffle_epi8(x, swap);
        a = _mm256_add_epi32(a, _mm256_mullo_epi32(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + j))));
        b = _mm256_add_epi32(b, _mm256_mullo_epi32(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w2 + j))));
    }
    alignas(32) std::uint32_t la[8], lb[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(la), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lb), b);
    d1 = d2 = 0;
    for (int i = 0; i < 8; ++i) {
        d1 += la[i];
        d2 += lb[i];
    }
}
#endif

}  // namespace

FrameChecksum::FrameChecksum(std::uint32_t pageSize, bool bigWords, bool vectorised)
    : words_(pageSize / 4), bigWords_(bigWords) {
#if defined(QUILLMAR_WAL_SUM_AVX2)
    wide_ = vectorised && __builtin_cpu_supports("avx2") && words_ % 8 == 0;
#else
    (void)vectorised;
#endif
    if (!wide_) return;  // the serial chain needs no weights
#if defined(QUILLMAR_WAL_SUM_AVX2)
    // Pair i of n is weighted by M^(n-1-i) = [[p, q], [q, r]] (powers of M are symmetric):
    // it adds p x0 + q (x0 + x1) to s1 and q x0 + r (x0 + x1) to s2.
    const std::size_t pairs = words_ / 2;
    weight1_.resize(words_);
    weight2_.resize(words_);
    static constexpr Matrix kStep = {1, 1, 1, 2};
    Matrix power = {1, 0, 0, 1};
    for (std::size_t k = 0; k < pairs; ++k) {
        const std::size_t i = pairs - 1 - k;
        const std::uint32_t p = power[0], q = power[1], r = power[3];
        weight1_[2 * i] = p + q;
        weight1_[2 * i + 1] = q;
        weight2_[2 * i] = q + r;
        weight2_[2 * i + 1] = r;
        multiply(power, kStep, power);
    }
    for (int i = 0; i < 4; ++i) power_[i] = power[i];
#endif
}

void FrameChecksum::add(const std::uint8_t* frameHeader, const std::uint8_t* page, std::uint32_t& s1,
                        std::uint32_t& s2) const {
    std::uint32_t a = s1, b = s2;
    walChecksum({frameHeader, kFrameHeaderChecksummed}, bigWords_, a, b);
#if defined(QUILLMAR_WAL_SUM_AVX2)
    if (wide_) {
        std::uint32_t d1 = 0, d2 = 0;
        dotWide(page, words_, bigWords_, weight1_.data(), weight2_.data(), d1, d2);
        s1 = power_[0] * a + power_[1] * b + d1;
        s2 = power_[2] * a + power_[3] * b + d2;
        return;
    }
#endif
    walChecksum({page, words_ * 4}, bigWords_, a, b);
    s1 = a;
    s2 = b;
}

}  // namespace undark::detail
