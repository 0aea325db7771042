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
#include <cstdint>
#include <span>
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

// One row of a database's schema table (sqlite_master).
struct SchemaEntry {
    std::string type, name, tableName, sql;  // type: "table", "index", "view", "trigger"
    std::int64_t rootPage = 0;
};

struct SchemaRead {
    std::vector<SchemaEntry> entries;
    std::vector<std::string> warnings;  // damage met; what could be read is in `entries`
};

// Reads the schema table of a database image with our own page reader (no SQLite): page
// by page from the main file, or from the write-ahead log `wal` where it holds a newer
// committed version of the page (as SQLite would see the database). `wal` may be empty;
// `db` may be empty or shorter than a page when everything lives in the log. Bounded:
// cycles, damaged pages and overlong entries give warnings. False, with `error` set, when
// no page 1 can be read at all.
bool readSchema(std::span<const std::uint8_t> db, std::span<const std::uint8_t> wal, SchemaRead& out,
                std::string& error);
// The same for files; `walPath` may be "" (no log).
bool readSchemaFile(const std::string& dbPath, const std::string& walPath, SchemaRead& out, std::string& error);

// The CREATE TABLE text of table `name` (compared without regard to ASCII case), or
// nullptr when the schema has no such table.
const SchemaEntry* findTable(const SchemaRead& schema, std::string_view name);

}  // namespace undark
