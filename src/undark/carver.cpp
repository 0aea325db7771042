// The carver: a table shape (from a carving code) run over every page of a database
// image, in file order.
#include "undark/carver.h"

#include <algorithm>

#include "records/ByteOrder.h"
#include "undark/scan.h"
#include "undark/shape.h"

namespace undark {

using namespace detail;

// Range is checked first so only numbers from kFirstCarvingCode to kLastCarvingCode are cast to
// CarvingCode; a number in that range counts only when makeShape returns a shape.
bool Carver::isSupportedCode(int code) {
    return code >= kFirstCarvingCode && code <= kLastCarvingCode &&
           makeShape(static_cast<CarvingCode>(code)) != nullptr;
}

Carver::Carver(CarvingCode code, int expectedCells) : Carver(codeNumber(code), expectedCells) {}

// Each failure sets error_ and leaves shape_ empty, which makes ok() false and turns every later
// scan into a no-row return of true.
Carver::Carver(int code, int expectedCells) : code_(code) {
    if (code < kFirstCarvingCode || code > kLastCarvingCode) {
        error_ = "unknown carving code " + std::to_string(code) + " (codes are " + std::to_string(kFirstCarvingCode) +
                 " to " + std::to_string(kLastCarvingCode) + ")";
        return;
    }
    shape_ = makeShape(static_cast<CarvingCode>(code));
    if (!shape_) {
        error_ = "carving code " + std::to_string(code) + " has no table shape";
        return;
    }
    // The friend-message layout reads column 1 before its start column: it needs one more.
    const int minColumns = shape_->startColumn + (code == codeNumber(CarvingCode::QqFriendMessage) ? 1 : 0);
    // Any expectedCells below 1 takes the shape's default. The count must exceed minColumns: with
    // startColumn 2, a friend-message carver needs at least 4 columns.
    columns_ = expectedCells >= 1 ? expectedCells : shape_->defaultColumns;
    if (columns_ > kMaxColumns || columns_ <= minColumns) {
        error_ = "column count " + std::to_string(columns_) + " does not fit carving code " + std::to_string(code) +
                 " (at most " + std::to_string(kMaxColumns) + ")";
        columns_ = 0;
        shape_.reset();
    }
}

// Sorting and dropping duplicates lets scan walk pages in file order, visit each page once, and
// stop at the first page past the end.
void Carver::restrictToPages(std::vector<std::uint32_t> pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    pages_ = std::move(pages);
}

namespace {
// The freelist's trunk pages of a database image: (page start, bytes of it in use),
// sorted. Each trunk names the next one; a chain longer than the file is damage.
std::vector<std::pair<std::size_t, std::size_t>> trunkPages(std::span<const std::uint8_t> file,
                                                            const DbHeader& db) {
    std::vector<std::pair<std::size_t, std::size_t>> trunks;
    const std::size_t size = file.size();
    // One more than the pages the file holds bounds the chain walk, so a trunk chain that loops
    // back ends. For example, 4096 bytes of 1024-byte pages allow at most 5 trunks.
    const std::size_t pages = size / db.pageSize + 1;
    std::uint32_t trunk = db.firstTrunk;
    for (std::size_t guard = 0; trunk != 0 && guard < pages; ++guard) {
        // Page numbers start at 1, and trunk is nonzero here, so page 1 starts at offset 0.
        const std::size_t start = static_cast<std::size_t>(trunk - 1) * db.pageSize;
        if (start + kTrunkLeavesOffset > size) break;
        const std::size_t leaves = byteorder::readBE32(file.data() + start + kTrunkLeafCountOffset);
        // Used bytes are the trunk header plus 4-byte-style leaf entries, capped at the page size
        // so a damaged leaf count cannot reach past its page.
        trunks.emplace_back(start, std::min<std::size_t>(db.pageSize, kTrunkLeavesOffset + kTrunkLeafSize * leaves));
        trunk = byteorder::readBE32(file.data() + start + kTrunkNextOffset);
    }
    std::sort(trunks.begin(), trunks.end());
    return trunks;
}
}  // namespace

bool Carver::scan(std::span<const std::uint8_t> file, const ViewSink& sink, const ProgressFn& progress) const {
    DbHeader db;
    // An unusable carver or an unreadable header gives no rows but still returns true; false is
    // kept for a stop by progress.
    if (!ok() || !readDbHeader(file, db)) return true;

    Scan scan(*shape_, columns_, db, file, sink);
    const std::size_t size = file.size();
    const std::size_t pageSize = db.pageSize;
    scan.trunks_ = trunkPages(file, db);
    std::size_t done = 0;
    // Progress is reported every this many pages.
    constexpr std::size_t kProgressPages = 1024;
    const auto scanPage = [&](std::size_t start) {
        // The last page is clipped to the file's end. Offset 0 marks page 1, whose first 100 bytes
        // are the file header.
        scan.page(start, std::min(size, start + pageSize), start == 0);
        // done counts scanned pages, so progress runs every 1024 pages, and false comes back only
        // when progress asked to stop.
        return !(progress && (++done % kProgressPages) == 0 && !progress(start + pageSize, size));
    };
    if (pages_.empty()) {
        for (std::size_t start = 0; start + 1 < size; start += pageSize)
            if (!scanPage(start)) return false;
    } else {
        for (std::uint32_t number : pages_) {
            if (number == 0) continue;
            const std::size_t start = static_cast<std::size_t>(number - 1) * pageSize;
            // pages_ is sorted, so once one page starts past the end every later one does too.
            if (start + 1 >= size) break;
            if (!scanPage(start)) return false;
        }
    }
    // The final call only reports completion; its return value is ignored.
    if (progress) progress(size, size);
    return true;
}

bool Carver::scan(std::span<const std::uint8_t> file, const RowSink& sink, const ProgressFn& progress) const {
    // One row is reused for every record, so decodeRow can refill its storage unless the sink
    // moved it away.
    CarvedRow row;
    return scan(
        file,
        [&](RowView view) {
            decodeRow(view, row);
            sink(row);
        },
        progress);
}

std::vector<CarvedRow> Carver::scan(std::span<const std::uint8_t> file) const {
    std::vector<CarvedRow> rows;
    scan(file, [&](CarvedRow& r) { rows.push_back(std::move(r)); });
    return rows;
}

}  // namespace undark
