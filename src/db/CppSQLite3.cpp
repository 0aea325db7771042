/*
 * Wraps the SQLite C API in three classes: an exception carrying a result code and a message from
 * sqlite3_mprintf, a query holding a prepared statement and its row position, and a database
 * owning one read-only connection. runQuery prepares the statement and steps it once, so the query
 * it returns already stands on its first row or at its end. step then advances, and a failed step
 * finalizes the statement so that later calls throw. Connections are opened by openFile (an
 * immutable URI) or openReadOnly, and both hand the handle to adopt.
 */
#include "db/CppSQLite3.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace {
constexpr const char* kDatabaseNotOpen = "Database not open";
constexpr const char* kNullStatement = "Null Virtual Machine pointer";
constexpr const char* kInvalidField = "Invalid field index requested";
constexpr const char* kUnableToClose = "Unable to close database";

[[noreturn]] void throwWithConnectionText(int code, sqlite3* db) {
    throw CppSQLite3Exception(code, db ? sqlite3_errmsg(db) : nullptr);
}
}  // namespace

// ---- CppSQLite3Exception ----------------------------------------------------------------

CppSQLite3Exception::CppSQLite3Exception(int code, const char* detail)
    : code_(code),
      message_(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(code), code, detail ? detail : "")) {}

// Duplicates the message so each copy frees its own buffer in the destructor.
CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : code_(other.code_), message_(other.message_ ? sqlite3_mprintf("%s", other.message_) : nullptr) {}

CppSQLite3Exception& CppSQLite3Exception::operator=(const CppSQLite3Exception& other) {
    if (this != &other) {
        // The copy is made before the old message is freed, so a failed allocation leaves a null
        // message rather than a dangling one.
        char* copy = other.message_ ? sqlite3_mprintf("%s", other.message_) : nullptr;
        sqlite3_free(message_);
        message_ = copy;
        code_ = other.code_;
    }
    return *this;
}

CppSQLite3Exception::~CppSQLite3Exception() { sqlite3_free(message_); }

const char* CppSQLite3Exception::errorCodeAsString(int code) {
    static const char* const kNames[] = {
        "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE"};
    // Only primary codes 0 to 25, 100, 101 and CPPSQLITE_ERROR have names. Any other value,
    // extended codes included, gives "UNKNOWN_ERROR". For example, code 14 with detail "x" yields
    // the message "SQLITE_CANTOPEN[14]: x".
    if (code >= 0 && code <= 25) return kNames[code];
    if (code == 100) return "SQLITE_ROW";
    if (code == 101) return "SQLITE_DONE";
    if (code == CPPSQLITE_ERROR) return "CPPSQLITE_ERROR";
    return "UNKNOWN_ERROR";
}

// ---- CppSQLite3Query --------------------------------------------------------------------

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement)
    : db_(db), stmt_(stmt), atEnd_(atEnd), columns_(stmt ? sqlite3_column_count(stmt) : 0),
      owns_(ownsStatement) {}

// Leaves other.stmt_ null, so only one of the two objects ever finalizes the statement.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), atEnd_(other.atEnd_),
      columns_(other.columns_), owns_(other.owns_) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) {
    if (this != &other) {
        finalizeStatement();
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        atEnd_ = other.atEnd_;
        columns_ = other.columns_;
        owns_ = other.owns_;
    }
    return *this;
}

// A statement the query does not own is left for its owner to finalize.
CppSQLite3Query::~CppSQLite3Query() {
    if (stmt_ && owns_) sqlite3_finalize(stmt_);
}

void CppSQLite3Query::checkStatement() const {
    if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);
}

void CppSQLite3Query::checkIndex(int i) const {
    checkStatement();
    if (i < 0 || i >= columns_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidField);
}

bool CppSQLite3Query::atEnd() const {
    checkStatement();
    return atEnd_;
}

void CppSQLite3Query::step() {
    checkStatement();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
        atEnd_ = true;
    } else if (rc == SQLITE_ROW) {
        atEnd_ = false;
    } else {
        // The statement is gone and the cursor is at its end, so destroying it is safe.
        CppSQLite3Exception error(rc, db_ ? sqlite3_errmsg(db_) : nullptr);
        // The message is captured before the statement is finalized. stmt_ is then cleared, so
        // every later call fails in checkStatement instead of touching a freed statement.
        if (owns_) sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        atEnd_ = true;
        throw error;
    }
}

int CppSQLite3Query::columnCount() const {
    checkStatement();
    return columns_;
}

// Returns the first exact, case-sensitive name match, or -1 for a null name or no match.
int CppSQLite3Query::columnIndex(const char* name) const {
    checkStatement();
    if (!name) return -1;
    for (int i = 0; i < columns_; ++i) {
        const char* col = sqlite3_column_name(stmt_, i);
        if (col && std::strcmp(col, name) == 0) return i;
    }
    return -1;
}

const char* CppSQLite3Query::columnName(int i) const {
    checkIndex(i);
    return sqlite3_column_name(stmt_, i);
}

const char* CppSQLite3Query::columnText(int i) const {
    checkIndex(i);
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
}

int CppSQLite3Query::columnType(int i) const {
    checkIndex(i);
    return sqlite3_column_type(stmt_, i);
}

const unsigned char* CppSQLite3Query::columnBlob(int i, int& length) const {
    checkIndex(i);
    // Bytes first: the blob pointer stays valid after sqlite3_column_bytes of a blob.
    const void* blob = sqlite3_column_blob(stmt_, i);
    length = sqlite3_column_bytes(stmt_, i);
    return static_cast<const unsigned char*>(blob);
}

// stmt_ is cleared before any throw, so the statement is never finalized twice. A statement the
// query does not own is simply forgotten.
void CppSQLite3Query::finalizeStatement() {
    if (stmt_ && owns_) {
        int rc = sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        if (rc != SQLITE_OK) throwWithConnectionText(rc, db_);
    }
    stmt_ = nullptr;
}

// Unlike the column methods, the field methods never throw for an index that inRange rejects. They
// return null, 0, an empty string, or "is null" instead.
const char* CppSQLite3Query::fieldText(int i) const {
    return inRange(i) ? reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)) : nullptr;
}

std::string CppSQLite3Query::fieldString(int i) const {
    const char* text = fieldText(i);
    // The length comes from sqlite3_column_bytes, taken after the text conversion, so embedded NUL
    // bytes are kept.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
}

int64_t CppSQLite3Query::fieldInt64(int i) const {
    return inRange(i) ? sqlite3_column_int64(stmt_, i) : 0;
}

// The cast keeps the low 32 bits: 4294967301 gives 5.
int32_t CppSQLite3Query::fieldInt(int i) const { return static_cast<int32_t>(fieldInt64(i)); }

double CppSQLite3Query::fieldDouble(int i) const {
    return inRange(i) ? sqlite3_column_double(stmt_, i) : 0.0;
}

bool CppSQLite3Query::fieldIsNull(int i) const {
    return !inRange(i) || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

// ---- CppSQLite3DB -----------------------------------------------------------------------

CppSQLite3DB::CppSQLite3DB(int busyTimeoutMs) : busyTimeoutMs_(busyTimeoutMs) {}

CppSQLite3DB::~CppSQLite3DB() {
    // The walSession_ member is destroyed after this body runs, so the connection closes before
    // the session it reads from goes away.
    if (db_) sqlite3_close_v2(db_);  // before the WAL session it may read
}

std::string CppSQLite3DB::immutableUri(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file:";
    // An absolute path gets an empty authority so that a path starting with "//" is not
    // read as a host name; a drive-letter path is written "/C:/...".
    bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) uri += "//";
    else if (driveLetter) uri += "///";
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || (driveLetter && i == 1);
        if (c == '\\') {
            uri += '/';
        } else if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    uri += "?immutable=1";
    return uri;
}

void CppSQLite3DB::openFile(const std::string& path) {
    if (db_) closeConnection();
    sqlite3* handle = nullptr;
    std::string uri = immutableUri(path);
    int rc = sqlite3_open_v2(uri.c_str(), &handle,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The error is built before closing, because SQLite may hand back a handle even on
        // failure, and that handle holds the message.
        CppSQLite3Exception error(rc, handle ? sqlite3_errmsg(handle) : nullptr);
        sqlite3_close(handle);
        throw error;
    }
    adopt(handle);
}

void CppSQLite3DB::adopt(sqlite3* handle) {
    db_ = handle;
    // Extended result codes are enabled, so codes reaching CppSQLite3Exception may be above 25.
    sqlite3_extended_result_codes(db_, 1);
    setBusyTimeout(busyTimeoutMs_);
}

void CppSQLite3DB::setBusyTimeout(int ms) {
    // The value is stored even with no connection open, so adopt applies it to the next one. A
    // value below 1 removes the busy handler.
    busyTimeoutMs_ = ms;
    if (!db_) return;
    if (ms < 1)
        sqlite3_busy_handler(db_, nullptr, nullptr);
    else
        sqlite3_busy_timeout(db_, ms);
}

void CppSQLite3DB::checkDB() const {
    if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kDatabaseNotOpen);
}

CppSQLite3Query CppSQLite3DB::runQuery(const char* sql) {
    checkDB();
    sqlite3_stmt* stmt = nullptr;
    // A null sql is treated as empty text. Empty or comment-only text prepares without error but
    // yields no statement, which the next check rejects.
    int rc = sqlite3_prepare_v2(db_, sql ? sql : "", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) throwWithConnectionText(rc, db_);
    if (!stmt) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);  // empty text
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return CppSQLite3Query(db_, stmt, true);
    if (rc == SQLITE_ROW) return CppSQLite3Query(db_, stmt, false);
    // Any result other than a row or done finalizes the fresh statement and throws with the
    // connection's message.
    CppSQLite3Exception error(rc, sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    throw error;
}

void CppSQLite3DB::closeConnection() {
    if (!db_) return;
    // On failure this throws with db_ and walSession_ still set. On success the session is dropped
    // only after the handle is closed.
    if (sqlite3_close_v2(db_) != SQLITE_OK) throw CppSQLite3Exception(CPPSQLITE_ERROR, kUnableToClose);
    db_ = nullptr;
    walSession_.reset();
}
