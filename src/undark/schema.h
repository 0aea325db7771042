#pragma once
// A table's layout as its CREATE TABLE text declares it, for carving tables the carving
// codes do not know (or know in an older layout). The parser is bounded: texts over
// kMaxSchemaText bytes and tables of more than 2000 columns are refused with an error,
// never parsed further.
//
//     undark::TableSchema table;
//     std::string error;
//     if (!undark::parseCreateTable(sqlFromSqliteMaster, table, error)) return problem(error);
//     undark::Carver carver(table);   // a shape derived from the columns (schema_shape.cpp)
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace undark {

// Column affinity, by SQLite's rules on the declared type (STRICT types map the same way,
// ANY to Blob).
enum class Affinity { Integer, Text, Blob, Real, Numeric };

struct TableColumn {
    std::string name;
    std::string type;       // the declared type as written ("" when none)
    Affinity affinity = Affinity::Blob;
    bool notNull = false;
    bool rowidAlias = false;  // the INTEGER PRIMARY KEY: stored as null, its value is the rowid
    bool stored = true;       // false for a VIRTUAL generated column (absent from records)
};

struct TableSchema {
    std::string name;
    std::vector<TableColumn> columns;  // in declaration order
    bool strict = false;
};

inline constexpr std::size_t kMaxSchemaText = 256u << 10;

// Parses `sql` as one CREATE TABLE statement. False, with `error` saying why, for any
// other text, for WITHOUT ROWID tables (their rows lie in index pages) and for more
// columns than SQLite allows.
bool parseCreateTable(std::string_view sql, TableSchema& table, std::string& error);

// The affinity SQLite gives a declared type.
Affinity affinityOf(std::string_view declaredType);

}  // namespace undark
