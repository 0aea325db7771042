/*
 * Fills zeroed 32 KiB regions with the WAL index of a summary's committed frames. Region 0 gets
 * two identical checksummed headers and the checkpoint information. Then each frame's page number
 * is written in frame order, and its position within the region goes into that region's hash
 * table.
 */
#include "db/WalIndex.h"

#include <cstring>

namespace {

using namespace walindex;

// memcpy tolerates the layout's unaligned offsets and keeps values in machine byte order.
void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }  // machine order
uint32_t get32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
void put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, sizeof v); }
uint16_t get16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The index header, checksummed over its first 40 bytes in machine word order.
void writeHeader(uint8_t* h, const WalSummary& wal) {
    put32(h + kHdrVersion, kVersion);
    h[kHdrIsInit] = 1;
    h[kHdrBigEndian] = wal.bigEndianChecksums ? 1 : 0;
    // Packs the page size into 16 bits: 4096 keeps its bits 8..15 and stays 4096, while 65536 has
    // nothing there and its bit 16 becomes 1.
    put16(h + kHdrPageSize, static_cast<uint16_t>((wal.pageSize & 0xff00) | (wal.pageSize >> 16)));
    put32(h + kHdrLastFrame, static_cast<uint32_t>(wal.committedFrames));
    put32(h + kHdrDatabasePages, wal.databasePages);
    put32(h + kHdrFrameChecksum, wal.commitChecksum[0]);
    put32(h + kHdrFrameChecksum + 4, wal.commitChecksum[1]);
    std::memcpy(h + kHdrSalts, wal.salts, wal::kSaltBytes);
    uint32_t s0 = 0, s1 = 0;
    for (std::size_t i = 0; i < kHeaderChecksummed; i += 8) {
        s0 += get32(h + i) + s1;
        s1 += get32(h + i + 4) + s0;
    }
    put32(h + kHdrChecksum, s0);
    put32(h + kHdrChecksum + 4, s1);
}

}  // namespace

std::vector<WalIndexRegion> buildWalIndex(const WalSummary& wal) {
    std::vector<WalIndexRegion> regions;
    const std::size_t frames = wal.framePages.size();
    // Returns empty when there are no frames, when the page list does not match the committed
    // count (a summary read without keepFramePages), or when frame numbers would not fit 32 bits.
    if (frames == 0 || frames != wal.committedFrames || frames > UINT32_MAX) return regions;
    const std::size_t count = frames <= kPagesInFirstRegion
                                  ? 1
                                  : 1 + (frames - kPagesInFirstRegion + kPagesPerRegion - 1) / kPagesPerRegion;
    regions.resize(count);
    // Zero marks an empty hash slot and leaves the change counter, frames copied back, read mark 0
    // and the lock bytes at 0.
    for (WalIndexRegion& r : regions) r.fill(0);

    uint8_t* first = regions[0].data();
    writeHeader(first, wal);
    std::memcpy(first + kHeaderSize, first, kHeaderSize);
    uint8_t* info = first + kCheckpointInfo;
    // Read mark 0 means "the database file alone"; mark 1 sees every committed frame.
    put32(info + kInfoReadMarks + 4, static_cast<uint32_t>(frames));
    for (int i = 2; i < kReadMarks; ++i) put32(info + kInfoReadMarks + 4 * i, kReadMarkUnused);
    put32(info + kInfoBackfillAttempted, static_cast<uint32_t>(frames));

    for (std::size_t frame = 1; frame <= frames; ++frame) {
        std::size_t region = 0, position = frame;  // position within the region, from 1
        uint8_t* pages = first + kIndexHeaderBytes;
        if (frame > kPagesInFirstRegion) {
            // Example: frame 4063 is region 1 position 1, frame 8158 is region 1 position 4096,
            // and frame 8159 is region 2 position 1.
            region = 1 + (frame - kPagesInFirstRegion - 1) / kPagesPerRegion;
            position = frame - kPagesInFirstRegion - (region - 1) * kPagesPerRegion;
            pages = regions[region].data();
        }
        const uint32_t page = wal.framePages[frame - 1];
        put32(pages + 4 * (position - 1), page);
        uint8_t* hash = regions[region].data() + kHashOffset;
        std::size_t slot = (static_cast<std::size_t>(page) * kHashMultiplier) & (kHashSlots - 1);
        while (get16(hash + 2 * slot) != 0) slot = (slot + 1) & (kHashSlots - 1);  // fewer frames than slots
        put16(hash + 2 * slot, static_cast<uint16_t>(position));
    }
    return regions;
}
