#pragma once
// The browser's history (History.db: every visit joined with its page) and bookmarks
// (Bookmarks.db). The history extractor also restores deleted visits (carved out of the
// file, with the pages' addresses carved from the page table), lists the addresses
// the user cleared from the history (history_tombstones) as deleted, and reads the
// bookmarks database through a second extractor of its own.
//
//   CSafariDB history(&index, &kBookmarks);       // kBookmarks: where Bookmarks.db lies
//   history.load(locateDatabase(index, kHistory, folder), ctx);
//   history.records();                             // visits, then bookmarks
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/BackupDatabase.h"
#include "extract/CarvedMerge.h"
#include "extract/Columns.h"
#include "extract/Extractor.h"
#include "records/SafariRecords.h"

class CFileListDB;

class CSafariDB : public quillmar::extract::Extractor {
public:
    enum class Source { History, Bookmarks };
    // A history extractor given a file index and `bookmarks` reads that database too.
    CSafariDB(CFileListDB* fileIndex, const quillmar::extract::DatabaseRef* bookmarks,
              Source source = Source::History);
    ~CSafariDB() override;

    enum TableIndex { kRows = 0, kPages = 1, kTombstones = 2 };

    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // History: live visits, carved visits, cleared addresses, then the bookmarks.
    // Bookmarks: every row of the bookmarks table (folders too). 0 when the database
    // cannot be opened.
    int Open(const std::string& path, int mode) override;
    // Reads a bookmarks database into this history extractor's list (Open does it when
    // the extractor knows where the bookmarks lie).
    void loadBookmarks(const quillmar::extract::BackupDatabase& db);

    // The history's records followed by the bookmarks'.
    const ItemList& records() const override { return items; }

    const Source source;
    // This extractor's own records: live visits in query order, then the restored ones
    // (carved visits in reverse carving order, then cleared addresses).
    ItemList safariItems;
    ItemList items;
    std::size_t restoredVisits = 0;  // carved visits kept by the last Open
    std::size_t clearedPages = 0;    // addresses listed from history_tombstones

    // The duplicate key: the first 256 characters of the title and of the URL.
    static std::uint64_t visitHash(const DBITEM_Safari& record);
    static bool sameVisit(const DBITEM_Safari& a, const DBITEM_Safari& b);

private:
    void carveDeleted();
    void addClearedPages();
    void clear();

    CFileListDB* fileIndex_;
    const quillmar::extract::DatabaseRef* bookmarksRef_;
    std::unique_ptr<CSafariDB> bookmarks_;
    const void* statement_ = nullptr;
    quillmar::extract::ColumnMap liveColumns_;
    std::unordered_map<std::int64_t, std::wstring> urlById_;
    quillmar::extract::RecordKeys<DBITEM_Safari> keys_{visitHash, sameVisit};
    // Live visits by page and time: the carving meets every live visit again, and this
    // tells such a copy before its texts are converted.
    quillmar::extract::KeyTable<DBITEM_Safari> liveVisits_;
    std::vector<std::unique_ptr<DBITEM_Safari>> carved_;
};
