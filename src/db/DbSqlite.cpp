#include "db/DbSqlite.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "db/StopToken.h"
#include "records/DbRecords.h"
#include "records/TextConv.h"

namespace fs = std::filesystem;

std::string sqlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

CDbSqlite::CDbSqlite() = default;

CDbSqlite::~CDbSqlite() {
    currentQuery.reset();  // before the connection it belongs to
    db.reset();
}

BaseItem* CDbSqlite::ReadRow(int tableIndex, CppSQLite3Query& query) {
    if (tableIndex != -1) return nullptr;
    auto* row = new DBITEM_TbNameList;
    row->type = utf8ToAnsi(query.columnText(0));
    row->name = utf8ToAnsi(query.columnText(1));
    row->tbl_name = utf8ToAnsi(query.columnText(2));
    row->rootpage = static_cast<int32_t>(textToInt64(query.columnText(3)));
    row->sql = utf8ToAnsi(query.columnText(4));
    row->title = utf8ToWide(row->name);
    return row;
}

void CDbSqlite::ReservedHook(int32_t, int32_t, int32_t, int32_t) {}

int CDbSqlite::Open(const std::string& path, int mode) {
    openMode = mode;
    dbPath = path;
    fs::path parent = fs::path(path).parent_path();
    dbDir = (parent.empty() ? fs::path(".") : parent).string() + static_cast<char>(fs::path::preferred_separator);

    currentQuery.reset();
    db = std::make_unique<CppSQLite3DB>(60000);
    openFlag = 0;
    return connect();
}

int CDbSqlite::Reopen() {
    if (dbPath.empty()) return 0;
    if (openFlag) return 1;
    return connect();
}

int CDbSqlite::connect() {
    // Test first: nothing may create a file at a path that does not exist. Only regular
    // files (or links to them) qualify: a folder, pipe or device is never a database.
    // A WAL without its database is read alone.
    std::error_code ec;
    if (dbPath.empty()) return 0;
    if (!fs::is_regular_file(dbPath, ec) && (walPath.empty() || !fs::is_regular_file(walPath, ec))) return 0;
    if (!db) db = std::make_unique<CppSQLite3DB>(60000);
    openWarnings.clear();
    try {
        db->openReadOnly(dbPath, walPath, openWarnings);
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
    openFlag = 1;
    return 1;
}

void CDbSqlite::Close() {
    currentQuery.reset();
    if (openFlag && db) {
        try {
            db->closeConnection();
        } catch (const CppSQLite3Exception&) {
            // The connection is released when the object goes; nothing else to do.
        }
    }
    openFlag = 0;
}

bool CDbSqlite::stopRequested() const { return stopToken_.stop_requested() || ::stopRequested(); }

namespace {
// SQLite calls this every few thousand virtual-machine steps of a running statement;
// a non-zero answer interrupts it, so even one slow query ends soon after a stop request.
int interruptWhenStopped(void* extractor) {
    return static_cast<const CDbSqlite*>(extractor)->stopRequested() ? 1 : 0;
}

// Installs the interrupt check on a connection for the life of one row loop.
class InterruptScope {
public:
    InterruptScope(sqlite3* db, const CDbSqlite* extractor) : db_(db) {
        if (db_) sqlite3_progress_handler(db_, 4000, interruptWhenStopped, const_cast<CDbSqlite*>(extractor));
    }
    ~InterruptScope() {
        if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    sqlite3* db_;
};
}  // namespace

CDbSqlite::LoopResult CDbSqlite::runLoop(int tableIndex, const std::string& sql, OwnedItems& list) {
    LoopResult result;
    if (stopRequested() || (!openFlag && !Reopen())) {
        result.failed = true;
        return result;
    }
    InterruptScope interrupt(db->handle(), this);
    try {
        auto query = std::make_unique<CppSQLite3Query>();
        *query = db->runQuery(sql);
        result.columns = query->columnCount();
        while (!query->atEnd() && !stopRequested()) {
            if (BaseItem* record = ReadRow(tableIndex, *query)) {
                list.emplace_back(record);
                ++result.collected;
            }
            query->step();
        }
    } catch (const CppSQLite3Exception&) {
        result.failed = true;  // what was collected stays in the list
    }
    return result;
}

int CDbSqlite::ReadTable(int tableIndex, OwnedItems& list) {
    std::string table;
    GetTableName(table, tableIndex);
    if (table.empty()) return 0;
    std::string sql = "Select * From " + table + ";";
    if (sql.size() + 1 > kMaxQueryText) return 0;
    return runLoop(tableIndex, sql, list).columns;
}

int CDbSqlite::RunRows(int tableIndex, const std::string& sql, OwnedItems& list) {
    LoopResult r = runLoop(tableIndex, sql, list);
    return (r.failed && r.collected == 0) ? 0 : 1;
}

int CDbSqlite::FindTables(const std::string& namePattern, OwnedItems& list) {
    std::string sql = "Select * From sqlite_master where tbl_name like '" + sqlEscape(namePattern) +
                      "' and type='table';";
    if (sql.size() + 1 > kMaxQueryText) return 0;
    LoopResult r = runLoop(-1, sql, list);
    return (r.failed && r.collected == 0) ? 0 : 1;
}
