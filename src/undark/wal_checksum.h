#pragma once
// The cumulative checksum of write-ahead log frames, a whole frame at a time.
//
// One checksum step over a pair of words (x0, x1) maps the state (s1, s2) to
//   s1' = s1 + s2 + x0,  s2' = s1 + 2 s2 + x0 + x1        (modulo 2^32)
// which is linear: s' = M s + (x0, x0 + x1) with M = [[1, 1], [1, 2]]. Over a page image
// of n pairs the state becomes  M^n s + sum_i M^(n-1-i) (x0_i, x0_i + x1_i),  so the page's
// share is two dot products of its words with weights fixed by the page size, sums that
// run in vector lanes instead of one serial chain. FrameChecksum holds those weights and
// M^n for one page size (processors without 8-lane integer multiplies run the serial
// chain):
//
//     const FrameChecksum sum(pageSize, bigWords);
//     std::uint32_t s1 = headerS1, s2 = headerS2;   // the chain so far
//     for (each frame) {
//         sum.add(frameHeader, pageImage, s1, s2);
//         if (s1 != storedS1 || s2 != storedS2) { /* the chain ends here */ }
//     }
//
// The result is bit for bit that of walChecksum (wal_format.h) over the frame header's
// first 8 bytes and then the page image.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace undark::detail {

class FrameChecksum {
public:
    // `pageSize` is a valid page size (a power of two from 512 to 65536); `bigWords`
    // says the log sums big-endian words (else little-endian). `vectorised` lets the sums
    // use the processor's 8-lane integer multiplies where it has them (the result is the
    // same either way).
    FrameChecksum(std::uint32_t pageSize, bool bigWords, bool vectorised = true);

    // Continues (s1, s2) over the checksummed bytes of the frame header at `frameHeader`
    // and over the page image at `page` (pageSize bytes).
    void add(const std::uint8_t* frameHeader, const std::uint8_t* page, std::uint32_t& s1,
             std::uint32_t& s2) const;

private:
    std::size_t words_ = 0;
    bool bigWords_ = false;
    bool wide_ = false;  // the processor has 8-lane integer multiplies
    std::uint32_t power_[4] = {1, 0, 0, 1};  // M^(pairs of a page), row by row
    std::vector<std::uint32_t> weight1_, weight2_;  // per word of a page image (vector lanes only)
};

}  // namespace undark::detail
