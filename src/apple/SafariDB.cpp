/*
 * Reads Safari history (visits joined with their pages) or bookmarks from an SQLite database into
 * DBITEM_Safari records owned by `store`. For history, Open reads the live visits, then carves
 * deleted pages and visits from the file, merges the restored visits, and adds cleared addresses
 * from the tombstone table. Finally it appends the records of a nested bookmarks instance to
 * `items` only. The page-id-to-URL map and the live-visit hashes are filled before carving and
 * emptied after it, so carveDeleted must run after the live rows are read.
 */
#include "apple/SafariDB.h"

#include <bit>

#include "extract/Carving.h"
#include "records/TextConv.h"

using namespace quillmar::extract;

namespace {

// The carving codes of the page table (history_items, 9 columns) and of the visits
// (history_visits, 13 columns).
constexpr const char* kPageTable = "history_items";
constexpr const char* kVisitTable = "history_visits";
// Rows here hold only an address; ReadRow turns each non-empty one into a deleted record.
constexpr const char* kTombstoneTable = "history_tombstones";
constexpr const char* kBookmarkTable = "bookmarks";
// Only this many leading characters of a title or URL enter the visit key, so texts that differ
// only after them count as one visit.
constexpr std::size_t kKeyPartChars = 256;
// Visit times count seconds since 2001: a carved "time" below a second is another
// page's bytes (a tiny double), not a visit.
constexpr double kEarliestVisitTime = 1;
// Progress percents: live rows at 30, visit carving spanning 30 to 60, bookmarks found at 60 and
// read at 90.
constexpr float kLiveRowsRead = 30;
constexpr float kCarvingDone = 60;
constexpr float kBookmarksFound = 60;
constexpr float kBookmarksRead = 90;

// These values index kLiveColumns and kVisitColumns by position, so each array must keep the
// enum's order; kVisitColumns has no cUrl entry.
enum SafariColumn { cHistoryItem, cVisitTime, cTitle, cUrl };
// The live join of visits and pages.
constexpr Column kLiveColumns[] = {
    {cHistoryItem, "history_item"}, {cVisitTime, "visit_time"}, {cTitle, "title"}, {cUrl, "url"}};
// history_visits as carved.
constexpr Column kVisitColumns[] = {
    {cHistoryItem, "history_item", 1}, {cVisitTime, "visit_time", 2}, {cTitle, "title", 3}};
// history_items as carved: the id (the row key) and the URL.
enum PageColumn { pId, pUrl };
constexpr Column kPageColumns[] = {{pId, "id", 0}, {pUrl, "url", 1}};

}  // namespace

// Both pointers may be null; with either one null, Open loads no bookmarks.
CSafariDB::CSafariDB(CFileListDB* fileIndex, const DatabaseRef* bookmarks, Source s)
    : source(s), fileIndex_(fileIndex), bookmarksRef_(bookmarks) {}

CSafariDB::~CSafariDB() = default;

// `items` and `safariItems` hold raw pointers into `store` and `bookmarks_`, so they are emptied
// before the owners are.
void CSafariDB::clear() {
    safariItems.clear();
    items.clear();
    carved_.clear();
    keys_.clear();
    liveVisits_.clear();
    urlById_.clear();
    bookmarks_.reset();
    store.clear();
    restoredVisits = clearedPages = 0;
}

// Only kRows has a name, and only in mode 0. Pages and tombstones are read through RunRows with
// their own SQL instead.
void CSafariDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode != 0) return;
    if (index == kRows)
        text = source == Source::History
                   ? "history_visits inner join history_items on history_visits.history_item=history_items.id"
                   : kBookmarkTable;
}

namespace {
// Keys a live visit by page id and the exact bits of its time. Callers still compare the values,
// because distinct visits can share a hash.
std::uint64_t pageTimeHash(std::int64_t historyItem, double visitTime) {
    KeyHash h;
    h.mix(static_cast<std::uint64_t>(historyItem));
    h.mix(std::bit_cast<std::uint64_t>(visitTime));
    return h.value();
}
std::wstring_view keyPart(const std::wstring& text) { return std::wstring_view(text).substr(0, kKeyPartChars); }
}  // namespace

// Looks at the same truncated parts as sameVisit, so two visits it calls equal always hash equal.
// Page id and time play no part.
std::uint64_t CSafariDB::visitHash(const DBITEM_Safari& r) {
    KeyHash h;
    mixText(h, keyPart(r.Title));
    h.mix(0);  // the title ends here: "ab" + "c" and "a" + "bc" differ
    mixText(h, keyPart(r.Url));
    return h.value();
}

bool CSafariDB::sameVisit(const DBITEM_Safari& a, const DBITEM_Safari& b) {
    return keyPart(a.Title) == keyPart(b.Title) && keyPart(a.Url) == keyPart(b.Url);
}

// kPages rows only fill urlById_ and yield no record. Other tables that are not named here go to
// the base reader.
BaseItem* CSafariDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex == kPages) {
        urlById_.emplace(q.fieldInt64(0), utf8ToWide(q.fieldText(1)));
        return nullptr;
    }
    if (tableIndex == kTombstones) {
        std::wstring url = utf8ToWide(q.fieldText(0));
        if (url.empty()) return nullptr;
        auto* r = new DBITEM_Safari;
        r->Url = std::move(url);
        r->deleted = 1;
        return r;
    }
    if (tableIndex != kRows) return CDbSqlite::ReadRow(tableIndex, q);
    // The column map is rebuilt only for a new statement. Open resets statement_ to null, so a
    // fresh query is mapped even if it reuses an old address.
    if (statement_ != q.statement()) {
        statement_ = q.statement();
        liveColumns_ = ColumnMap::fromQuery(q, kLiveColumns);
    }
    const LiveRowSource row(q, liveColumns_);
    auto* r = new DBITEM_Safari;
    r->Title = utf8ToWide(row.text(kLiveColumns[cTitle]));
    r->Url = utf8ToWide(row.text(kLiveColumns[cUrl]));
    // Bookmarks carry no page id or visit time.
    if (source == Source::Bookmarks) {
        r->IsBookmark = 1;
    } else {
        r->HistoryItem = static_cast<int32_t>(row.integer(kLiveColumns[cHistoryItem]));
        r->VisitTime = row.real(kLiveColumns[cVisitTime]);
    }
    return r;
}

// Returns 0 only when the base open fails. A missing required table adds a blocking problem but
// still returns 1, with nothing read.
int CSafariDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    const std::vector<const char*> needed = source == Source::History ? std::vector<const char*>{kVisitTable, kPageTable}
                                                                       : std::vector<const char*>{kBookmarkTable};
    for (const char* table : needed)
        if (tableColumns(table).empty()) {
            problems.push_back(Problem::blocking(std::string("the database has no ") + table + " table"));
            return 1;
        }
    OwnedItems live;
    statement_ = nullptr;
    ReadTable(kRows, live);
    safariItems.reserve(live.size());
    // `store` takes ownership, and safariItems keeps the raw pointer. For history, keys_ and
    // liveVisits_ are filled so that carved copies of these rows can be recognised.
    for (auto& owned : live) {
        auto* r = static_cast<DBITEM_Safari*>(store.adopt(std::move(owned)));
        safariItems.push_back(r);
        if (source == Source::History) {
            keys_.keep(r);
            liveVisits_.insert(pageTimeHash(r->HistoryItem, r->VisitTime), r);
        }
    }
    if (source == Source::History) {
        context().report(kLiveRowsRead);
        carveDeleted();
        addClearedPages();
    }
    // Copied after carving and tombstones, so the bookmarks appended later go into `items` but
    // never into `safariItems`.
    items = safariItems;
    if (source == Source::History && fileIndex_ && bookmarksRef_) {
        const BackupDatabase db = locateDatabase(*fileIndex_, *bookmarksRef_, "");
        if (db.found()) {
            context().report(kBookmarksFound);
            loadBookmarks(db);
            context().report(kBookmarksRead);
        }
    }
    return 1;
}

void CSafariDB::loadBookmarks(const BackupDatabase& db) {
    // The nested instance gets null pointers, so it never looks for bookmarks of its own. It owns
    // its records, which stay valid while bookmarks_ lives.
    bookmarks_ = std::make_unique<CSafariDB>(nullptr, nullptr, Source::Bookmarks);
    // A failed load is only a note; history results stay usable.
    if (!bookmarks_->load(db, context()))
        problems.push_back(Problem::note("the bookmarks database could not be opened"));
    for (const Problem& p : bookmarks_->problems) problems.push_back(Problem::note("bookmarks: " + p.text));
    items.insert(items.end(), bookmarks_->safariItems.begin(), bookmarks_->safariItems.end());
}

void CSafariDB::carveDeleted() {
    // Addresses of the pages: the live table first, then carved rows for pages that are
    // gone (the carving also reads the live pages).
    const std::vector<std::string> pageColumns = tableColumns(kPageTable);
    if (!pageColumns.empty()) {
        OwnedItems none;
        // ReadRow returns nothing for kPages, so `none` stays empty; the rows land in urlById_.
        RunRows(kPages, "SELECT id, url FROM history_items;", none);
    }
    const std::vector<std::string> visitColumns = tableColumns(kVisitTable);
    // A table is carved only when its columns fit the carved cell layout. Otherwise a note records
    // the table name and column count.
    const bool pagesFit = ColumnMap::carvedCellsFit(pageColumns, kPageColumns);
    const bool visitsFit = ColumnMap::carvedCellsFit(visitColumns, kVisitColumns);
    if (pagesFit) {
        const ColumnMap cells = ColumnMap::carvedCells(kPageColumns);
        const std::size_t width = pageColumns.size();
        carveRows(database(), undark::Carver(undark::CarvingCode::SafariHistoryItem, static_cast<int>(width)), context(), {},
                  undark::ViewSink([&](undark::RowView row) {
                      // Rows whose cell count differs from the live table's are taken as some
                      // other record and skipped.
                      if (row.size() != width) return;
                      const CarvedRowSource page(row, cells);
                      // A deleted row's key is often lost (written over by the free
                      // block's header); key 0 matches no page.
                      const std::int64_t id = textToInt64(std::string(page.text(kPageColumns[pId])).c_str());
                      const std::string_view url = page.text(kPageColumns[pUrl]);
                      // Live page addresses read above win over carved ones for the same id.
                      if (id > 0 && isPlainText(url) && !urlById_.count(id)) urlById_.emplace(id, utf8ToWide(url));
                  }));
    } else if (!pageColumns.empty()) {
        noteShapeNotCarved(kPageTable, pageColumns.size());
    }
    if (!visitsFit) {
        if (!visitColumns.empty()) noteShapeNotCarved(kVisitTable, visitColumns.size());
        return;
    }
    const ColumnMap cells = ColumnMap::carvedCells(kVisitColumns);
    const std::size_t width = visitColumns.size();
    // Page carving passes no range, so only visit carving moves progress, from 30 to 60.
    carveRows(database(), undark::Carver(undark::CarvingCode::SafariVisit, static_cast<int>(width)), context(),
              {kLiveRowsRead, kCarvingDone}, undark::ViewSink([&](undark::RowView row) {
                  if (row.size() != width) return;
                  const CarvedRowSource visit(row, cells);
                  const auto item = static_cast<int32_t>(visit.integer(kVisitColumns[cHistoryItem]));
                  const double time = visit.real(kVisitColumns[cVisitTime]);
                  // The copy of a live visit (same page, same instant) goes at once.
                  if (liveVisits_.contains(pageTimeHash(item, time), [&](const DBITEM_Safari& live) {
                          return live.HistoryItem == item && live.VisitTime == time;
                      }))
                      return;
                  const std::string_view title = visit.text(kVisitColumns[cTitle]);
                  // A visit has a page and a time; rows of other pages that fit the shape
                  // by chance lack one or hold control bytes as their title.
                  if (item <= 0 || !(time >= kEarliestVisitTime) || !isPlainText(title)) return;
                  auto r = std::make_unique<DBITEM_Safari>();
                  r->HistoryItem = item;
                  r->VisitTime = time;
                  r->Title = utf8ToWide(title);
                  // Without a live or carved page for the id, the URL stays empty.
                  if (auto it = urlById_.find(r->HistoryItem); it != urlById_.end()) r->Url = it->second;
                  // The carving reads the live rows too: their copies go at once.
                  if (keys_.has(*r)) return;
                  r->deleted = 1;
                  carved_.push_back(std::move(r));
              }));
    // Both maps serve only carving, so they are freed once it ends.
    urlById_.clear();
    liveVisits_.clear();
    // Carved visits are appended after the live ones; restoredVisits holds the count mergeCarved
    // returns.
    restoredVisits = mergeCarved(store, safariItems, carved_, keys_, CarvedPlace::Back);
}

void CSafariDB::addClearedPages() {
    // Without a tombstone table nothing is added and clearedPages stays 0.
    if (tableColumns(kTombstoneTable).empty()) return;
    OwnedItems cleared;
    RunRows(kTombstones, "SELECT url FROM history_tombstones WHERE url IS NOT NULL;", cleared);
    if (cleared.empty()) return;
    // A cleared address is listed once, and not when a listed visit shows it.
    std::unordered_set<std::wstring> listed;
    // Runs after carving, so restored visits count as listed too. A tombstone for an address that
    // a visit shows is skipped, and a second tombstone with the same address fails the insert.
    for (const BaseItem* r : safariItems) listed.insert(static_cast<const DBITEM_Safari*>(r)->Url);
    for (auto& owned : cleared) {
        if (!listed.insert(static_cast<DBITEM_Safari*>(owned.get())->Url).second) continue;
        safariItems.push_back(store.adopt(std::move(owned)));
        ++clearedPages;
    }
}
