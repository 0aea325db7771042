/*
 * Places each described column in a query result or carved row and reads values through the two
 * row sources. A ColumnMap is a vector indexed by column id, holding -1 where a column was not
 * placed. Both sources look up the position with map.at and read the query field or carved cell
 * there, turning missing, NULL or unreadable values into 0 or empty.
 */
#include "extract/Columns.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "records/TextConv.h"

namespace quillmar::extract {

namespace {
// Sized by the largest id + 1, with every slot -1. For ids 0 and 2 this gives [-1, -1, -1], and
// slot 1 stays -1.
std::vector<int> unresolved(std::span<const Column> columns) {
    int count = 0;
    for (const Column& c : columns) count = std::max(count, c.id + 1);
    return std::vector<int>(static_cast<std::size_t>(count), -1);
}
}  // namespace

ColumnMap ColumnMap::fromQuery(const CppSQLite3Query& query, std::span<const Column> columns) {
    ColumnMap map;
    map.positions_ = unresolved(columns);
    for (const Column& c : columns)
        if (c.id >= 0) map.positions_[static_cast<std::size_t>(c.id)] = query.columnIndex(c.name);
    return map;
}

ColumnMap ColumnMap::carvedCells(std::span<const Column> columns) {
    ColumnMap map;
    map.positions_ = unresolved(columns);
    for (const Column& c : columns)
        if (c.id >= 0) map.positions_[static_cast<std::size_t>(c.id)] = c.carvedCell;
    return map;
}

ColumnMap ColumnMap::fromNames(const std::vector<std::string>& tableColumns,
                               std::span<const Column> columns) {
    ColumnMap map;
    map.positions_ = unresolved(columns);
    for (const Column& c : columns) {
        if (c.id < 0) continue;
        for (std::size_t i = 0; i < tableColumns.size(); ++i)
            if (tableColumns[i] == c.name) {
                // The break keeps the first column of that name.
                map.positions_[static_cast<std::size_t>(c.id)] = static_cast<int>(i);
                break;
            }
    }
    return map;
}

bool ColumnMap::carvedCellsFit(const std::vector<std::string>& tableColumns, std::span<const Column> columns) {
    for (const Column& c : columns) {
        // Columns without a carved cell are not checked. An empty table list still fails, even if
        // no column is carved.
        if (c.carvedCell < 0) continue;
        const auto at = static_cast<std::size_t>(c.carvedCell);
        if (at >= tableColumns.size() || tableColumns[at] != c.name) return false;
    }
    return !tableColumns.empty();
}

int ColumnMap::width() const {
    int w = 0;
    // Positions {3, -1, 5} give a width of 6.
    for (int p : positions_) w = std::max(w, p + 1);
    return w;
}

double RowSource::real(const Column& c) const {
    const std::string_view t = text(c);
    if (t.empty()) return 0;
    // strtod needs a terminated text; numbers are short.
    char buf[64];
    // At most 63 bytes are copied. Longer texts are read only up to there.
    const std::size_t n = std::min(t.size(), sizeof buf - 1);
    std::memcpy(buf, t.data(), n);
    buf[n] = '\0';
    char* end = nullptr;
    const double v = std::strtod(buf, &end);
    // No digits read (end left at buf) or an infinite or NaN result gives 0. "1.5e3" gives 1500.
    return end == buf || !std::isfinite(v) ? 0 : v;
}

bool isPlainText(std::string_view bytes) {
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text counts as plain. An empty text is plain.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F) return false;
    }
    return true;
}

// ---------------------------------------------------------------- live rows

std::string_view LiveRowSource::text(const Column& c) const {
    const char* t = q_.fieldText(map_.at(c));
    return t ? std::string_view(t) : std::string_view();
}

std::int64_t LiveRowSource::integer(const Column& c) const { return textToInt64(q_.fieldText(map_.at(c))); }

bool LiveRowSource::isNull(const Column& c) const { return q_.fieldIsNull(map_.at(c)); }

std::string_view LiveRowSource::bytes(const Column& c) const {
    const int at = map_.at(c);
    // NULL is checked first, so a NULL blob reads as empty.
    if (q_.fieldIsNull(at)) return {};
    int length = 0;
    const unsigned char* data = q_.columnBlob(at, length);
    return data && length > 0 ? std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))
                              : std::string_view();
}

double LiveRowSource::real(const Column& c) const {
    const int at = map_.at(c);
    // A missing column (position -1) reads 0 without touching the query.
    if (at < 0 || q_.fieldIsNull(at)) return 0;
    const double v = q_.fieldDouble(at);
    return std::isfinite(v) ? v : 0;
}

// ---------------------------------------------------------------- carved rows

const undark::CellView* CarvedRowSource::cell(const Column& c) const {
    const int at = map_.at(c);
    if (at < 0 || static_cast<std::size_t>(at) >= row_.size()) return nullptr;
    // The cell is copied into cell_, so the pointer returned stays valid only until the next
    // cell() call.
    cell_ = row_[static_cast<std::size_t>(at)];
    return &cell_;
}

std::string_view CarvedRowSource::text(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (!v) return {};
    if (v->type == undark::kText || (v->type == undark::kBlob && v->size < undark::kLargeBlobBytes))
        return v->bytes();
    // A deque keeps earlier strings in place as more are added, so views returned for this row's
    // other columns stay valid.
    decoded_.push_back(v->decode().text);
    return decoded_.back();
}

std::int64_t CarvedRowSource::integer(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (!v) return 0;
    switch (v->type) {
    // A key of 0 means the carver could not read it, and reads as -1.
    case undark::kRowKey: return v->key != 0 ? static_cast<std::int64_t>(v->key) : -1;
    case undark::kInt48:
    case undark::kInt64: return v->integer();
    case undark::kReal: {
        // Bytes that are not a stored time may hold any double: out of range reads 0.
        const double d = std::bit_cast<double>(undark::bigEndian(v->data, 8));
        // The range check comes first because converting an out-of-range double to an integer is
        // undefined. For example, 1.5e19 reads 0.
        return d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    // Only the low 32 bits are read, as signed: 0xFFFFFFFF reads -1.
    default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->integer()));
    }
}

std::string_view CarvedRowSource::bytes(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (v && (v->type == undark::kText || v->type == undark::kBlob)) return v->bytes();
    return text(c);
}

double CarvedRowSource::real(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (!v) return 0;
    if (v->type == undark::kReal) {
        const double d = std::bit_cast<double>(undark::bigEndian(v->data, 8));
        return std::isfinite(d) ? d : 0;
    }
    // Text is parsed by the base class through text() and strtod.
    if (v->type == undark::kText) return RowSource::real(c);
    const std::int64_t n = v->integer();
    // NULL, blob and row-key cells read 0 even though an integer was fetched.
    return v->type == undark::kNull || v->type == undark::kBlob || v->type == undark::kRowKey ? 0 : static_cast<double>(n);
}

bool CarvedRowSource::isNull(const Column& c) const {
    const undark::CellView* v = cell(c);
    // A column with no cell in this row counts as NULL.
    return !v || v->type == undark::kNull;
}

}  // namespace quillmar::extract
