// The schema table (sqlite_master) read with our own page reader: the b-tree rooted at
// page 1, its cells' payloads with their overflow chains, each page taken from the
// write-ahead log where the log holds a newer committed version of it. The page format is
// described at the top of scan.h, the log's in wal_format.h.
#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "undark/carver.h"
#include "undark/scan.h"
#include "undark/schema.h"
#include "undark/wal_checksum.h"
#include "undark/wal_format.h"

namespace undark {

using namespace detail;

namespace {

// Columns of a schema table row.
enum SchemaColumn { kType, kName, kTableName, kRootPage, kSql, kSchemaColumns };
// The most payload a schema row may have (its CREATE text is bounded by the parser).
constexpr std::uint64_t kMaxSchemaPayload = 4 * kMaxSchemaText;
// Deeper b-trees do not occur in a database of 2^32 pages.
constexpr int kMaxDepth = 40;

// Serves page images by number, taking each from the log's committed frames when the log holds one
// and from the main file otherwise. open must succeed before page, pageSize, usable or encoding
// are used, because page() computes file offsets from pageSize_ and the log index that open
// builds.
class PageSource {
public:
    // The page size comes from the main file's header when it reads, else from the log's. Page 1
    // is then fetched through page(), so the reserved-byte count and text encoding come from the
    // newest committed page 1, which may lie in the log.
    bool open(std::span<const std::uint8_t> db, std::span<const std::uint8_t> wal, std::vector<std::string>& warnings,
              std::string& error) {
        db_ = db;
        DbHeader h;
        const bool dbHeader = readDbHeader(db, h);
        std::uint32_t walPageSize = 0;
        // A log shorter than its header is passed over without a warning, as if there were none.
        if (wal.size() >= kWalHeaderSize) {
            const std::uint32_t magic = byteorder::readBE32(wal.data() + kWalMagicOffset);
            walPageSize = byteorder::readBE32(wal.data() + kWalPageSizeOffset);
            // The magic also fixes the word order the checksums use, handed on as bigWords.
            if ((magic != kWalMagicLittle && magic != kWalMagicBig) || !validPageSize(walPageSize)) {
                warnings.push_back("the log's header is damaged: the database is read without it");
                walPageSize = 0;
            } else if (dbHeader && walPageSize != h.pageSize) {
                warnings.push_back("the log's page size differs from the database's: the log is not read");
                walPageSize = 0;
            } else {
                indexLog(wal, magic == kWalMagicBig, walPageSize, warnings);
            }
        }
        // For example, an empty main file with a valid log of 4096-byte pages gives pageSize_
        // 4096, and page 1 must then be found in the log.
        pageSize_ = dbHeader ? h.pageSize : walPageSize;
        if (pageSize_ == 0) {
            error = "neither the database nor its log has a readable header";
            return false;
        }
        const std::uint8_t* first = page(1);
        DbHeader fromPage1;
        if (!first || !readDbHeader({first, pageSize_}, fromPage1)) {
            error = "page 1 of the database cannot be read";
            return false;
        }
        // The usable size excludes the reserved bytes at the end of each page; payloadOf splits
        // payloads into local and overflow parts by it.
        usable_ = pageSize_ - fromPage1.reserved;
        encoding_ = fromPage1.encoding;
        return true;
    }

    // The newest committed image of page n, or nullptr.
    const std::uint8_t* page(std::uint32_t n) const {
        // Page numbers are 1-based, so 0 names no page.
        if (n == 0) return nullptr;
        // Stored log offsets already point past the frame header, at the page bytes.
        if (const auto it = log_.find(n); it != log_.end()) return wal_.data() + it->second;
        // The multiply is done in 64 bits so a large page number times a large page size cannot
        // wrap.
        const std::uint64_t at = std::uint64_t{n - 1} * pageSize_;
        // A page running even partly past the end of the file counts as absent.
        if (at + pageSize_ > db_.size()) return nullptr;
        return db_.data() + at;
    }
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t usable() const { return usable_; }
    std::uint32_t encoding() const { return encoding_; }

private:
    // The frames of the log's current generation up to its last valid commit.
    void indexLog(std::span<const std::uint8_t> wal, bool bigWords, std::uint32_t pageSize,
                  std::vector<std::string>& warnings) {
        // log_ stays empty when the checks below fail, so page() then never reads from wal_.
        wal_ = wal;
        std::uint32_t s1 = 0, s2 = 0;
        // The checksums are cumulative: s1 and s2 from the header seed the first frame's sum, and
        // each frame's result seeds the next.
        walChecksum(wal.first(kWalHeaderChecksummed), bigWords, s1, s2);
        if (s1 != byteorder::readBE32(wal.data() + kWalChecksum1Offset) ||
            s2 != byteorder::readBE32(wal.data() + kWalChecksum2Offset)) {
            warnings.push_back("the log's header checksum is wrong: the database is read without it");
            return;
        }
        const std::uint32_t salt1 = byteorder::readBE32(wal.data() + kWalSalt1Offset);
        const std::uint32_t salt2 = byteorder::readBE32(wal.data() + kWalSalt2Offset);
        // Frames wait here until a commit frame; frames after the last commit never reach log_, so
        // an unfinished transaction is not seen.
        std::vector<std::pair<std::uint32_t, std::size_t>> pending;
        const std::size_t frameBytes = kFrameHeaderSize + pageSize;
        const FrameChecksum frameSum(pageSize, bigWords);
        std::size_t at = kWalHeaderSize;
        // A partial frame at the end of the log is not read.
        for (; at + frameBytes <= wal.size(); at += frameBytes) {
            const std::uint8_t* frame = wal.data() + at;
            // Salts differing from the header's mark frames left from an earlier generation;
            // reading stops there without a warning.
            if (byteorder::readBE32(frame + kFrameSalt1Offset) != salt1 ||
                byteorder::readBE32(frame + kFrameSalt2Offset) != salt2)
                break;  // the end of the current generation
            // The sum covers the frame header's first bytes and the page, continuing from the
            // previous frame, so one bad frame also invalidates every frame after it.
            frameSum.add(frame, frame + kFrameHeaderSize, s1, s2);
            const std::uint32_t page = byteorder::readBE32(frame + kFramePageOffset);
            // On a bad frame the pending frames are dropped, while the commits already in log_ are
            // kept.
            if (page == 0 || s1 != byteorder::readBE32(frame + kFrameChecksum1Offset) ||
                s2 != byteorder::readBE32(frame + kFrameChecksum2Offset)) {
                warnings.push_back("the log is damaged after its last good commit: read up to that commit");
                return;
            }
            pending.emplace_back(page, at + kFrameHeaderSize);
            // A nonzero commit field marks a commit frame. A later commit of the same page
            // overwrites its earlier offset, so the newest committed image wins.
            if (byteorder::readBE32(frame + kFrameCommitOffset) != 0) {
                for (const auto& [p, offset] : pending) log_[p] = offset;
                pending.clear();
            }
        }
    }

    std::span<const std::uint8_t> db_, wal_;
    // Page number to the offset in wal_ of its newest committed image.
    std::unordered_map<std::uint32_t, std::size_t> log_;
    std::uint32_t pageSize_ = 0, usable_ = 0, encoding_ = kEncodingUtf8;
};

// The whole payload of the cell at `cell` of a table leaf page (local part and overflow
// chain); false when it is damaged or too long.
bool payloadOf(const PageSource& src, const std::uint8_t* page, std::size_t cell, std::string& out) {
    const std::size_t size = src.pageSize();
    const Varint payload = readVarint(page, cell, size);
    // A varint length of 0 means the varint could not be read. The size cap bounds both the
    // allocation and the overflow loop below.
    if (payload.len == 0 || payload.value > kMaxSchemaPayload) return false;
    // A table leaf cell holds the payload size, then the rowid, then the payload.
    const Varint rowid = readVarint(page, cell + payload.len, size);
    if (rowid.len == 0) return false;
    std::size_t pos = cell + payload.len + rowid.len;
    const std::size_t usable = src.usable();
    const std::size_t maxLocal = usable - kTableLeafLocalSlack;
    const std::size_t minLocal = (usable - kLocalHeaderSlack) * kMinLocalShare / kLocalFraction - kLocalSlack;
    std::size_t local = payload.value;
    // The table-leaf rule: a payload of at most maxLocal bytes is stored whole on the page. A
    // longer one keeps minLocal plus the remainder modulo the overflow page capacity, or just
    // minLocal when that sum exceeds maxLocal.
    if (local > maxLocal) {
        local = minLocal + (payload.value - minLocal) % (usable - kOverflowPointerSize);
        if (local > maxLocal) local = minLocal;
    }
    // The local part must lie within the page.
    if (pos + local > size) return false;
    out.assign(reinterpret_cast<const char*>(page + pos), local);
    if (local == payload.value) return true;
    // The first overflow page's number is the 4 bytes right after the local part.
    if (pos + local + kOverflowPointerSize > size) return false;
    std::uint32_t next = byteorder::readBE32(page + pos + local);
    // Each overflow page holds a 4-byte next-page number, then up to usable - 4 payload bytes.
    const std::size_t perPage = usable - kOverflowPointerSize;
    // The loop ends on the byte count, not on a zero next pointer. Each pass appends bytes toward
    // the capped total, so even a cyclic chain ends; a page that cannot be fetched fails the whole
    // cell.
    while (out.size() < payload.value) {
        const std::uint8_t* overflow = src.page(next);
        if (!overflow) return false;
        const std::size_t take = std::min<std::size_t>(perPage, payload.value - out.size());
        out.append(reinterpret_cast<const char*>(overflow + kOverflowPointerSize), take);
        next = byteorder::readBE32(overflow);
    }
    return true;
}

// The five columns of a schema row from its record.
bool decodeEntry(const std::string& record, SchemaEntry& e) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(record.data());
    const Varint hs = readVarint(b, 0, record.size());
    // The header size counts its own varint and must not exceed the record.
    if (hs.len == 0 || hs.value > record.size()) return false;
    // pos walks the serial types in the header, and content walks the values, which start where
    // the header ends.
    std::size_t pos = hs.len, content = static_cast<std::size_t>(hs.value);
    // The root-page column has no text slot; it is decoded into rootPage instead.
    std::string* texts[kSchemaColumns] = {&e.type, &e.name, &e.tableName, nullptr, &e.sql};
    for (int c = 0; c < kSchemaColumns; ++c) {
        // Serial types are read only within the header.
        const Varint t = readVarint(b, pos, static_cast<std::size_t>(hs.value));
        // Types above 32 bits are rejected before being narrowed for serialLength.
        if (t.len == 0 || t.value > 0xFFFFFFFFu) return false;
        pos += t.len;
        const std::uint32_t len = serialLength(static_cast<std::uint32_t>(t.value));
        // Every value must lie wholly within the record.
        if (content + len > record.size()) return false;
        if (c == kRootPage) {
            // Integer types give the root page as a big-endian signed value, and the constant-one
            // type gives 1. Any other type leaves it at 0.
            if (t.value >= kSerialInt8 && t.value <= kSerialInt64) e.rootPage = byteorder::readSignedBE(b + content, len);
            else if (t.value == kSerialOne) e.rootPage = 1;
        } else if (serialClass(static_cast<std::uint32_t>(t.value)) == kText) {
            texts[c]->assign(record, content, len);
        }
        content += len;
    }
    return true;
}

}  // namespace

bool readSchema(std::span<const std::uint8_t> db, std::span<const std::uint8_t> wal, SchemaRead& out,
                std::string& error) {
    // out is reset here, so warnings a caller put in it beforehand are lost; readSchemaFile sets
    // them aside first.
    out = SchemaRead{};
    PageSource src;
    if (!src.open(db, wal, out.warnings, error)) return false;
    // Encodings above UTF-8 are the UTF-16 variants.
    if (src.encoding() > kEncodingUtf8) {
        error = "the database stores its texts in UTF-16; its schema is not read";
        return false;
    }
    // A depth-first walk with an explicit stack; each child carries its parent's depth + 1, for
    // the kMaxDepth cap.
    std::vector<std::pair<std::uint32_t, int>> stack = {{1, 0}};  // page, depth
    std::unordered_set<std::uint32_t> seen;
    std::string record;
    bool damaged = false;
    while (!stack.empty()) {
        const auto [number, depth] = stack.back();
        stack.pop_back();
        const std::uint8_t* page = src.page(number);
        // A page met a second time, through a cycle or a shared child, is skipped, as are missing
        // pages and those too deep. The walk goes on with the rest.
        if (!page || depth > kMaxDepth || !seen.insert(number).second) {
            damaged = true;
            continue;
        }
        // On page 1 the b-tree header follows the database header.
        const std::size_t hdr = number == 1 ? kDbHeaderSize : 0;
        const std::uint8_t kind = page[hdr + kPageTypeOffset];
        if (kind != kTableLeaf && kind != kTableInterior) {
            damaged = true;
            continue;
        }
        const bool interior = kind == kTableInterior;
        const std::size_t cells = byteorder::readBE16(page + hdr + kCellCountOffset);
        // An interior page's header is longer by its right-child pointer.
        const std::size_t pointers = hdr + (interior ? kInteriorHeaderSize : kLeafHeaderSize);
        // The cell pointer array must fit in the page.
        if (pointers + kCellPointerSize * cells > src.pageSize()) {
            damaged = true;
            continue;
        }
        // The right child is pushed first so that it is popped last, after every left child.
        if (interior) {
            constexpr std::size_t kRightChildOffset = 8;
            stack.emplace_back(byteorder::readBE32(page + hdr + kRightChildOffset), depth + 1);
        }
        for (std::size_t k = 0; k < cells; ++k) {
            // Children pushed last first, so that rows come out in rowid order.
            const std::size_t i = interior ? cells - 1 - k : k;
            const std::size_t cell = byteorder::readBE16(page + pointers + kCellPointerSize * i);
            // This check only ensures a 4-byte child pointer fits; payloadOf bounds a leaf cell's
            // own reads.
            if (cell + kChildPointerSize > src.pageSize()) {
                damaged = true;
                continue;
            }
            if (interior) {
                stack.emplace_back(byteorder::readBE32(page + cell), depth + 1);
                continue;
            }
            SchemaEntry e;
            // record is reused across cells and keeps its capacity.
            if (!payloadOf(src, page, cell, record) || !decodeEntry(record, e)) {
                damaged = true;
                continue;
            }
            out.entries.push_back(std::move(e));
        }
    }
    // One warning stands for any number of damaged pages or cells.
    if (damaged) out.warnings.push_back("the schema table is damaged: some of its rows could not be read");
    // Damage still returns true, with entries holding every row that could be read.
    return true;
}

bool readSchemaFile(const std::string& dbPath, const std::string& walPath, SchemaRead& out, std::string& error) {
    MappedFile db, wal;
    const MappedFile::Status dbStatus = db.open(dbPath);
    // A missing main file is tolerated when a log path is given, since every page may live in the
    // log.
    if (dbStatus != MappedFile::Status::Ok && walPath.empty()) {
        error = "cannot open " + dbPath;
        return false;
    }
    // If the log fails while the main file opened, only a warning is added; if both fail, it is an
    // error.
    if (!walPath.empty() && wal.open(walPath) != MappedFile::Status::Ok) {
        if (dbStatus != MappedFile::Status::Ok) {
            error = "cannot open " + dbPath + " nor " + walPath;
            return false;
        }
        out.warnings.push_back("cannot open " + walPath + "; the schema is read without the log");
    }
    // readSchema resets out, so warnings gathered here are moved aside and then put ahead of its
    // own.
    std::vector<std::string> early = std::move(out.warnings);
    const bool ok = readSchema(db.bytes(), wal.bytes(), out, error);
    out.warnings.insert(out.warnings.begin(), early.begin(), early.end());
    return ok;
}

// Returns the first entry of type "table" whose name matches. Names of indexes, views or triggers
// never match.
const SchemaEntry* findTable(const SchemaRead& schema, std::string_view name) {
    const auto same = [&](const std::string& s) {
        return s.size() == name.size() && std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) {
                   // Converting to unsigned char keeps std::tolower defined for bytes above 127.
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const SchemaEntry& e : schema.entries)
        if (e.type == "table" && same(e.name)) return &e;
    return nullptr;
}

}  // namespace undark
