#pragma once
// Thin object layer over SQLite: a connection, a forward-only cursor and one exception
// type. Every library or usage error is thrown as CppSQLite3Exception; nothing returns an
// error code.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
namespace backupvfs {
struct Session;
}

// Code used for errors found by this layer itself.
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::exception {
public:
    // Message "NAME[code]: detail"; a null detail reads as empty.
    CppSQLite3Exception(int code, const char* detail);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception& operator=(const CppSQLite3Exception& other);
    virtual ~CppSQLite3Exception();

    int errorCode() const { return code_; }
    const char* errorMessage() const { return message_ ? message_ : ""; }
    const char* what() const noexcept override { return errorMessage(); }

    // Name of a result code: "SQLITE_OK" ... "SQLITE_RANGE", "SQLITE_ROW", "SQLITE_DONE",
    // "CPPSQLITE_ERROR" for 1000 and "UNKNOWN_ERROR" for any other (extended codes too).
    static const char* errorCodeAsString(int code);

private:
    int code_;
    char* message_;  // from sqlite3_mprintf, freed with sqlite3_free
};

class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement = true);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    // Finalizes its own statement first, then takes the other's; the source is left empty.
    CppSQLite3Query& operator=(CppSQLite3Query&& other);
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    // The checked accessors throw 1000 "Null Virtual Machine pointer" without a statement.
    bool atEnd() const;
    // Next row: at end after "done"; any error finalizes the statement and throws.
    void step();
    int columnCount() const;
    // Index of the first result column named exactly `name` (case-sensitive); -1 when
    // `name` is null or nothing matches.
    int columnIndex(const char* name) const;
    // Range-checked (throw 1000 "Invalid field index requested").
    const char* columnName(int i) const;
    const char* columnText(int i) const;  // null for a NULL value
    int columnType(int i) const;          // 1 integer, 2 float, 3 text, 4 blob, 5 null
    const unsigned char* columnBlob(int i, int& length) const;
    void finalizeStatement();

    // Lenient reads for extractors: an index outside the row (a column the table lacks,
    // found as -1 by columnIndex) reads as null text, 0 or an empty string.
    const char* fieldText(int i) const;
    std::string fieldString(int i) const;  // NULL reads as ""
    int64_t fieldInt64(int i) const;
    int32_t fieldInt(int i) const;
    double fieldDouble(int i) const;
    bool fieldIsNull(int i) const;  // also true for a missing column
    // By column name (columnIndex + the lenient read).
    std::string stringByName(const char* name) const { return fieldString(columnIndex(name)); }
    int64_t int64ByName(const char* name) const { return fieldInt64(columnIndex(name)); }

    sqlite3_stmt* statement() const { return stmt_; }

private:
    void checkStatement() const;
    void checkIndex(int i) const;
    bool inRange(int i) const { return stmt_ && i >= 0 && i < columns_; }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool atEnd_ = true;
    int columns_ = 0;
    bool owns_ = false;
};

class CppSQLite3DB {
public:
    explicit CppSQLite3DB(int busyTimeoutMs = 60000);
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens a database of a backup: read-only and immutable (URI "file:...?immutable=1",
    // full mutex), so the file and its folder are never written: no journal is rolled
    // back, no -wal or -shm is created (and a WAL is ignored). With openReadOnly below,
    // the one place where phone databases are opened. On failure the handle stays null
    // and the error is thrown. On success extended result codes are on and the busy
    // time-out is installed.
    void openFile(const std::string& path);
    // The URI openFile uses for a path (percent-encoded).
    static std::string immutableUri(const std::string& path);
    // Opens a backup database as the phone last saw it: the database file plus the
    // committed frames of its WAL, given by its own path (in a backup the WAL is an entry
    // of its own; in a loose folder it lies beside the database as path + "-wal").
    // Strictly read-only: nothing is created, written or deleted beside either file and
    // no copy is made (see db/BackupVfs.h). The WAL is checked first (db/WalReader.h); a
    // damaged one is read up to its last good commit, an unusable one not at all, and
    // each finding is appended to `warnings` as a sentence a user can be shown. Without
    // a WAL (empty path, an empty file, or nothing committed in it) this is openFile.
    // A missing database with a usable WAL is read from the WAL alone (with a warning).
    // Throws like openFile when nothing can be opened.
    void openReadOnly(const std::string& mainPath, const std::string& walPath, std::vector<std::string>& warnings);
    // True while the connection reads a WAL through openReadOnly.
    bool readsWal() const { return walSession_ != nullptr; }

    // Prepares and steps once. Throws 1000 "Database not open" without a connection.
    CppSQLite3Query runQuery(const char* sql);
    CppSQLite3Query runQuery(const std::string& sql) { return runQuery(sql.c_str()); }

    // Closes the connection; throws 1000 "Unable to close database" on failure.
    void closeConnection();

    bool isOpen() const { return db_ != nullptr; }
    void setBusyTimeout(int ms);
    int busyTimeout() const { return busyTimeoutMs_; }
    sqlite3* handle() const { return db_; }

private:
    void checkDB() const;

    // Sets up a freshly opened handle (extended codes, busy time-out).
    void adopt(sqlite3* handle);

    sqlite3* db_ = nullptr;
    int busyTimeoutMs_;
    std::shared_ptr<backupvfs::Session> walSession_;  // the files a WAL connection reads
};
