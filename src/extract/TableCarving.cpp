/*
 * Chooses how one table is carved. If the table's fixed carving code fits the live table, that
 * code is used; otherwise a carver is built from the table's CREATE TABLE text, read from the
 * database file and its write-ahead log. Every reason the table cannot be carved ends up in
 * `problem`, which ok() tests.
 */
#include "extract/TableCarving.h"

#include "undark/schema.h"

namespace quillmar::extract {

TableCarving carvingFor(const BackupDatabase& db, const std::string& table, undark::CarvingCode code,
                        int codeColumns, std::span<const Column> columns, int liveWidth) {
    // Treats the code as fitting, so only the column-count check decides.
    return carvingFor(db, table, code, codeColumns, columns, liveWidth, true);
}

TableCarving carvingFor(const BackupDatabase& db, const std::string& table, undark::CarvingCode code,
                        int codeColumns, std::span<const Column> columns, int liveWidth, bool codeFits) {
    TableCarving out;
    // With a code of 20 columns, a live width of 0 or 20 takes this branch, and a live width of 22
    // takes the schema branch.
    if (codeFits && (liveWidth == 0 || liveWidth == codeColumns)) {
        out.carver = undark::Carver(code, codeColumns);
        out.cells = ColumnMap::carvedCells(columns);
        out.rowCells = static_cast<std::size_t>(codeColumns);
    } else {
        undark::SchemaRead schema;
        std::string error;
        if (!undark::readSchemaFile(db.path, db.walPath, schema, error)) {
            out.problem = table + ": the schema cannot be read to carve it (" + error + ")";
            return out;
        }
        const undark::SchemaEntry* entry = undark::findTable(schema, table);
        if (!entry) {
            out.problem = table + ": not in the schema, not carved";
            return out;
        }
        out.carver = undark::Carver::forTable(entry->sql);
        // The described columns are found by name among the columns of the derived shape.
        out.cells = ColumnMap::fromNames(out.carver.columnNames(), columns);
        out.rowCells = static_cast<std::size_t>(out.carver.columnCount());
        out.derived = true;
    }
    // A carver can be built yet still be unusable; on the two early returns the carver keeps its
    // default of -1.
    if (!out.carver.ok()) out.problem = table + ": not carved (" + out.carver.error() + ")";
    return out;
}

std::string carvingShapeText(bool derived, int codeNumber) {
    return derived ? std::string("the shape of its schema") : "carving code " + std::to_string(codeNumber);
}

}  // namespace quillmar::extract
