// The page scan: record headers of one table shape found in the pages of a database
// image, checked against what each page's own header says is in use. The file format it
// reads is described at the top of scan.h.
#include "undark/scan.h"

#include <cstring>

#include "undark/simd.h"

namespace undark::detail {

Scan::Scan(const Shape& shape, int columns, const DbHeader& db, std::span<const std::uint8_t> bytes,
       const ViewSink& sink)
: s_(shape), baseColumns_(columns), b_(bytes.data()), size_(bytes.size()), pageSize_(db.pageSize),
  usable_(db.pageSize - db.reserved), sink_(sink) {
    special_.assign(static_cast<std::size_t>(std::max(columns, kWideCallColumns)), Special::None);
    rules_.assign(special_.size(), shape.others);
    for (const auto& [c, r] : shape.rules)
        if (static_cast<std::size_t>(c) < rules_.size()) rules_[static_cast<std::size_t>(c)] = r;
    for (const auto& [c, k] : shape.specials)
        if (static_cast<std::size_t>(c) < special_.size()) special_[static_cast<std::size_t>(c)] = k;
    hasSpecial_ = !shape.specials.empty();
    // Which one-byte serial types each column accepts (general rules included: such a
    // type's content is never longer than a page).
    oneByte_.assign(rules_.size() * 128, kRejected);
    for (std::size_t c = 0; c < rules_.size(); ++c)
        for (std::uint32_t t = 0; t < 128; ++t)
            if (t != 10 && t != 11 && rules_[c].allows(t))
                oneByte_[c * 128 + t] = kOneByteLength[t] |
                                        (std::uint64_t{kOneByteIsText[t] ? 0 : kOneByteLength[t]} << kNonTextShift) |
                                        (std::uint64_t{kOneByteIsText[t] && kOneByteLength[t] > 0} << kTextShift);
    // (room for a block of 16 columns stored whole past the last column)
    types_.resize(rules_.size() + 16);
    offs_.resize(rules_.size() + 16);
    heldTypes_.resize(rules_.size() + 16);
    heldOffs_.resize(rules_.size() + 16);
    texts_.resize(rules_.size() + 16);
    // Columns whose rule accepts fewer one-byte types than the general rules do.
    ruled_.assign((rules_.size() + 16 + 63) / 64, 0);
    for (std::size_t c = 0; c < rules_.size(); ++c)
        for (std::uint32_t t = 0; t < 128; ++t)
            if (t != 10 && t != 11 && oneByte_[c * 128 + t] == kRejected) ruled_[c / 64] |= 1ull << (c % 64);
    // Ruled columns whose one-byte rule is a range of small types, all texts or none and
    // all blobs or none (what derived shapes have) are checked 16 at a time; the others
    // one by one.
    exact_ = ruled_;
    rangeLo_.assign(rules_.size() + 16, 0);
    rangeHi_.assign(rules_.size() + 16, kLastSmallSerial);
    rangeText_.assign(rules_.size() + 16, 0xFF);
    rangeBlob_.assign(rules_.size() + 16, 0xFF);
    for (std::size_t c = 0; c < rules_.size(); ++c) {
        if (!((ruled_[c / 64] >> (c % 64)) & 1u)) continue;
        const auto ok = [&](std::uint32_t t) { return oneByte_[c * 128 + t] != kRejected; };
        int lo = -1, hi = -1;
        bool contiguous = true;
        for (std::uint32_t t = 0; t <= kLastSmallSerial; ++t)
            if (ok(t)) {
                if (hi >= 0 && hi != static_cast<int>(t) - 1) contiguous = false;
                if (lo < 0) lo = static_cast<int>(t);
                hi = static_cast<int>(t);
            }
        int texts = 0, blobs = 0;
        for (std::uint32_t t = kSerialFirstBlob; t < kOneByteVarints; ++t) (t & 1u ? texts : blobs) += ok(t);
        constexpr int kOneByteTexts = (kOneByteVarints - kSerialFirstText) / 2 + 1;
        constexpr int kOneByteBlobs = (kOneByteVarints - kSerialFirstBlob) / 2;
        if (!contiguous || (texts != 0 && texts != kOneByteTexts) || (blobs != 0 && blobs != kOneByteBlobs)) continue;
        exact_[c / 64] &= ~(1ull << (c % 64));
        useRanges_ = true;
        rangeLo_[c] = lo < 0 ? 0xFF : static_cast<std::uint8_t>(lo);
        rangeHi_[c] = hi < 0 ? 0 : static_cast<std::uint8_t>(hi);
        rangeText_[c] = texts ? 0xFF : 0;
        rangeBlob_[c] = blobs ? 0xFF : 0;
    }
    // The column after the start column (within a few) whose rule accepts the fewest
    // one-byte types: a candidate whose type there is refused needs no full parse.
    if (shape.locate == Locate::Plain) {
        std::size_t fewest = kOneByteVarints;
        for (int c = shape.startColumn + 1; c <= shape.startColumn + kQuickColumns && c < columns; ++c) {
            if (!((ruled_[static_cast<std::size_t>(c) / 64] >> (c % 64)) & 1u)) continue;
            const auto* entry = &oneByte_[static_cast<std::size_t>(c) * kOneByteVarints];
            const auto accepted = static_cast<std::size_t>(
                std::count_if(entry, entry + kOneByteVarints, [](std::uint64_t e) { return e != kRejected; }));
            if (accepted < fewest) {
                fewest = accepted;
                quickColumn_ = c;
            }
        }
    }
    // Texts are checked in UTF-8 databases (and those never written to, encoding 0).
    checkTexts_ = !shape.zeroByteDrops && db.encoding <= kEncodingUtf8;
}

// Reads the b-tree page header and its cell pointers; pages that are not b-tree pages
// (freed, overflow, damaged) get no map. Only the page's first bytes are read here: cell
// ends and free blocks are read when a record near them is checked, so the scan does not
// touch bytes far ahead of where it reads.
void Scan::mapLiveCells(std::size_t pageStart, std::size_t pageEnd) {
    starts_.clear();
    blocks_.clear();
    nextBlock_ = 0;
    fixedEnd_ = pageStart;
    btree_ = false;
    if (pageEnd - pageStart != pageSize_) return;
    // A freelist trunk page: its list of leaf pages was written over the old content.
    const auto trunk = std::lower_bound(trunks_.begin(), trunks_.end(), std::make_pair(pageStart, std::size_t{0}));
    if (trunk != trunks_.end() && trunk->first == pageStart) {
        fixedEnd_ = pageStart + trunk->second;
        return;
    }
    const std::size_t hdr = firstPage_ ? pageStart + kDbHeaderSize : pageStart;
    if (hdr + kInteriorHeaderSize > pageEnd) return;
    kind_ = b_[hdr + kPageTypeOffset];
    if (kind_ != kIndexInterior && kind_ != kTableInterior && kind_ != kIndexLeaf && kind_ != kTableLeaf) return;
    const std::size_t cells = byteorder::readBE16(b_ + hdr + kCellCountOffset);
    const bool interior = kind_ == kIndexInterior || kind_ == kTableInterior;
    const std::size_t pointers = hdr + (interior ? kInteriorHeaderSize : kLeafHeaderSize);
    if (pointers + kCellPointerSize * cells > pageEnd) return;
    btree_ = true;
    // The page header and its cell pointers were written over whatever lay there before.
    fixedEnd_ = pointers + kCellPointerSize * cells;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t at = pageStart + byteorder::readBE16(b_ + pointers + kCellPointerSize * i);
        if (at >= fixedEnd_ && at < pageEnd) starts_.push_back(at);
    }
    // Cells are usually laid out from the page end down, in pointer order.
    if (std::is_sorted(starts_.rbegin(), starts_.rend()))
        std::reverse(starts_.begin(), starts_.end());
    else
        std::sort(starts_.begin(), starts_.end());
    nextBlock_ = byteorder::readBE16(b_ + hdr + kFirstFreeblockOffset);
    if (nextBlock_ < fixedEnd_ - pageStart) nextBlock_ = 0;
}

void Scan::listBlockStarts(std::size_t pageStart, std::size_t pageEnd) {
    afterBlocks_.clear();
    const std::size_t hdr = firstPage_ ? pageStart + kDbHeaderSize : pageStart;
    if (hdr + kLeafHeaderSize > pageEnd || b_[hdr + kPageTypeOffset] != kTableLeaf) return;
    std::size_t next = byteorder::readBE16(b_ + hdr + kFirstFreeblockOffset), last = 0;
    // The chain runs upwards; anything else is damage.
    while (next > last && pageStart + next + kFreeblockHeaderSize < pageEnd) {
        afterBlocks_.push_back(pageStart + next + kFreeblockHeaderSize);
        last = next;
        next = byteorder::readBE16(b_ + pageStart + next + kFreeblockNextOffset);
    }
}

// One past the last local byte of the live cell at `at`.
std::size_t Scan::cellEnd(std::size_t at) const {
    const std::size_t pageEnd = pageEnd_;
    std::size_t pos = at + (kind_ == kIndexInterior || kind_ == kTableInterior ? kChildPointerSize : 0);
    if (kind_ == kTableInterior) return std::min(pageEnd, pos + readVarint(b_, pos, pageEnd).len);
    const Varint payload = readVarint(b_, pos, pageEnd);
    if (payload.len == 0) return at;
    pos += payload.len;
    if (kind_ == kTableLeaf) {
        const Varint key = readVarint(b_, pos, pageEnd);
        if (key.len == 0) return at;
        pos += key.len;
    }
    const std::size_t usable = usable_;
    const bool table = kind_ == kTableInterior || kind_ == kTableLeaf;
    const std::size_t maxLocal = table ? usable - kTableLeafLocalSlack
                                       : (usable - kLocalHeaderSlack) * kMaxIndexLocalShare / kLocalFraction - kLocalSlack;
    const std::size_t minLocal = (usable - kLocalHeaderSlack) * kMinLocalShare / kLocalFraction - kLocalSlack;
    std::uint64_t local = payload.value;
    if (local > maxLocal) {
        local = minLocal + (payload.value - minLocal) % (usable - kOverflowPointerSize);
        if (local > maxLocal) local = minLocal;
        local += kOverflowPointerSize;  // the first overflow page number
    }
    return pos + static_cast<std::size_t>(std::min<std::uint64_t>(local, pageEnd - pos));
}

// Whether [from, to) straddles what the page's own header says is in use: the header and
// its cell pointers (or a freelist trunk's list), the 4-byte header of a free block, or a
// live cell (a record wholly inside one live cell is that cell's row).
bool Scan::overlapsLiveCell(std::size_t from, std::size_t to) {
    if (!liveMapped_) {
        mapLiveCells(pageStart_, pageEnd_);
        liveMapped_ = true;
    }
    if (from < fixedEnd_) return true;
    if (!btree_) return false;
    // the free-block chain, read as far as needed (it runs upwards)
    while (nextBlock_ != 0 && pageStart_ + nextBlock_ < to && blocks_.size() < pageSize_ / kFreeblockHeaderSize) {
        const std::size_t at = pageStart_ + nextBlock_;
        if (at + kFreeblockHeaderSize > pageEnd_) {
            nextBlock_ = 0;
            break;
        }
        blocks_.push_back(at);
        const std::size_t next = byteorder::readBE16(b_ + at + kFreeblockNextOffset);
        nextBlock_ = next > nextBlock_ ? next : 0;  // anything else is damage
    }
    const auto block = std::upper_bound(blocks_.begin(), blocks_.end(), from > kFreeblockHeaderSize ? from - kFreeblockHeaderSize : 0);
    if (block != blocks_.end() && *block < to) return true;
    // the last cell that starts before `to`; cells do not overlap each other
    const auto cell = std::lower_bound(starts_.begin(), starts_.end(), to);
    if (cell == starts_.begin()) return false;
    const std::size_t start = *(cell - 1);
    if (start > from) return true;
    const std::size_t end = cellEnd(start);
    return end > from && to > end;
}

// Reads the header from `pos`, where column `firstColumn`'s serial type lies, applying
// the general and column rules. Columns before `firstColumn` must already be in cols_.
bool Scan::parseFrom(std::size_t pos, int firstColumn, Found& f) {
    const std::size_t headerPos = pos;
    int n = wideLayout_ ? std::max(baseColumns_, kWideCallColumns) : baseColumns_;
    bool wide = wideLayout_;
    pendingWide_ = false;
    std::size_t contentStart = 0;
    bool ended = false;
    std::uint64_t total = firstColumn == 2 ? serialLength(types_[1]) : 0;  // column 1 found before the header
    std::uint64_t nonText = 0;
    std::uint16_t* const texts = texts_.data();
    std::size_t nt = total ? (texts[0] = 1, 1) : 0;
    // Locals, so that the loop keeps them in registers across its stores into cols.
    const std::uint8_t* const b = b_;
    const std::size_t size = size_;
    const std::uint64_t* const oneByte = oneByte_.data();
    const Special* const special = special_.data();
    std::uint32_t* const types = types_.data();
    std::uint32_t* const offs = offs_.data();
    const bool anySpecial = hasSpecial_;
    const bool useRanges = useRanges_;
    for (int c = firstColumn; c < n; ++c) {
        // Common case: one-byte serial types in columns without a layout rule.
        if (!anySpecial) {
            const std::size_t room =
                std::min({static_cast<std::size_t>(n - c), size - std::min(size, pos), kRun});
            const std::uint8_t* h = b + pos;
            std::size_t k = 0;
            if (!(useRanges ? blocks<true>(h, room, c, k, total, nonText, nt)
                            : blocks<false>(h, room, c, k, total, nonText, nt)))
                return false;
            const std::uint64_t* entry = oneByte + static_cast<std::size_t>(c + static_cast<int>(k)) * 128;
            const auto base = static_cast<std::uint32_t>(total);
            std::uint64_t sums = 0;
            for (; k < room; ++k, entry += 128) {
                const std::uint8_t t = h[k];
                if (t >= 0x80) break;
                const std::uint64_t e = entry[t];
                if (e == kRejected) return false;
                types[c + static_cast<int>(k)] = t;
                offs[c + static_cast<int>(k)] = base + static_cast<std::uint32_t>(sums & kLengthMask);
                // written at the next free place; kept when this column is a text
                texts[nt + (sums >> kTextShift)] = static_cast<std::uint16_t>(c + static_cast<int>(k));
                sums += e;
            }
            total += sums & kLengthMask;
            nonText += (sums >> kNonTextShift) & kLengthMask;
            nt += sums >> kTextShift;
            pos += k;
            c += static_cast<int>(k);
            if (c >= n) break;
        } else if (pos < size && b[pos] < 0x80 && special[c] == Special::None) {
            const std::uint8_t t = b[pos];
            const std::uint64_t e = oneByte[static_cast<std::size_t>(c) * 128 + t];
            if (e == kRejected) return false;
            types[c] = t;
            offs[c] = static_cast<std::uint32_t>(total);
            texts[nt] = static_cast<std::uint16_t>(c);
            nt += e >> kTextShift;
            total += e & kLengthMask;
            nonText += (e >> kNonTextShift) & kLengthMask;
            ++pos;
            continue;
        }
        const auto ci = static_cast<std::size_t>(c);
        const Varint v = readVarint(b_, pos, size_);
        if (v.len == 0 || v.value > 0xFFFFFFFFull) return false;
        const auto t = static_cast<std::uint32_t>(v.value);
        const Special sp = special_[ci];
        if (sp == Special::EndUnlessNull && t != 0) {
            // emitted as null, the row keeps its length
            for (int k = c; k < n; ++k) {
                types[k] = 0;
                offs[k] = static_cast<std::uint32_t>(total);
            }
            contentStart = pos;
            ended = true;
            break;
        }
        if (sp == Special::EndUnlessZero && t != kSerialNull && t != kSerialZero) {
            contentStart = pos;
            n = c;  // the row ends before this column
            ended = true;
            break;
        }
        if (t == 10 || t == 11) return false;
        const std::uint32_t len = serialLength(t);
        if (len > pageSize_) return false;
        switch (sp) {
            case Special::LayoutSwitch:
                if (t == 85) {
                    if (!wide) {
                        wide = true;
                        pendingWide_ = true;
                        n = std::max(n, kWideCallColumns);
                    }
                } else if (wide) {
                    return false;
                }
                break;
            case Special::LayoutFollow:
                if (t != 85 && !wide) return false;
                break;
            default:
                if (!rules_[static_cast<std::size_t>(c)].allows(t)) return false;
        }
        types[ci] = t;
        offs[ci] = static_cast<std::uint32_t>(total);
        total += len;
        if (serialClass(t) != kText) nonText += len;
        else if (len) texts[nt++] = static_cast<std::uint16_t>(c);
        pos += v.len;
    }
    if (!ended) contentStart = pos;
    // A record lies within its page; content beyond the page end is on overflow pages or
    // belongs to nothing, and past the end of the file there is no content at all.
    if (contentStart + total > pageEnd_) return false;
    f.headerPos = firstColumn == 2 ? headerPos - 1 : headerPos;
    f.contentEnd = contentStart + total;
    f.contentStart = contentStart;
    f.resume = contentStart + nonText;
    f.columns = n;
    f.firstColumn = firstColumn;
    f.key = 0;
    textCount_ = nt;
    if (overlapsLiveCell(f.headerPos, f.contentEnd)) {
        // A later cell took part of this record's place; where this record's own cell
        // surely began inside the held record, that record was written over too.
        if (held_ && verifiedCellStart(f) < heldEnd_) held_ = false;
        return false;
    }
    return true;
}

// Where the cell of a found record begins, when that can be told for sure: the header
// size before column 0's type measures the header, and either the payload size and rowid
// before it are intact (the payload size measures header and content) or a free-block
// header was written over their first four bytes: a block that covers this cell and
// fits the page, whose next block lies beyond it, followed by what is left of the rowid
// (continuation bytes, then the rowid's last byte). Otherwise (prefix overwritten by
// something else, or not a cell start) kUnknownStart.
std::size_t Scan::verifiedCellStart(const Found& f) const {
    const std::size_t column0 = f.firstColumn == 0 ? f.headerPos : f.headerPos - 1;
    std::size_t hs, ks;
    std::uint64_t headerSize, key;
    if (!varintEndingAt(b_, column0, pageStart_, hs, headerSize) || headerSize != f.contentStart - hs) {
        if (f.firstColumn == 0) return kUnknownStart;
        Anchor anchor;
        return blockBefore(f.headerPos, f.contentEnd, anchor);
    }
    const std::uint64_t real = f.contentEnd - hs;
    std::size_t payloadBytes = 1;
    while (payloadBytes < 8 && (real >> (7 * payloadBytes)) != 0) ++payloadBytes;
    // The rowid ends where the payload size's last byte (high bit clear) is; the payload
    // size is compared byte for byte with the size this record has.
    if (varintEndingAt(b_, hs, pageStart_, ks, key, 9) && ks >= pageStart_ + payloadBytes) {
        bool same = true;
        for (std::size_t i = 0; i < payloadBytes && same; ++i) {
            const auto want = static_cast<std::uint8_t>(((real >> (7 * (payloadBytes - 1 - i))) & 0x7Fu) |
                                                        (i + 1 < payloadBytes ? 0x80u : 0u));
            same = b_[ks - payloadBytes + i] == want;
        }
        if (same) return ks - payloadBytes;
    }
    return blockOverPrefix(hs, payloadBytes, f.contentEnd);
}

// The start of a cell whose header size lies at hs and whose payload size took
// `payloadBytes` bytes, when a free-block header was written over the cell's first four
// bytes (payload size and rowid) and the block holds the cell up to `cellEnd`: the
// block's start, or kUnknownStart.
std::size_t Scan::blockOverPrefix(std::size_t hs, std::size_t payloadBytes, std::size_t cellEnd) const {
    for (std::size_t keyBytes = 1; keyBytes <= 9; ++keyBytes) {
        const std::size_t prefix = payloadBytes + keyBytes;
        if (prefix < kFreeblockHeaderSize) continue;  // the block header must lie within the prefix
        if (prefix - kFreeblockHeaderSize > keyBytes) break;  // the payload size would show behind the block header
        if (hs < pageStart_ + kLeafHeaderSize + prefix) break;
        const std::size_t start = hs - prefix;
        if (prefix > kFreeblockHeaderSize && (b_[hs - 1] & 0x80u)) break;  // the rowid's last byte
        if (prefix > kFreeblockHeaderSize + 1 && !(b_[hs - (prefix - kFreeblockHeaderSize)] & 0x80u))
            break;  // the rowid's other bytes
        if (blockHolds(start, cellEnd) != Anchor::None) return start;
    }
    return kUnknownStart;
}

// A candidate right after the held record (its start column's type at q) whose header
// could not be read whole (a later write cut it short) may still show where its cell
// began: column 0's type one its rule allows, before it a header size past the held record's end that gives each
// column a byte at least, neither of them under what the page has in use (a free-block
// header of its chain there means they were written over), and before them a free-block
// header over the payload size and rowid that holds the whole header (the cell was
// deleted). When that start lies inside the held record, the held record's last bytes
// were that cell's first ones: it is not taken.
void Scan::dropHeldUnderCutCell(std::size_t q) {
    if (s_.locate != Locate::Plain) return;
    const std::size_t column0 = s_.startColumn == 1 ? q - 1 : q;
    if (b_[column0] >= kOneByteVarints || !rules_[0].allows(b_[column0])) return;
    std::size_t hs;
    std::uint64_t headerSize;
    if (!varintEndingAt(b_, column0, pageStart_, hs, headerSize) || hs < heldEnd_) return;
    if (overlapsLiveCell(hs, column0 + 1)) return;
    const auto columns = static_cast<std::uint64_t>(baseColumns_);
    if (headerSize <= columns || headerSize > columns * kMaxVarintBytes + kMaxVarintBytes) return;
    const std::size_t headerEnd = hs + static_cast<std::size_t>(headerSize);
    if (headerEnd > pageEnd_) return;
    // The payload holds the header at least: its size takes one byte or more.
    for (std::size_t payloadBytes = headerSize < kOneByteVarints ? 1 : 2; payloadBytes <= kMaxPayloadSizeBytes; ++payloadBytes)
        if (blockOverPrefix(hs, payloadBytes, headerEnd) < heldEnd_) {
            held_ = false;
            return;
        }
}

// The rowid of a first-attempt record: the varint before column 0's type byte is the
// header size and the one before it the rowid. A header size that does not match the
// header just read means those bytes were overwritten (a free-block header), so the key
// is not trusted and stays 0.
void Scan::readKey(std::size_t column0, std::size_t lowest, Found& f) const {
    std::size_t hs, ks;
    std::uint64_t headerSize, key;
    if (varintEndingAt(b_, column0, lowest, hs, headerSize) && headerSize == f.contentStart - hs &&
        varintEndingAt(b_, hs, lowest, ks, key))
        f.key = key;
}

// One header parse for the byte at q; `firstAttempt` is false for the retries over a
// free-block header, where q is the start position itself.
bool Scan::tryAt(std::size_t q, bool firstAttempt, std::size_t pageStart, Found& f) {
    switch (s_.locate) {
        case Locate::Plain:
        case Locate::FromStart:
            if (!parseFrom(q, s_.startColumn, f)) return false;
            if (s_.readKey && firstAttempt) readKey(q - 1, pageStart, f);
            return true;
        case Locate::NoSignature: {
            const Varint a = readVarint(b_, q, size_);
            if (a.len == 0) return false;
            const Varint b = readVarint(b_, q + a.len, size_);
            if (b.len == 0) return false;
            const auto evenSmall = [](std::uint64_t v) { return v >= 2 && v <= 12 && v % 2 == 0; };
            if (evenSmall(a.value) || evenSmall(b.value) || (a.value == 0 && b.value == 0)) return false;
            if (!parseFrom(q, 1, f)) return false;
            if (s_.readKey && firstAttempt) readKey(q - 1, pageStart, f);
            return true;
        }
        case Locate::ByteBefore: {
            if (q == 0) return false;
            const int v = static_cast<std::int8_t>(b_[q - 1]);
            const int len = (v - 13) / 2;
            if (len < 0) return false;
            types_[1] = 13 + 2 * static_cast<std::uint32_t>(len);
            offs_[1] = 0;
            return parseFrom(q, 2, f);
        }
        case Locate::TwoBefore: {
            std::size_t s2, s1;
            std::uint64_t v;
            if (!varintEndingAt(b_, q, pageStart, s2, v) || !varintEndingAt(b_, s2, pageStart, s1, v))
                return false;
            if (!parseFrom(s1, 1, f)) return false;
            if (firstAttempt) readKey(s1 - 1, pageStart, f);
            return true;
        }
        case Locate::LookBack:
            for (std::size_t k = 1; k <= 4 && k <= q - pageStart; ++k) {
                const Varint v = readVarint(b_, q - k, size_);
                if (v.len != 0 && v.value > 12 && (v.value & 1u)) return parseFrom(q - k, 0, f);
            }
            return false;
    }
    return false;
}

// The second and third attempts at a start whose first bytes a free-block header
// overwrote. The record is taken to begin three bytes before p; its key is lost.
bool Scan::retryAt(std::size_t p, std::size_t pageStart, Found& f) {
    if (s_.locate == Locate::FromStart) return false;  // same parse as the first attempt
    if (s_.startColumn != 0) return tryAt(p, false, pageStart, f) && complete(f);
    for (const std::size_t at : {p + 1, p + 2}) {
        types_[0] = 0;
        if (parseFrom(at, 1, f) && restoreColumn0(p, f) && complete(f)) return true;
    }
    return false;
}

// Column 0's type byte lies under the free-block header, but its content is still in
// front of column 1's. The free block's size (the two bytes ending at p) measures the
// whole cell when the block holds just this cell, which gives column 0's length; a
// length that fits no value of the column's rule means the block holds more, and the
// content cannot be placed, so the record is not taken.
bool Scan::restoreColumn0(std::size_t p, Found& f) {
    const std::size_t blockSize = byteorder::readBE16(b_ + p - 1);  // the free block's size field
    const std::size_t cellStart = p - 3;
    if (blockSize < f.contentEnd - cellStart) return false;
    const std::size_t len = blockSize - (f.contentEnd - cellStart);
    if (len == 0) return true;  // column 0 held no bytes: the parse is aligned as it is
    const std::size_t end = f.contentEnd + len;
    if (end > pageEnd_) return false;
    const Rule& rule = rules_[0];
    std::uint32_t type;
    if (len <= 4 && rule.allows(static_cast<std::uint32_t>(len))) {
        type = static_cast<std::uint32_t>(len);
    } else if (rule.text && len < 0x7FFFFFF0u / 2) {
        // a name or identifier: printable text only
        const std::uint8_t* t = b_ + f.contentStart;
        for (std::size_t i = 0; i < len; ++i)
            if (t[i] < 0x20 || t[i] == 0x7F) return false;
        type = static_cast<std::uint32_t>(13 + 2 * len);
    } else {
        return false;
    }
    if (overlapsLiveCell(f.headerPos, end)) return false;
    types_[0] = type;
    offs_[0] = 0;
    for (int c = 1; c < f.columns; ++c) offs_[static_cast<std::size_t>(c)] += static_cast<std::uint32_t>(len);
    f.firstColumn = 0;
    f.contentEnd = end;
    if (serialClass(type) != kText) f.resume += len;
    return true;
}

void Scan::flush() {
    if (held_) sink_(heldRow_);
    held_ = false;
}

// Checks the texts of the record just parsed. False when one shows bytes written over it:
// the record is not taken, but where its cell surely began inside the held record, that
// record was written over too.
bool Scan::complete(const Found& f) {
    if (textsClean(f)) return true;
    if (held_ && verifiedCellStart(f) < heldEnd_) held_ = false;
    return false;
}

bool Scan::textsClean(const Found& f) {
    const std::uint8_t* const content = b_ + f.contentStart;
    curCells_ = static_cast<std::size_t>(f.columns);
    if (s_.zeroByteDrops) {
        // A text holding a zero byte gives no cell: list the columns that do.
        cellColumns_.clear();
        std::size_t t = 0;
        for (int c = 0; c < f.columns; ++c) {
            if (t < textCount_ && texts_[t] == c) {
                const std::uint16_t col = texts_[t++];
                if (c > 0 && std::memchr(content + offs_[col], 0, serialLength(types_[col]))) continue;
            }
            cellColumns_.push_back(static_cast<std::uint16_t>(c));
        }
        curCells_ = cellColumns_.size();
        return true;
    }
    if (!checkTexts_) return true;
    // Texts whose contents follow each other (columns between them hold no bytes) are
    // checked as one run.
    for (std::size_t i = 0; i < textCount_;) {
        const std::uint32_t from = offs_[texts_[i]];
        std::uint32_t to = from + serialLength(types_[texts_[i]]);
        for (++i; i < textCount_ && offs_[texts_[i]] == to; ++i) to += serialLength(types_[texts_[i]]);
        if (s_.controlsInTexts ? std::memchr(content + from, 0, to - from) != nullptr
                               : !cleanText(content + from, to - from, b_ + size_))
            return false;
    }
    return true;
}

void Scan::emit(const Found& f) {
    if (pendingWide_) wideLayout_ = true;
    if (held_ && std::min(f.headerPos, verifiedCellStart(f)) < heldEnd_)
        held_ = false;  // this record was written over the held one's content
    else
        flush();
    held_ = true;
    heldEnd_ = f.contentEnd;
    std::swap(heldTypes_, types_);
    std::swap(heldOffs_, offs_);
    const std::uint16_t* map = nullptr;
    if (s_.zeroByteDrops && curCells_ != static_cast<std::size_t>(f.columns)) {
        std::swap(heldCellColumns_, cellColumns_);
        map = heldCellColumns_.data();
    }
    heldRow_ = RowView(heldTypes_.data(), heldOffs_.data(), curCells_, b_ + f.contentStart, f.key,
                       f.firstColumn == 0 && heldTypes_[0] != 0, map);
}

void Scan::page(std::size_t pageStart, std::size_t pageEnd, bool firstPage) {
    firstPage_ = firstPage;
    if (s_.nullBefore) listBlockStarts(pageStart, pageEnd);
    wideLayout_ = false;
    pageEnd_ = pageEnd;
    pageStart_ = pageStart;
    liveMapped_ = false;  // mapped when the page's first record is found
    scanPage(pageStart, pageEnd);
    flush();
}

// Whether the record whose column 1 type lies at q really begins there. A cell reads
// payload size, rowid, header size, column 0's type (0: the rowid alias), column 1's type.
// Either the header size and column 0 are intact and the header size measures exactly
// the header just parsed, or a free-block header (next block, block size) was written
// over the cell's first four bytes, ending right before column 0 or column 1, and the
// block holds the record: exactly, or with room to spare when the freed space was merged
// with the free block that followed.
Scan::Anchor Scan::anchorOf(std::size_t q, std::size_t pageStart, const Found& f) const {
    if (!b_[q - 1]) {
        std::size_t hs;
        std::uint64_t headerSize;
        if (varintEndingAt(b_, q - 1, pageStart, hs, headerSize) && headerSize == f.contentStart - hs)
            return Anchor::Exact;
    }
    Anchor anchor;
    blockBefore(q, f.contentEnd, anchor);
    return anchor;
}

// Whether the four bytes at `block` read as a free-block header over a cell that ends at
// `cellEnd`: Exact when the block is that cell, Loose when it holds the cell and more (the
// freed space merged with the free block after it).
Scan::Anchor Scan::blockHolds(std::size_t block, std::size_t cellEnd) const {
    const std::size_t pageBytes = pageEnd_ - pageStart_;
    if (block < pageStart_ + kLeafHeaderSize || cellEnd < block) return Anchor::None;
    const std::size_t next = byteorder::readBE16(b_ + block + kFreeblockNextOffset);
    const std::size_t size = byteorder::readBE16(b_ + block + kFreeblockSizeOffset);
    const std::size_t offset = block - pageStart_;
    const std::size_t cell = cellEnd - block;
    if (size < cell || offset + size > pageBytes) return Anchor::None;
    if (next != 0 && (next < offset + size || next >= pageBytes)) return Anchor::None;
    return size == cell ? Anchor::Exact : Anchor::Loose;
}

// A free-block header written over the first four bytes of the cell whose column 1 type
// lies at q: ending right before column 1, or before column 0 where that is still the
// null of the rowid alias. Returns the block's start (an exact one first) or kUnknownStart.
std::size_t Scan::blockBefore(std::size_t q, std::size_t cellEnd, Anchor& anchor) const {
    anchor = Anchor::None;
    std::size_t start = kUnknownStart;
    for (const std::size_t block : {q - 4, q - 5}) {
        if (q < pageStart_ + 5 || (block == q - 5 && b_[q - 1])) continue;
        const Anchor a = blockHolds(block, cellEnd);
        // Four bytes hold payload size, rowid, header size and column 0 only when the
        // payload size and the rowid fit one byte each.
        if (a == Anchor::None || (block == q - 4 && cellEnd - block - 2 > 127)) continue;
        if (a == Anchor::Exact) {
            anchor = a;
            return block;
        }
        anchor = a;
        start = block;
    }
    return start;
}

bool Scan::parseAnchored(std::size_t q, std::size_t pageStart, Found& f, Anchor& anchor) {
    const auto evenSmall = [](std::uint64_t v) { return v >= 2 && v <= 12 && v % 2 == 0; };
    const Varint a = readVarint(b_, q, size_);
    if (a.len == 0) return false;
    const Varint c = readVarint(b_, q + a.len, size_);
    if (c.len == 0 || evenSmall(a.value) || evenSmall(c.value) || (a.value == 0 && c.value == 0)) return false;
    if (!parseFrom(q, 1, f)) return false;
    anchor = anchorOf(q, pageStart, f);
    return anchor != Anchor::None;
}

// Every byte is a candidate for column 1's type; the anchor decides which parse is a
// record, so a cell's payload-size and rowid bytes never pass for its header.
void Scan::scanAnchored(std::size_t pageStart, std::size_t pageEnd) {
    const std::size_t first = pageStart + 16;
    const std::size_t limit = pageEnd - 10 + 2;
    Found f{};
    Anchor anchor = Anchor::None, nextAnchor = Anchor::None;
    for (std::size_t q = first; q < limit;) {
        if (!parseAnchored(q, pageStart, f, anchor)) {
            ++q;
            continue;
        }
        // A null column 1 right after a free-block header may be column 0 that the header
        // left intact: the parse one byte on decides when it fits the block exactly.
        if (anchor == Anchor::Loose && !b_[q] && q + 1 < limit) {
            Found g{};
            if (parseAnchored(q + 1, pageStart, g, nextAnchor) && nextAnchor == Anchor::Exact) {
                ++q;
                continue;
            }
            parseFrom(q, 1, f);  // restore this parse's columns
        }
        if (!complete(f)) {
            ++q;
            continue;
        }
        emit(f);
        q = std::max(f.resume, q + 1);
    }
}

void Scan::scanPage(std::size_t pageStart, std::size_t pageEnd) {
    if (pageEnd < pageStart + 14 + 10) return;
    const std::size_t start = pageStart + 14;
    const std::size_t limit = pageEnd - 10;  // start positions lie before this
    const auto w = static_cast<std::size_t>(s_.window);
    Found f{};

    if (s_.anchored) {
        scanAnchored(pageStart, pageEnd);
        return;
    }
    if (s_.locate == Locate::NoSignature) {
        for (std::size_t p = start; p < limit;) {
            if (!b_[p]) {
                ++p;
                continue;
            }
            if ((tryAt(p + 2, true, pageStart, f) && complete(f)) || (freeblockMark(p) && retryAt(p, pageStart, f))) {
                emit(f);
                p = std::max(f.resume, p + 1);
            } else {
                ++p;
            }
        }
        return;
    }

    const std::size_t sigEnd = limit + w - 1;  // a window never reaches past this
    std::size_t tried = start;                 // every q below this was tried and failed
    std::size_t nextSig = 0;                   // first signature byte >= tried (cached)
    std::size_t nextMark = 0;                  // first free-block mark >= p (cached)
    bool sigValid = false, markValid = false;
    const bool fromStart = s_.locate == Locate::FromStart;
    for (std::size_t p = start; p < limit;) {
        const std::size_t sigFrom = fromStart ? p : tried;
        if (!sigValid || nextSig < sigFrom) {
            nextSig = nextSignature(std::max(sigFrom, p), sigEnd);
            sigValid = true;
        }
        if (!fromStart && (!markValid || nextMark < p)) {
            nextMark = nextFreeblockMark(p, limit);
            markValid = true;
        }
        std::size_t target = nextSig >= sigEnd ? limit : std::max(p, nextSig + 1 - w);
        if (!fromStart) target = std::min(target, nextMark);
        if (target >= limit) break;
        p = target;
        if (!b_[p]) {
            ++p;
            continue;
        }
        bool found = false;
        if (fromStart) {
            // a signature byte anywhere in the window starts a parse at p itself
            found = nextSig < p + w && tryAt(p, true, pageStart, f) && complete(f);
        } else {
            // no signature byte lies between `tried` and nextSig: those starts fail at once
            tried = std::max({tried, p, std::min(nextSig, p + w)});
            for (std::size_t q = tried; q < p + w; ++q) {
                tried = q + 1;
                if (s_.signature[b_[q]] && (!s_.nullBefore || keyNullBefore(q) || blockHeaderBefore(q)) && quickCheck(q)) {
                    if (tryAt(q, true, pageStart, f)) {
                        if ((!s_.nullBefore || keyNullBefore(q) || blockBeforeHolds(q, f)) && complete(f)) {
                            found = true;
                            break;
                        }
                    } else if (held_ && q > heldEnd_ && q < heldEnd_ + kMaxCellPrefix) [[unlikely]] {
                        dropHeldUnderCutCell(q);
                    }
                }
            }
            if (!found && freeblockMark(p)) found = retryAt(p, pageStart, f);
        }
        if (found) {
            emit(f);
            p = std::max(f.resume, p + 1);
            tried = std::max(tried, p);
        } else {
            ++p;
        }
    }
}

}  // namespace undark::detail
