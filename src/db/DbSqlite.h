#pragma once
// Base of every extractor: one connection to one database file, the open mode, four
// virtual operations each extractor fills in, and the row loops that turn rows into
// records.
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "db/CppSQLite3.h"
#include "records/BaseItem.h"

// Query texts are limited to this many bytes including the terminator; longer texts are
// refused (the loop returns 0), never cut.
inline constexpr std::size_t kMaxQueryText = 8192;

// Doubles every single quote so that text can sit inside '...' in a query.
std::string sqlEscape(std::string_view text);

class CDbSqlite {
public:
    CDbSqlite();
    virtual ~CDbSqlite();
    CDbSqlite(const CDbSqlite&) = delete;
    CDbSqlite& operator=(const CDbSqlite&) = delete;

    // Slot 0: the table expression of a table index ("handle", or a join); leave `text`
    // empty when the index has none (or when openMode is not 0).
    virtual void GetTableName(std::string& text, int index) = 0;
    // Slot 1: the record for the current row of `query` (made from table `tableIndex`), or
    // null. The base handles index -1 (a sqlite_master row, columns type, name, tbl_name,
    // rootpage, sql, becomes a DBITEM_TbNameList);
    // overrides handle their own indexes and end by calling the base.
    virtual BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query);
    // Slot 2: does nothing.
    virtual void ReservedHook(int32_t a, int32_t b, int32_t c, int32_t d);
    // Slot 3: connect (base) and load (overrides). 1 success, 0 failure. The base returns 0
    // for a missing path (unless a WAL is set) before touching SQLite, so no file is ever
    // created.
    virtual int Open(const std::string& path, int mode);

    // "Select * From <table>;" appending every record to `list` (the caller owns them); returns the query's
    // column count (0 when the connection cannot be opened, the table has no expression,
    // the text is too long, or the query fails before its first row).
    int ReadTable(int tableIndex, OwnedItems& list);
    // The same loop over a caller's query; 1, or 0 when nothing was collected before an
    // error (or the connection cannot be opened).
    int RunRows(int tableIndex, const std::string& sql, OwnedItems& list);
    // Tables whose name is LIKE the pattern, as DBITEM_TbNameList records; 1, or 0 when
    // nothing was collected before an error.
    int FindTables(const std::string& namePattern, OwnedItems& list);
    // 0 without a path; 1 when open; otherwise opens dbPath (1) or fails (0).
    int Reopen();
    // Drops a left query and closes the connection; records are kept.
    void Close();

    bool isOpen() const { return openFlag != 0; }
    // A token checked between rows in addition to the thread's (see db/StopToken.h).
    void setStopToken(std::stop_token token) { stopToken_ = std::move(token); }
    bool stopRequested() const;

    int32_t openMode = -1;  // 0: read rows; the file index keeps its layout mode here
    std::string dbPath;     // the database file given to Open
    std::string dbDir;      // its folder, with a trailing separator
    // The database's write-ahead log, set before Open (a backup keeps it as an entry of
    // its own, so it is named, not assumed beside dbPath): the database is then read with
    // its committed frames (CppSQLite3DB::openReadOnly). Empty: the database file alone.
    std::string walPath;
    // What the last connect found wrong with the WAL, as sentences for the user.
    std::vector<std::string> openWarnings;

protected:
    int32_t openFlag = 0;
    std::unique_ptr<CppSQLite3DB> db;
    std::unique_ptr<CppSQLite3Query> currentQuery;  // a query kept between calls, or null

private:
    // Opens dbPath when it names an existing file; 1 on success.
    int connect();
    struct LoopResult {
        int columns = 0;            // result columns of the query (0 when it never ran)
        std::size_t collected = 0;  // records appended
        bool failed = false;        // the connection or the query failed
    };
    LoopResult runLoop(int tableIndex, const std::string& sql, OwnedItems& list);
    std::stop_token stopToken_;
};
