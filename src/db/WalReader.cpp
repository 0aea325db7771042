#include "db/WalReader.h"

#include <algorithm>
#include <cstring>

#include "undark/wal_checksum.h"
#include "undark/wal_format.h"

namespace {

using namespace wal;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

struct Checksum {
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    bool operator==(const Checksum&) const = default;
};

std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

std::string frameText(uint64_t frame) { return "frame " + std::to_string(frame); }

// "read up to the commit at frame N" or "nothing of it is read".
std::string keptText(const WalSummary& s) {
    if (s.committedFrames == 0) return "no committed frame comes before it, so nothing of the WAL is read";
    return "the WAL is read up to its last good commit (" + frameText(s.committedFrames) + ")";
}

bool validPageSize(uint32_t size) {
    return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

}  // namespace

WalSummary readWalSummary(std::span<const uint8_t> wal, bool keepFramePages) {
    WalSummary s;
    const uint64_t size = wal.size();
    if (size == 0) return s;  // an empty WAL: everything was checkpointed
    const uint8_t* header = wal.data();
    if (size < kHeaderSize) {
        s.warnings.push_back("The WAL is " + std::to_string(size) +
                             " bytes long, shorter than its 32-byte header; it is not read.");
        return s;
    }
    const uint32_t magic = bigEndian32(header + kHeaderMagic);
    if (magic != kMagicLittleEndian && magic != kMagicBigEndian) {
        s.warnings.push_back("The WAL does not start with the write-ahead log magic (found " + hex32(magic) +
                             "); it is not read.");
        return s;
    }
    const uint32_t version = bigEndian32(header + kHeaderVersion);
    if (version != kVersion) {
        s.warnings.push_back("The WAL has format version " + std::to_string(version) + ", not " +
                             std::to_string(kVersion) + "; it is not read.");
        return s;
    }
    const uint32_t pageSize = bigEndian32(header + kHeaderPageSize);
    if (!validPageSize(pageSize)) {
        s.warnings.push_back("The WAL names page size " + std::to_string(pageSize) +
                             ", which SQLite never uses; it is not read.");
        return s;
    }
    const bool bigEndianWords = magic == kMagicBigEndian;
    Checksum sum;
    undark::detail::walChecksum({header, kHeaderChecksummed}, bigEndianWords, sum.s0, sum.s1);
    if (sum != Checksum{bigEndian32(header + kHeaderChecksum1), bigEndian32(header + kHeaderChecksum2)}) {
        s.warnings.push_back("The WAL header does not match its checksum; it is not read.");
        return s;
    }
    s.headerValid = true;
    s.pageSize = pageSize;
    s.bigEndianChecksums = bigEndianWords;
    std::memcpy(s.salts, header + kHeaderSalt1, kSaltBytes);

    const uint32_t salt1 = bigEndian32(header + kHeaderSalt1);
    const uint32_t checkpoints = bigEndian32(header + kHeaderCheckpointSequence);
    const uint64_t frameSize = kFrameHeaderSize + pageSize;
    // Frame headers and page images summed a frame at a time (see undark/wal_checksum.h).
    const undark::detail::FrameChecksum frameSum(pageSize, bigEndianWords);
    const uint64_t wholeFrames = (size - kHeaderSize) / frameSize;
    uint64_t soundFrames = 0;  // frames that passed every check
    std::string damage;        // why the scan stopped early, when it is damage

    // Checks frame `frame` at `f`; false ends the scan (with `damage` set when it is).
    auto acceptFrame = [&](uint64_t frame, const uint8_t* f) {
        if (std::memcmp(f + kFrameSalt1, header + kHeaderSalt1, kSaltBytes) != 0) {
            // Frames of an earlier generation of the log follow the current ones as a
            // matter of course: salt-1 grows by one at every restart, which the checkpoint
            // sequence counts. Any other salt is damage.
            const uint32_t frameSalt1 = bigEndian32(f + kFrameSalt1);
            const uint32_t generationsBack = salt1 - frameSalt1;  // modulo 2^32
            if (generationsBack == 0 || generationsBack > checkpoints)
                damage = "WAL " + frameText(frame) + " carries a salt of no generation of this log; " +
                         keptText(s) + ".";
            return false;
        }
        Checksum next = sum;
        frameSum.add(f, f + kFrameHeaderSize, next.s0, next.s1);
        if (next != Checksum{bigEndian32(f + kFrameChecksum1), bigEndian32(f + kFrameChecksum2)}) {
            damage = "WAL " + frameText(frame) + " does not match its checksum; " + keptText(s) + ".";
            return false;
        }
        if (bigEndian32(f + kFramePageNumber) == 0) {
            damage = "WAL " + frameText(frame) + " names page 0; " + keptText(s) + ".";
            return false;
        }
        sum = next;
        soundFrames = frame;
        if (keepFramePages) s.framePages.push_back(bigEndian32(f + kFramePageNumber));
        const uint32_t databasePages = bigEndian32(f + kFrameDatabasePages);
        if (databasePages != 0) {
            s.committedFrames = frame;
            s.databasePages = databasePages;
            s.commitChecksum[0] = sum.s0;
            s.commitChecksum[1] = sum.s1;
        }
        return true;
    };

    bool ended = false;
    for (uint64_t frame = 1; frame <= wholeFrames && !ended; ++frame)
        ended = !acceptFrame(frame, header + kHeaderSize + (frame - 1) * frameSize);
    // A frame cut short by the end of the file is damage when it belongs to this log.
    if (!ended) {
        const uint64_t tailOffset = kHeaderSize + wholeFrames * frameSize;
        if (size - tailOffset >= kFrameHeaderSize &&
            std::memcmp(header + tailOffset + kFrameSalt1, header + kHeaderSalt1, kSaltBytes) == 0)
            damage = "The WAL ends inside " + frameText(wholeFrames + 1) + "; " + keptText(s) + ".";
    }
    if (!damage.empty()) s.warnings.push_back(damage);
    s.framesAfterCommit = soundFrames - s.committedFrames;
    s.framePages.resize(static_cast<std::size_t>(std::min<uint64_t>(s.framePages.size(), s.committedFrames)));
    s.committedBytes = s.committedFrames == 0 ? 0 : kHeaderSize + s.committedFrames * frameSize;
    return s;
}
