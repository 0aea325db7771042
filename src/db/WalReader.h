#pragma once
// Checks a SQLite write-ahead log (the "-wal" file of a database) before SQLite sees it,
// and says how much of it is the committed, undamaged log of the database.
//
// File format (all numbers 32-bit big-endian):
//
//   WAL header, 32 bytes at offset 0
//     0  magic          0x377f0682 (checksums of little-endian words) or 0x377f0683 (big)
//     4  version        3007000
//     8  page size      a power of two from 512 to 65536
//    12  checkpoint sequence number
//    16  salt-1, 20 salt-2   copied into every frame of this log generation
//    24  checksum-1, 28 checksum-2   over header bytes 0..23
//   Frames from offset 32, each a 24-byte frame header followed by one page image
//     0  page number (never 0)
//     4  database size in pages after the commit, for a commit frame; 0 otherwise
//     8  salt-1, 12 salt-2   equal to the header's
//    16  checksum-1, 20 checksum-2   cumulative: seeded by the previous frame's (the
//        header's for the first frame), over frame-header bytes 0..7 and the page image
//
// Checksum over 32-bit words x read in the byte order the magic names, two at a time:
//   s0 += x[i] + s1;  s1 += x[i+1] + s0
//
// Only frames up to the last commit frame before the first damaged one (a salt of no
// generation of this log, a bad checksum, page number 0, a frame cut short) belong to the
// database; what follows is left out with a warning. Frames of earlier generations after
// the current ones (salt-1 smaller by at most the checkpoint sequence) are the normal end
// of a log that was restarted, and frames after the last commit a transaction left open:
// both are left out without a warning.
//
// Usage:
//     WalSummary wal = readWalSummary(mapping.bytes());
//     if (wal.committedFrames > 0) { /* show SQLite wal.committedBytes of the file */ }
//     for (const std::string& w : wal.warnings) report(w);
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wal {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kFrameHeaderSize = 24;
inline constexpr uint32_t kMagicLittleEndian = 0x377f0682;
inline constexpr uint32_t kMagicBigEndian = 0x377f0683;
inline constexpr uint32_t kVersion = 3007000;
inline constexpr uint32_t kMinPageSize = 512;
inline constexpr uint32_t kMaxPageSize = 65536;

// WAL header offsets.
inline constexpr std::size_t kHeaderMagic = 0;
inline constexpr std::size_t kHeaderVersion = 4;
inline constexpr std::size_t kHeaderPageSize = 8;
inline constexpr std::size_t kHeaderCheckpointSequence = 12;
inline constexpr std::size_t kHeaderSalt1 = 16;
inline constexpr std::size_t kHeaderChecksum1 = 24;
inline constexpr std::size_t kHeaderChecksum2 = 28;
inline constexpr std::size_t kHeaderChecksummed = 24;  // bytes covered by its checksum

// Frame header offsets.
inline constexpr std::size_t kFramePageNumber = 0;
inline constexpr std::size_t kFrameDatabasePages = 4;
inline constexpr std::size_t kFrameSalt1 = 8;
inline constexpr std::size_t kFrameChecksum1 = 16;
inline constexpr std::size_t kFrameChecksum2 = 20;
inline constexpr std::size_t kFrameChecksummed = 8;  // frame-header bytes in the checksum
inline constexpr std::size_t kSaltBytes = 8;         // salt-1 and salt-2

// Offset 16 of a database file: its page size (1 meaning 65536).
inline constexpr std::size_t kDatabaseHeaderPageSize = 16;
inline constexpr std::size_t kDatabaseHeaderSize = 100;

}  // namespace wal

// What a WAL holds for its database.
struct WalSummary {
    bool headerValid = false;        // magic, version, page size and header checksum good
    uint32_t pageSize = 0;           // from the header (0 when the header is unreadable)
    uint64_t committedFrames = 0;    // frames up to and including the last good commit
    uint64_t committedBytes = 0;     // header + those frames: the part SQLite may read
    uint32_t databasePages = 0;      // database size in pages after that commit
    uint64_t framesAfterCommit = 0;  // sound frames after it (a transaction left open)
    std::vector<std::string> warnings;  // damage found, in words a user can be shown

    // What an index of the committed frames needs (see db/WalIndex.h).
    bool bigEndianChecksums = false;     // the magic's low bit
    uint8_t salts[wal::kSaltBytes] = {};  // header bytes 16..23, as stored
    uint32_t commitChecksum[2] = {};     // the running checksum after the last commit frame
    std::vector<uint32_t> framePages;    // page number of every committed frame, in order
};

// Scans the whole log (the file's bytes, mapped: db/FileMapping.h): header, then every
// frame in order. With `keepFramePages` the page numbers of the committed frames are kept
// in framePages.
WalSummary readWalSummary(std::span<const uint8_t> wal, bool keepFramePages = false);
