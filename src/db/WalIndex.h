#pragma once
// Builds the WAL index ("shared memory", normally the -shm file) of a checked WAL, so that
// SQLite finds it ready and does not read and checksum the whole log a second time to
// rebuild it. The layout is SQLite's own, fixed since version 3.7.0 because processes of
// different versions share it; integers are in the machine's byte order.
//
//   Region 0 (32 KiB), offsets in bytes
//       0  index header, first copy (48 bytes):
//            0 version 3007000, 4 unused, 8 change counter, 12 is-initialised (1),
//           13 big-endian checksums, 14 page size (65536 stored as 1), 16 last valid
//           frame, 20 database size in pages, 24 running checksum after that frame (2
//           words), 32 the log's salts (as stored in the log), 40 checksum of bytes
//           0..39 (2 words, machine order)
//      48  index header, second copy
//      96  checkpoint information (40 bytes): 0 frames copied back (0), 4 five read
//          marks (0, the last frame, then "unused"), 24 eight lock bytes, 32 frames
//          copy-back attempted, 36 unused
//     136  page number of frames 1..4062, one 32-bit word each
//   16384  hash table: 8192 16-bit slots
//   Region k >= 1: page numbers of frames 4062 + 4096 (k-1) + 1 ... (4096 words), then
//   the hash table. A slot holds a frame's position within its region (from 1); the slot
//   of page P is the first empty one from (P * 383) mod 8192 on.
//
// Usage:
//     WalSummary wal = readWalSummary(source, /*keepFramePages=*/true);
//     std::vector<WalIndexRegion> index = buildWalIndex(wal);  // hand region i to xShmMap
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/WalReader.h"

namespace walindex {
inline constexpr std::size_t kRegionSize = 32768;
inline constexpr uint32_t kVersion = 3007000;
inline constexpr std::size_t kHeaderSize = 48;      // one copy of the index header
inline constexpr std::size_t kHeaderChecksummed = 40;
inline constexpr std::size_t kCheckpointInfo = 2 * kHeaderSize;
inline constexpr std::size_t kIndexHeaderBytes = 136;  // both copies and the checkpoint info
inline constexpr std::size_t kPagesPerRegion = 4096;
inline constexpr std::size_t kPagesInFirstRegion = kPagesPerRegion - kIndexHeaderBytes / 4;  // 4062
inline constexpr std::size_t kHashSlots = 8192;
inline constexpr std::size_t kHashOffset = kPagesPerRegion * 4;
inline constexpr uint32_t kHashMultiplier = 383;
inline constexpr int kReadMarks = 5;
inline constexpr uint32_t kReadMarkUnused = 0xffffffff;

// Index header offsets.
inline constexpr std::size_t kHdrVersion = 0;
inline constexpr std::size_t kHdrIsInit = 12;
inline constexpr std::size_t kHdrBigEndian = 13;
inline constexpr std::size_t kHdrPageSize = 14;
inline constexpr std::size_t kHdrLastFrame = 16;
inline constexpr std::size_t kHdrDatabasePages = 20;
inline constexpr std::size_t kHdrFrameChecksum = 24;
inline constexpr std::size_t kHdrSalts = 32;
inline constexpr std::size_t kHdrChecksum = 40;
// Checkpoint information offsets (from kCheckpointInfo).
inline constexpr std::size_t kInfoReadMarks = 4;
inline constexpr std::size_t kInfoBackfillAttempted = 32;
}  // namespace walindex

using WalIndexRegion = std::array<uint8_t, walindex::kRegionSize>;

// The index of the committed frames of `wal` (read with keepFramePages); empty when it
// has none.
std::vector<WalIndexRegion> buildWalIndex(const WalSummary& wal);
