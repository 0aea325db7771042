#pragma once
// The write-ahead log file format, as far as the carver and the schema reader read it
// (all integers big-endian):
//
// WAL header (32 bytes at offset 0):
//       0   4  magic: 0x377f0682 (checksums over little-endian words) or 0x377f0683
//              (big-endian words)
//       4   4  format version (3007000)
//       8   4  database page size
//      12   4  checkpoint sequence number
//      16   4  salt-1, 20  4  salt-2: copied into every frame of this generation
//      24   4  checksum-1, 28  4  checksum-2: over the first 24 bytes of this header
//
// Frames follow, each a 24-byte frame header and one page image:
//       0   4  page number
//       4   4  for a commit frame, the database size in pages after the commit; else 0
//       8   4  salt-1, 12  4  salt-2: those of the header when the frame belongs to the
//              current generation (a checkpoint starts a new one and overwrites from the
//              start, so frames of earlier generations remain after the newest ones; each
//              new generation adds one to salt-1, and the checkpoint sequence number counts
//              them, so an earlier generation's salt-1 is smaller by at most that number)
//      16   4  checksum-1, 20  4  checksum-2: cumulative, over the previous checksum, the
//              first 8 bytes of this frame header and the page image
//
// Checksum: s1 = s2 = 0 (or the previous values); for every pair of 32-bit words x0, x1:
// s1 += x0 + s2; s2 += x1 + s1 (wrapping).
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "records/ByteOrder.h"

namespace undark::detail {

inline constexpr std::size_t kWalHeaderSize = 32;
inline constexpr std::size_t kWalMagicOffset = 0;
inline constexpr std::size_t kWalVersionOffset = 4;
inline constexpr std::size_t kWalPageSizeOffset = 8;
inline constexpr std::size_t kWalCheckpointOffset = 12;
inline constexpr std::size_t kWalSalt1Offset = 16;
inline constexpr std::size_t kWalSalt2Offset = 20;
inline constexpr std::size_t kWalChecksum1Offset = 24;
inline constexpr std::size_t kWalChecksum2Offset = 28;
inline constexpr std::size_t kWalHeaderChecksummed = 24;
inline constexpr std::uint32_t kWalMagicLittle = 0x377f0682, kWalMagicBig = 0x377f0683;

inline constexpr std::size_t kFrameHeaderSize = 24;
inline constexpr std::size_t kFramePageOffset = 0;
inline constexpr std::size_t kFrameCommitOffset = 4;
inline constexpr std::size_t kFrameSalt1Offset = 8;
inline constexpr std::size_t kFrameSalt2Offset = 12;
inline constexpr std::size_t kFrameChecksum1Offset = 16;
inline constexpr std::size_t kFrameChecksum2Offset = 20;
inline constexpr std::size_t kFrameHeaderChecksummed = 8;

// Continues the checksum (s1, s2) over `bytes` (a multiple of 8 bytes), its words read in
// big-endian order when `bigWords`, little-endian otherwise.
inline void walChecksum(std::span<const std::uint8_t> bytes, bool bigWords, std::uint32_t& s1, std::uint32_t& s2) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + (bytes.size() & ~std::size_t{7});
    std::uint32_t a = s1, b = s2;
    if (bigWords) {
        for (; p < end; p += 8) {
            a += byteorder::readBE32(p) + b;
            b += byteorder::readBE32(p + 4) + a;
        }
    } else {
        const auto le32 = [](const std::uint8_t* q) {
            return std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) | (std::uint32_t{q[2]} << 16) |
                   (std::uint32_t{q[3]} << 24);
        };
        for (; p < end; p += 8) {
            a += le32(p) + b;
            b += le32(p + 4) + a;
        }
    }
    s1 = a;
    s2 = b;
}

}  // namespace undark::detail
