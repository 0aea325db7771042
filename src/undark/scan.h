#pragma once
// The scan of one database image for the records of one table shape (internal to the
// carver; carver.h is the public face).
//
// What the scan reads, in SQLite's own terms (all integers big-endian):
//
// Database header (the first 100 bytes of the file, page 1 holds it):
//      16   2  page size in bytes; 1 means 65536
//      20   1  bytes reserved at the end of every page
//      32   4  page number of the first freelist trunk page (0: none)
//      56   4  text encoding: 1 UTF-8, 2 UTF-16le, 3 UTF-16be (0: never written to)
//
// B-tree page header (at the page start; on page 1 after the database header):
//       0   1  page type: 0x02 index interior, 0x05 table interior, 0x0A index leaf,
//              0x0D table leaf
//       1   2  offset of the first free block in the page (0: none)
//       3   2  number of cells
//       8   4  right-most child page (interior pages only)
//  The header is 8 bytes on leaf pages and 12 on interior pages; an array of 2-byte cell
//  offsets follows it, one per cell.
//
// Free block (a run of freed bytes inside a b-tree page, chained in offset order):
//       0   2  offset of the next free block (0: the last)
//       2   2  size of this block, these 4 bytes included
//  A deleted cell becomes a free block: its first 4 bytes are written over, the rest stays.
//
// Cell of a table leaf: payload size (varint), rowid (varint), payload. A table interior
// cell is a 4-byte child page and a rowid; index cells carry a payload without rowid (an
// interior one after a 4-byte child page). A payload larger than the page allows keeps
// only its first bytes in the page, followed by the 4-byte number of its first overflow
// page (local sizes below, U = usable bytes of a page):
//      table leaf: all of it when P <= U - 35
//      index:      all of it when P <= (U - 12) * 64 / 255 - 23
//      otherwise   M = (U - 12) * 32 / 255 - 23; K = M + (P - M) % (U - 4); K if it does
//                  not exceed the maximum above, else M
//
// Record (a payload): header size (varint, its own bytes included), one serial type
// (varint) per column, then the column contents in column order. Serial types: 0 null,
// 1..4 integers of 1..4 bytes, 5 of 6 bytes, 6 of 8 bytes, 7 a double, 8 and 9 the
// constants 0 and 1, 10 and 11 unused, even N >= 12 a blob of (N - 12) / 2 bytes, odd
// N >= 13 a text of (N - 13) / 2 bytes. A column that is the table's INTEGER PRIMARY KEY
// is stored as null: its value is the rowid.
//
// Freelist trunk page: 0  4  next trunk page (0: the last); 4  4  number of leaf pages
// listed; 8  4 * n  the leaf page numbers. Leaf pages keep their old content.
//
// Varint: 1 to 9 bytes, 7 bits per byte most significant first while the high bit is
// set; a ninth byte gives all 8 of its bits.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "records/ByteOrder.h"
#include "undark/carver.h"
#include "undark/shape.h"

namespace undark::detail {

// Database header fields.
inline constexpr std::size_t kDbHeaderSize = 100;
inline constexpr std::size_t kPageSizeOffset = 16;
inline constexpr std::uint32_t kPageSize65536 = 1;  // the page-size field's value for 65536
inline constexpr std::size_t kReservedBytesOffset = 20;
inline constexpr std::size_t kFirstTrunkOffset = 32;
inline constexpr std::size_t kTextEncodingOffset = 56;
inline constexpr std::uint32_t kEncodingUtf8 = 1;
inline constexpr std::uint32_t kMinPageSize = 512, kMaxPageSize = 65536;

// B-tree page header fields.
inline constexpr std::size_t kPageTypeOffset = 0;
inline constexpr std::size_t kFirstFreeblockOffset = 1;
inline constexpr std::size_t kCellCountOffset = 3;
inline constexpr std::size_t kLeafHeaderSize = 8, kInteriorHeaderSize = 12;
inline constexpr std::size_t kCellPointerSize = 2;
inline constexpr std::uint8_t kIndexInterior = 0x02, kTableInterior = 0x05, kIndexLeaf = 0x0A, kTableLeaf = 0x0D;
inline constexpr std::size_t kChildPointerSize = 4;  // before an interior cell

// Free block header fields.
inline constexpr std::size_t kFreeblockNextOffset = 0;
inline constexpr std::size_t kFreeblockSizeOffset = 2;
inline constexpr std::size_t kFreeblockHeaderSize = 4;

// Local payload sizes.
inline constexpr std::size_t kTableLeafLocalSlack = 35;
inline constexpr std::size_t kLocalHeaderSlack = 12, kLocalFraction = 255, kLocalSlack = 23;
inline constexpr std::size_t kMaxIndexLocalShare = 64, kMinLocalShare = 32;
inline constexpr std::size_t kOverflowPointerSize = 4;

// Freelist trunk page fields.
inline constexpr std::size_t kTrunkNextOffset = 0;
inline constexpr std::size_t kTrunkLeafCountOffset = 4;
inline constexpr std::size_t kTrunkLeavesOffset = 8;
inline constexpr std::size_t kTrunkLeafSize = 4;

// Serial types 10 and 11 are never used.
inline constexpr std::uint32_t kReservedSerial10 = 10, kReservedSerial11 = 11;
// One-byte varints are the values below this.
inline constexpr std::uint32_t kOneByteVarints = 128;
inline constexpr unsigned kMaxVarintBytes = 9;
// A cell's payload size within a page (and up to 2 MiB beyond it) takes at most 3 bytes,
// a header size at most 2; from a cell's start to column 1's serial type lie payload
// size, rowid, header size and column 0's type.
inline constexpr std::size_t kMaxPayloadSizeBytes = 3, kMaxHeaderSizeBytes = 2;
inline constexpr std::size_t kMaxCellPrefix = kMaxPayloadSizeBytes + kMaxVarintBytes + kMaxHeaderSizeBytes + 1;

// A page size is a power of two from 512 to 65536.
inline bool validPageSize(std::uint32_t size) {
    return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

// What the scan needs of the database header.
struct DbHeader {
    std::uint32_t pageSize = 0;     // 512 .. 65536
    std::uint32_t reserved = 0;     // bytes reserved at each page's end
    std::uint32_t encoding = kEncodingUtf8;
    std::uint32_t firstTrunk = 0;   // first freelist trunk page
};

// Reads the database header at the start of `file`; false when the file is shorter than
// the header or its page size is not a power of two from 512 to 65536.
inline bool readDbHeader(std::span<const std::uint8_t> file, DbHeader& h) {
    if (file.size() < kDbHeaderSize) return false;
    std::uint32_t pageSize = byteorder::readBE16(file.data() + kPageSizeOffset);
    if (pageSize == kPageSize65536) pageSize = kMaxPageSize;
    if (!validPageSize(pageSize)) return false;
    h.pageSize = pageSize;
    h.reserved = file[kReservedBytesOffset];
    h.encoding = byteorder::readBE32(file.data() + kTextEncodingOffset);
    h.firstTrunk = byteorder::readBE32(file.data() + kFirstTrunkOffset);
    return true;
}

struct Varint {
    std::uint64_t value;
    unsigned len;  // 0 when the varint runs past the end of the buffer
};

inline Varint readVarint(const std::uint8_t* b, std::size_t pos, std::size_t size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (pos + i >= size) return {0, 0};
        const std::uint8_t c = b[pos + i];
        if (i == 8) return {(v << 8) | c, 9};
        v = (v << 7) | (c & 0x7Fu);
        if (!(c & 0x80u)) return {v, i + 1};
    }
    return {0, 0};
}

// The varint of at most `maxLen` bytes (up to 9) that ends just before `end`: its last
// byte has the high bit clear, the bytes before it in the varint have it set. Returns its
// start.
inline bool varintEndingAt(const std::uint8_t* b, std::size_t end, std::size_t lowest,
                           std::size_t& start, std::uint64_t& value, std::size_t maxLen = 3) {
    if (end <= lowest || (b[end - 1] & 0x80u)) return false;
    std::size_t s = end - 1;
    while (s > lowest && (b[s - 1] & 0x80u) && end - s < maxLen) --s;
    if (s > lowest && (b[s - 1] & 0x80u)) return false;  // longer than maxLen bytes
    // A varint never begins with 0x80 (a zero continuation): such bytes end the field before.
    while (s + 1 < end && b[s] == 0x80u) ++s;
    std::uint64_t v = 0;
    for (std::size_t i = s; i < end; ++i) v = (v << 7) | (b[i] & 0x7Fu);
    start = s;
    value = v;
    return true;
}


// Content lengths and text flags of the one-byte serial types.
inline constexpr std::array<std::uint32_t, 128> kOneByteLength = [] {
    std::array<std::uint32_t, 128> a{};
    for (std::uint32_t t = 0; t < 128; ++t) a[t] = serialLength(t);
    return a;
}();
inline constexpr std::array<bool, 128> kOneByteIsText = [] {
    std::array<bool, 128> a{};
    for (std::uint32_t t = 13; t < 128; t += 2) a[t] = true;
    return a;
}();

class Scan {
public:
    // `db` describes the database the pages belong to (page size, reserved bytes, text
    // encoding); `bytes` holds the pages (the database file itself, or a WAL file).
    Scan(const Shape& shape, int columns, const DbHeader& db, std::span<const std::uint8_t> bytes,
         const ViewSink& sink);

    // Scans the page image at [pageStart, pageEnd) of the bytes; `firstPage` when it is page
    // 1, whose b-tree header follows the database header.
    void page(std::size_t pageStart, std::size_t pageEnd, bool firstPage);

private:
    void scanPage(std::size_t pageStart, std::size_t pageEnd);
    struct Found {
        std::size_t contentStart;
        std::size_t resume;
        int columns;
        int firstColumn;
        std::uint64_t key;
        std::size_t headerPos;   // where the parse began
        std::size_t contentEnd;  // one past the record's last content byte
    };
    static constexpr std::size_t kUnknownStart = ~std::size_t{0};
    std::size_t verifiedCellStart(const Found& f) const;
    std::size_t blockOverPrefix(std::size_t hs, std::size_t payloadBytes, std::size_t cellEnd) const;
    void dropHeldUnderCutCell(std::size_t q);

    bool parseFrom(std::size_t pos, int firstColumn, Found& f);
    // False when the one-byte types from q (the start column's) show that the header
    // parse would refuse the candidate at quickColumn_; true when a full parse must tell.
    bool quickCheck(std::size_t q) const {
        if (quickColumn_ < 0) return true;
        const auto d = static_cast<std::size_t>(quickColumn_ - s_.startColumn);
        if (q + d >= size_) return true;
        for (std::size_t i = 1; i <= d; ++i)
            if (b_[q + i] >= 0x80) return true;  // a longer varint: the parse tells
        return oneByte_[static_cast<std::size_t>(quickColumn_) * 128 + b_[q + d]] != kRejected;
    }
    template <bool Ranges>
    bool blocks(const std::uint8_t* h, std::size_t room, int c, std::size_t& k, std::uint64_t& total,
                std::uint64_t& nonText, std::size_t& nt);
    bool tryAt(std::size_t q, bool firstAttempt, std::size_t pageStart, Found& f);
    bool retryAt(std::size_t p, std::size_t pageStart, Found& f);
    bool restoreColumn0(std::size_t p, Found& f);
    void readKey(std::size_t column0, std::size_t lowest, Found& f) const;
    bool complete(const Found& f);
    bool textsClean(const Found& f);
    void emit(const Found& f);
    void flush();

    std::size_t nextSignature(std::size_t from, std::size_t to) const;
    std::size_t nextSignatureAfterNull(std::size_t from, std::size_t to) const;
    // Shapes whose key's null comes before the signature: where a free block begins, the
    // first cell of it lost that null (with its one-byte payload size, rowid and header
    // size) under the block's header, and column 1's type follows the header directly.
    void listBlockStarts(std::size_t pageStart, std::size_t pageEnd);
    bool afterBlockHeader(std::size_t q) const {
        return std::binary_search(afterBlocks_.begin(), afterBlocks_.end(), q);
    }
    std::vector<std::size_t> afterBlocks_;  // free block starts + 4 in the page, ascending
    // The key's null is right before q, or was lost under the header of a free block in
    // the page's chain.
    bool keyNullBefore(std::size_t q) const { return !b_[q - 1] || afterBlockHeader(q); }
    // The 4 bytes before q read as the header of a free block of the page.
    bool blockHeaderBefore(std::size_t q) const {
        if (q < pageStart_ + kLeafHeaderSize + kFreeblockHeaderSize) return false;
        const std::size_t offset = q - kFreeblockHeaderSize - pageStart_, page = pageEnd_ - pageStart_;
        const std::size_t next = byteorder::readBE16(b_ + q - kFreeblockHeaderSize + kFreeblockNextOffset);
        const std::size_t size = byteorder::readBE16(b_ + q - kFreeblockHeaderSize + kFreeblockSizeOffset);
        return size > kFreeblockHeaderSize && offset + size <= page && (next == 0 || (next >= offset + size && next < page));
    }
    // A free-block header no longer in the chain (the block was later taken into the
    // page's unallocated gap) ends right before q and holds the record just parsed.
    bool blockBeforeHolds(std::size_t q, const Found& f) const {
        return q >= pageStart_ + kFreeblockHeaderSize && blockHolds(q - kFreeblockHeaderSize, f.contentEnd) != Anchor::None;
    }
    std::size_t nextFreeblockMark(std::size_t from, std::size_t to) const;
    bool freeblockMark(std::size_t p) const { return b_[p] && !b_[p - 2] && !b_[p - 3]; }
    void scanAnchored(std::size_t pageStart, std::size_t pageEnd);
    enum class Anchor { None, Loose, Exact };
    Anchor anchorOf(std::size_t q, std::size_t pageStart, const Found& f) const;
    Anchor blockHolds(std::size_t block, std::size_t cellEnd) const;
    std::size_t blockBefore(std::size_t q, std::size_t cellEnd, Anchor& anchor) const;
    bool parseAnchored(std::size_t q, std::size_t pageStart, Found& f, Anchor& anchor);
    void mapLiveCells(std::size_t pageStart, std::size_t pageEnd);
    std::size_t cellEnd(std::size_t at) const;
    bool overlapsLiveCell(std::size_t from, std::size_t to);

    const Shape& s_;
    int baseColumns_;
    const std::uint8_t* b_;
    std::size_t size_;
    std::uint32_t pageSize_;
    std::size_t usable_;       // page bytes without the reserved region
    bool firstPage_ = false;   // the page scanned is page 1
    const ViewSink& sink_;

    std::vector<Rule> rules_;
    std::vector<Special> special_;
    // [column * 128 + type] for the one-byte types: kRejected, or three counters that one
    // addition sums over a run of columns: the content length (bits 0-19), the same length
    // again when the type is not a text (bits 20-39: the bytes the scan skips) and 1 for a
    // text with content (bits 40-63). A run is at most kRun columns, so none overflows.
    static constexpr std::uint64_t kRejected = ~std::uint64_t{0};
    static constexpr unsigned kNonTextShift = 20, kTextShift = 40;
    static constexpr std::uint64_t kLengthMask = (1u << 20) - 1;
    static constexpr std::size_t kRun = 1024;
    std::vector<std::uint64_t> oneByte_;
    bool hasSpecial_ = false;
    // Texts are checked for bytes written over them (UTF-8 files; not the codes whose
    // texts may hold zero bytes).
    bool checkTexts_ = false;
    // The record just parsed: serial type and content offset of each column.
    std::vector<std::uint32_t> types_, offs_;
    std::vector<std::uint64_t> ruled_;  // bit per column: the column has a rule of its own
    // Ruled columns checked one by one in blocks of 16; the others by their range: small
    // types rangeLo_..rangeHi_ (none when lo > hi), every text (0xFF) or none, every blob
    // or none. Unruled columns accept everything there.
    std::vector<std::uint64_t> exact_;
    std::vector<std::uint8_t> rangeLo_, rangeHi_, rangeText_, rangeBlob_;
    bool useRanges_ = false;
    int quickColumn_ = -1;
    static constexpr int kQuickColumns = 6;  // how far after the start column it may lie
    // The columns of the record just parsed whose content is a text (texts_[0, textCount_)).
    std::vector<std::uint16_t> texts_;
    std::size_t textCount_ = 0;
    bool wideLayout_ = false;  // call history: the page holds the 23-column layout
    bool pendingWide_ = false;
    std::size_t pageStart_ = 0;
public:
    // Freelist trunk pages: (page start, bytes of it in use), sorted.
    std::vector<std::pair<std::size_t, std::size_t>> trunks_;
private:
    std::size_t pageEnd_ = 0;
    bool liveMapped_ = false;
    // What the page's own header says is in use: a record that straddles it was partly
    // overwritten by it.
    std::vector<std::size_t> starts_;  // the live cells' starts, sorted
    std::vector<std::size_t> blocks_;  // the free blocks read so far
    std::size_t nextBlock_ = 0;        // the next free block to read (page offset), 0: none
    std::size_t fixedEnd_ = 0;         // page header and cell pointers (or trunk list) end
    bool btree_ = false;
    std::uint8_t kind_ = 0;
    // The last row found is held back until the scan has passed its content: a record
    // found inside that content means the older record was partly overwritten by it.
    std::vector<std::uint32_t> heldTypes_, heldOffs_;
    std::size_t curCells_ = 0;
    RowView heldRow_;
    // Cell columns of rows where some column gives no cell (a text holding a zero byte).
    std::vector<std::uint16_t> cellColumns_, heldCellColumns_;
    bool held_ = false;
    std::size_t heldEnd_ = 0;
};

}  // namespace undark::detail
