#pragma once
// A small RAII writer over raw sqlite3 for the phone-database makers: opens a new
// file with secure_delete off (so deleted rows keep their bytes in free blocks and
// freed pages, as on a phone), runs statements and binds rows.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmar::demo {

// Bytes bound as a BLOB (a std::string is bound as TEXT).
struct SqlBlob {
    std::string bytes;
};
// One bound value: NULL, integer, real, text or blob.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, SqlBlob>;

class SqliteFileWriter {
public:
    // Creates (replacing) the database file. Throws std::runtime_error on failure.
    explicit SqliteFileWriter(const std::filesystem::path& file);
    ~SqliteFileWriter();
    SqliteFileWriter(const SqliteFileWriter&) = delete;
    SqliteFileWriter& operator=(const SqliteFileWriter&) = delete;

    void exec(const std::string& sql);
    // Runs one statement with the values bound in order; returns the last insert rowid.
    std::int64_t run(const std::string& sql, const std::vector<SqlValue>& values);
    void begin();
    void commit();
    // Closes the connection (idempotent); the file is complete afterwards.
    void close();
    sqlite3* handle() const { return db_; }

private:
    sqlite3_stmt* statement(const std::string& sql);
    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
    bool inTransaction_ = false;
};

// A deterministic 36-character upper-case UUID text made from a seed (guid columns).
std::string uuidFromSeed(std::uint64_t seed);

}  // namespace quillmar::demo
