#pragma once
// How one table of a located database is carved. A carving code describes its table as
// one iOS release laid it out; phones change their tables with every release. So a table
// is carved with its code when the live table has the column count the code expects, and
// otherwise with a shape derived from the table's own CREATE TABLE (read from the file
// and its write-ahead log), its described columns found by name in that shape.
//
//   const TableCarving how = carvingFor(database(), "message", undark::CarvingCode::Message,
//                                       kMessageColumns, liveWidth);
//   if (!how.ok()) problems.push_back(Problem::note(how.problem));
//   else carve(how.carver, span, [&](undark::RowView row) {
//       if (row.size() == how.rowCells) build(CarvedRowSource(row, how.cells));
//   });
#include <span>
#include <string>

#include "extract/BackupDatabase.h"
#include "extract/Columns.h"
#include "undark/carver.h"
#include "undark/codes.h"

namespace quillmar::extract {

struct TableCarving {
    undark::Carver carver{-1};
    ColumnMap cells;             // where the described columns are in carved rows
    std::size_t rowCells = 0;    // the cells a carved row of this table has
    bool derived = false;        // the shape comes from the table's schema
    std::string problem;         // why the table cannot be carved ("" when it can)
    bool ok() const { return problem.empty(); }
};

// `codeColumns`: the column count the code's shape describes; `liveWidth`: the live
// table's column count (0 when it could not be read: the code is used).
TableCarving carvingFor(const BackupDatabase& db, const std::string& table, undark::CarvingCode code,
                        int codeColumns, std::span<const Column> columns, int liveWidth);
// The same, the code used only when `codeFits` as well: the caller has found that the
// live table keeps what the code's rules hold beyond its width (its columns where the
// code reads them, its keys and counts within the byte sizes the code allows).
TableCarving carvingFor(const BackupDatabase& db, const std::string& table, undark::CarvingCode code,
                        int codeColumns, std::span<const Column> columns, int liveWidth, bool codeFits);

// How a table was carved, for the counts of what carving restored: "carving code 17" or
// "the shape of its schema".
std::string carvingShapeText(bool derived, int codeNumber);

}  // namespace quillmar::extract
