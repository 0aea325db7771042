#pragma once
// A phone table's columns, described once, and the two kinds of row they are read from:
// a live row of a query (columns found by name, a missing column reads empty) and a row
// carved out of the file (columns found by cell position in the carving shape). An
// extractor builds its record from a RowSource, so a live row and a carved row of the
// same table become records by the same code.
//
//   enum MessageColumn { kGuid, kText, kColumnCount };
//   constexpr Column kMessageColumns[] = {{kGuid, "guid", 1}, {kText, "text", 2}};
//   ColumnMap live = ColumnMap::fromQuery(query, kMessageColumns);   // once per query
//   LiveRowSource row(query, live);
//   CarvedRowSource carved(view, ColumnMap::carvedCells(kMessageColumns));
//   build(row); build(carved);                 // both read text(kMessageColumns[kText])
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/CppSQLite3.h"
#include "undark/carver.h"

namespace quillmar::extract {

struct Column {
    int id;               // the column's place in its table description (0, 1, 2 ...)
    const char* name;     // its name in the live table
    int carvedCell = -1;  // its cell in the rows of the carving shape; -1: not carved
};

// Where each described column is in one kind of row (-1: absent, reads empty).
class ColumnMap {
public:
    // Positions in a query's result, by column name (case-sensitive, first match).
    static ColumnMap fromQuery(const CppSQLite3Query& query, std::span<const Column> columns);
    // Positions in carved rows: each column's carvedCell.
    static ColumnMap carvedCells(std::span<const Column> columns);
    // Positions in carved rows of a shape whose columns are named in table order (a
    // shape derived from the table's schema).
    static ColumnMap fromNames(const std::vector<std::string>& tableColumns, std::span<const Column> columns);

    int at(const Column& c) const {
        return c.id >= 0 && static_cast<std::size_t>(c.id) < positions_.size() ? positions_[static_cast<std::size_t>(c.id)] : -1;
    }
    bool has(const Column& c) const { return at(c) >= 0; }
    // The largest position + 1: the cells a carved row must have to give every column.
    int width() const;
    // True when every column with a carved cell is named so at that position of a
    // live table (its column names in table order): the carving shape reads this
    // table's records where they are. A table of another shape must not be carved with
    // it (its cells would be read as the wrong columns).
    static bool carvedCellsFit(const std::vector<std::string>& tableColumns, std::span<const Column> columns);

private:
    std::vector<int> positions_;
};

// True when carved bytes read as a person's text: no control characters but tab, line
// feed and carriage return. Index and overflow pages can fit a table's carving shape by
// chance; their "texts" are runs of small bytes, and such a row is not a record.
bool isPlainText(std::string_view bytes);

class RowSource {
public:
    virtual ~RowSource() = default;
    // The column's text as stored (numbers as their decimal text); empty for NULL or a
    // missing column. Valid while the row is.
    virtual std::string_view text(const Column& c) const = 0;
    // The column's integer; 0 for a missing column. A live NULL or text reads 0, a
    // carved one -1 (the carver's value for a cell without a number).
    virtual std::int64_t integer(const Column& c) const = 0;
    virtual bool isNull(const Column& c) const = 0;
    // The column's stored bytes whole (a blob with zero bytes in it); empty for NULL or a
    // missing column. Valid while the row is.
    virtual std::string_view bytes(const Column& c) const = 0;
    // The column's floating-point value (times and durations stored as REAL): its text
    // read as a number; 0 for a missing column, NULL or text without a number.
    virtual double real(const Column& c) const;
};

class LiveRowSource final : public RowSource {
public:
    LiveRowSource(const CppSQLite3Query& query, const ColumnMap& map) : q_(query), map_(map) {}
    std::string_view text(const Column& c) const override;
    std::int64_t integer(const Column& c) const override;
    bool isNull(const Column& c) const override;
    std::string_view bytes(const Column& c) const override;
    // The value as SQLite reads it (no text in between).
    double real(const Column& c) const override;

private:
    const CppSQLite3Query& q_;
    const ColumnMap& map_;
};

class CarvedRowSource final : public RowSource {
public:
    CarvedRowSource(undark::RowView row, const ColumnMap& map) : row_(row), map_(map) {}
    // Texts and blobs under 1 MiB as stored; other values decoded to text (each kept
    // while the source lives, so several texts of one row can be held at once).
    std::string_view text(const Column& c) const override;
    // 64-bit for 6- and 8-byte integers, the double truncated for reals, the low 32
    // bits of smaller integers read as signed; the row's key for the row-key cell (-1
    // when the carver could not read it).
    std::int64_t integer(const Column& c) const override;
    bool isNull(const Column& c) const override;
    // Texts and blobs as they lie in the scanned bytes (a large blob too); other values
    // as text().
    std::string_view bytes(const Column& c) const override;
    // A real as stored, an integer as its value (no text in between).
    double real(const Column& c) const override;

private:
    const undark::CellView* cell(const Column& c) const;
    undark::RowView row_;
    const ColumnMap& map_;
    mutable undark::CellView cell_;
    mutable std::deque<std::string> decoded_;  // texts made for this row, kept with it
};

}  // namespace quillmar::extract
