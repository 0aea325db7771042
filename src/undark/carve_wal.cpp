// Carving the page images of a write-ahead log: every frame is scanned, whether it is the
// newest version of its page, a superseded one, a frame of an earlier checkpoint
// generation or one written after the last commit (those hold rows deleted since). The
// frames are also checked as SQLite checks them (salts, cumulative checksums, commit
// frames) to report what is damaged; damage never stops the scan. The format is described
// in wal_format.h.
#include <algorithm>
#include <string>

#include "undark/carver.h"
#include "undark/scan.h"
#include "undark/wal_checksum.h"
#include "undark/wal_format.h"

namespace undark {

using namespace detail;

namespace {

// The database header the frames are read with: the main file's, or, without one, the
// page-1 image in the log (the newest one), or defaults with the log's page size.
DbHeader walDbHeader(std::span<const std::uint8_t> wal, std::span<const std::uint8_t> db, std::uint32_t walPageSize,
                     WalReport& report) {
    DbHeader h;
    if (readDbHeader(db, h)) return h;
    if (!db.empty()) report.warnings.push_back("the database header is damaged; the log is read with its own page size");
    h = DbHeader{};
    if (!validPageSize(walPageSize)) return h;
    const std::size_t frameBytes = kFrameHeaderSize + walPageSize;
    for (std::size_t at = kWalHeaderSize; at + frameBytes <= wal.size(); at += frameBytes)
        if (byteorder::readBE32(wal.data() + at + kFramePageOffset) == 1) {
            DbHeader fromLog;
            if (readDbHeader(wal.subspan(at + kFrameHeaderSize, walPageSize), fromLog)) h = fromLog;
        }
    h.pageSize = walPageSize;
    h.firstTrunk = 0;
    return h;
}

}  // namespace

bool Carver::scanWal(std::span<const std::uint8_t> wal, std::span<const std::uint8_t> db, const ViewSink& sink,
                     const ProgressFn& progress, WalReport* reportOut) const {
    WalReport local;
    WalReport& report = reportOut ? *reportOut : local;
    report = WalReport{};
    if (!ok()) return true;
    if (wal.size() < kWalHeaderSize) {
        if (!wal.empty()) report.warnings.push_back("the log is shorter than its 32-byte header: nothing to read");
        return true;
    }
    const std::uint32_t magic = byteorder::readBE32(wal.data() + kWalMagicOffset);
    const bool goodMagic = magic == kWalMagicLittle || magic == kWalMagicBig;
    std::uint32_t pageSize = byteorder::readBE32(wal.data() + kWalPageSizeOffset);
    DbHeader dbHeader = walDbHeader(wal, db, validPageSize(pageSize) ? pageSize : 0, report);
    if (!goodMagic) report.warnings.push_back("the log's header has a bad magic number; its frames are read unchecked");
    if (!validPageSize(pageSize)) {
        if (dbHeader.pageSize == 0) {
            report.warnings.push_back("the log's page size " + std::to_string(pageSize) +
                                      " is invalid and there is no database header to take it from: nothing read");
            return true;
        }
        report.warnings.push_back("the log's page size " + std::to_string(pageSize) +
                                  " is invalid; its frames are read with the database's page size " +
                                  std::to_string(dbHeader.pageSize));
        pageSize = dbHeader.pageSize;
    } else if (dbHeader.pageSize != pageSize) {
        if (dbHeader.pageSize != 0)
            report.warnings.push_back("the log's page size " + std::to_string(pageSize) +
                                      " differs from the database's " + std::to_string(dbHeader.pageSize) +
                                      "; the log's is used");
        dbHeader.pageSize = pageSize;
    }
    dbHeader.firstTrunk = 0;  // trunk pages name pages of the main file

    // The checksum chain of the current generation: valid while every frame so far is.
    const bool bigWords = magic == kWalMagicBig;
    const std::uint32_t salt1 = byteorder::readBE32(wal.data() + kWalSalt1Offset);
    const std::uint32_t salt2 = byteorder::readBE32(wal.data() + kWalSalt2Offset);
    const std::uint32_t checkpoints = byteorder::readBE32(wal.data() + kWalCheckpointOffset);
    bool foreignSalt = false;  // a frame of no generation of this log was met
    std::uint32_t s1 = 0, s2 = 0;
    walChecksum(wal.first(kWalHeaderChecksummed), bigWords, s1, s2);
    bool chain = goodMagic;
    if (chain && (s1 != byteorder::readBE32(wal.data() + kWalChecksum1Offset) ||
                  s2 != byteorder::readBE32(wal.data() + kWalChecksum2Offset))) {
        report.warnings.push_back("the log's header checksum is wrong: no frame of it counts as committed");
        chain = false;
    }

    const FrameChecksum frameSum(pageSize, bigWords);
    Scan scan(*shape_, columns_, dbHeader, wal, sink);
    const std::size_t frameBytes = kFrameHeaderSize + pageSize;
    const std::size_t size = wal.size();
    std::uint64_t sinceCommit = 0, number = 0;
    constexpr std::uint64_t kProgressFrames = 1024;
    for (std::size_t at = kWalHeaderSize; at + kFrameHeaderSize < size; at += frameBytes, ++number) {
        const std::uint8_t* const frame = wal.data() + at;
        const std::size_t pageStart = at + kFrameHeaderSize;
        const std::size_t pageEnd = std::min(size, pageStart + pageSize);
        const std::uint32_t page = byteorder::readBE32(frame + kFramePageOffset);
        const bool current = byteorder::readBE32(frame + kFrameSalt1Offset) == salt1 &&
                             byteorder::readBE32(frame + kFrameSalt2Offset) == salt2;
        if (pageEnd - pageStart < pageSize) {
            report.warnings.push_back("frame " + std::to_string(number + 1) + " is cut short at the end of the log (" +
                                      std::to_string(pageEnd - pageStart) + " of " + std::to_string(pageSize) +
                                      " page bytes); what is there is scanned");
            chain = false;
        }
        // The page first, the checksum after: the sums then read bytes the scan brought
        // into the cache, instead of waiting for memory ahead of it.
        scan.page(pageStart, pageEnd, page == 1);
        if (chain && current) {
            std::uint32_t c1 = s1, c2 = s2;
            frameSum.add(frame, frame + kFrameHeaderSize, c1, c2);
            if (page == 0 || c1 != byteorder::readBE32(frame + kFrameChecksum1Offset) ||
                c2 != byteorder::readBE32(frame + kFrameChecksum2Offset)) {
                report.warnings.push_back("frame " + std::to_string(number + 1) +
                                          " has a bad checksum: it and the frames after it were never committed");
                chain = false;
            } else {
                s1 = c1;
                s2 = c2;
                ++sinceCommit;
                if (byteorder::readBE32(frame + kFrameCommitOffset) != 0) {
                    report.committed += sinceCommit;
                    sinceCommit = 0;
                }
            }
        } else if (chain) {
            chain = false;  // the current generation ends at the first frame of another
        }
        if (!current && goodMagic) {
            // salt-1 of an earlier generation is smaller by at most the checkpoint count
            const std::uint32_t back = salt1 - byteorder::readBE32(frame + kFrameSalt1Offset);  // modulo 2^32
            if (back != 0 && back <= checkpoints) {
                ++report.older;
            } else if (!foreignSalt) {
                foreignSalt = true;
                report.warnings.push_back("frame " + std::to_string(number + 1) +
                                          " carries a salt of no generation of this log (damaged, or left from an "
                                          "earlier log of the file): it is scanned as never committed");
            }
        }
        ++report.frames;
        if (progress && report.frames % kProgressFrames == 0 && !progress(pageEnd, size)) return false;
    }
    report.uncommitted = report.frames - report.committed - report.older;
    if (progress) progress(size, size);
    return true;
}

}  // namespace undark
