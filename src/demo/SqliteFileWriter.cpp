#include "demo/SqliteFileWriter.h"

#include <cstdio>
#include <stdexcept>

namespace quillmar::demo {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}
}  // namespace

SqliteFileWriter::SqliteFileWriter(const std::filesystem::path& file) {
    std::error_code ec;
    // Any existing file is removed first, with errors ignored, so each maker starts from an empty
    // database.
    std::filesystem::remove(file, ec);
    if (sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        fail(db_, "cannot create " + file.string());
    // Deleted rows must stay in the file, as they do on the phone.
    exec("PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE; PRAGMA auto_vacuum=NONE; "
         "PRAGMA synchronous=OFF;");  // fixtures need no durability
}

SqliteFileWriter::~SqliteFileWriter() {
    try {
        close();
    } catch (...) {
    }
}

void SqliteFileWriter::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + sql.substr(0, 200));
    }
}

sqlite3_stmt* SqliteFileWriter::statement(const std::string& sql) {
    // Statements are found by a linear search on the exact SQL text and live until close, so each
    // distinct string is prepared once per connection.
    for (auto& [text, stmt] : cache_)
        if (text == sql) return stmt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        fail(db_, "prepare " + sql.substr(0, 200));
    cache_.emplace_back(sql, stmt);
    return stmt;
}

std::int64_t SqliteFileWriter::run(const std::string& sql, const std::vector<SqlValue>& values) {
    sqlite3_stmt* stmt = statement(sql);
    // Reset and clear before binding, so a reused statement starts with no values left from its
    // last run; placeholders beyond the values given stay NULL.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        const SqlValue& v = values[i];
        if (const auto* n = std::get_if<std::int64_t>(&v))
            sqlite3_bind_int64(stmt, at, *n);
        else if (const auto* d = std::get_if<double>(&v))
            sqlite3_bind_double(stmt, at, *d);
        else if (const auto* s = std::get_if<std::string>(&v))
            sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else if (const auto* b = std::get_if<SqlBlob>(&v))
            sqlite3_bind_blob(stmt, at, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, at);
    }
    int rc;
    // Steps until done and discards any rows; any result code other than SQLITE_DONE throws with
    // the SQLite message.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(db_, "step " + sql.substr(0, 200));
    // For DELETE or UPDATE this still returns the rowid of the connection's last insert, which
    // those callers ignore.
    return sqlite3_last_insert_rowid(db_);
}

void SqliteFileWriter::begin() {
    if (!inTransaction_) exec("BEGIN");
    inTransaction_ = true;
}

void SqliteFileWriter::commit() {
    if (inTransaction_) exec("COMMIT");
    inTransaction_ = false;
}

void SqliteFileWriter::close() {
    if (!db_) return;
    commit();
    // Cached statements are finalized before sqlite3_close, which refuses to close while
    // unfinalized statements remain.
    for (auto& entry : cache_) sqlite3_finalize(entry.second);
    cache_.clear();
    sqlite3_close(db_);
    // Set to null so later close calls, including the destructor's, return at once.
    db_ = nullptr;
}

std::string uuidFromSeed(std::uint64_t seed) {
    // splitmix64 gives well spread, reproducible bits.
    auto next = [&seed]() {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // Two 64-bit draws fill the 8-4-4-4-12 layout. a supplies the first 32 bits and then 16 and
    // 16; b supplies its top 16 bits and then its low 48. The same seed always gives the same
    // text.
    const std::uint64_t a = next(), b = next();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

}  // namespace quillmar::demo
