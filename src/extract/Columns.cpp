#include "extract/Columns.h"

#include <algorithm>
#include <bit>

#include "records/TextConv.h"

namespace quillmar::extract {

namespace {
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
                map.positions_[static_cast<std::size_t>(c.id)] = static_cast<int>(i);
                break;
            }
    }
    return map;
}

int ColumnMap::width() const {
    int w = 0;
    for (int p : positions_) w = std::max(w, p + 1);
    return w;
}

// ---------------------------------------------------------------- live rows

std::string_view LiveRowSource::text(const Column& c) const {
    const char* t = q_.fieldText(map_.at(c));
    return t ? std::string_view(t) : std::string_view();
}

std::int64_t LiveRowSource::integer(const Column& c) const { return textToInt64(q_.fieldText(map_.at(c))); }

bool LiveRowSource::isNull(const Column& c) const { return q_.fieldIsNull(map_.at(c)); }

std::string_view LiveRowSource::blob(const Column& c) const {
    const int at = map_.at(c);
    if (q_.fieldIsNull(at)) return {};
    int length = 0;
    const unsigned char* bytes = q_.columnBlob(at, length);
    return bytes && length > 0 ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
                               : std::string_view();
}

// ---------------------------------------------------------------- carved rows

const undark::CellView* CarvedRowSource::cell(const Column& c) const {
    const int at = map_.at(c);
    if (at < 0 || static_cast<std::size_t>(at) >= row_.size()) return nullptr;
    cell_ = row_[static_cast<std::size_t>(at)];
    return &cell_;
}

std::string_view CarvedRowSource::text(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (!v) return {};
    if (v->type == undark::kText || (v->type == undark::kBlob && v->size < undark::kLargeBlobBytes))
        return v->bytes();
    decoded_.push_back(v->decode().text);
    return decoded_.back();
}

std::int64_t CarvedRowSource::integer(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (!v) return 0;
    switch (v->type) {
    case undark::kInt48:
    case undark::kInt64: return v->integer();
    case undark::kReal:
        return static_cast<std::int64_t>(std::bit_cast<double>(undark::bigEndian(v->data, 8)));
    default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->integer()));
    }
}

std::string_view CarvedRowSource::blob(const Column& c) const {
    const undark::CellView* v = cell(c);
    if (!v || (v->type != undark::kBlob && v->type != undark::kText)) return {};
    return v->bytes();
}

bool CarvedRowSource::isNull(const Column& c) const {
    const undark::CellView* v = cell(c);
    return !v || v->type == undark::kNull;
}

}  // namespace quillmar::extract
