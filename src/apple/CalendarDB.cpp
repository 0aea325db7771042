/*
 * Reads CalendarItem rows into calendar items, mapping live columns by name through ReadRow, then
 * attaches location titles read from Location. Open keeps each live item in keys_ before carving,
 * so deleted rows carved out of the file that repeat a live item (same first 12 summary characters
 * and start time) are dropped, and the rest go in front of the live items. shown then keeps only
 * items whose KindMark marks them as this extractor's kind, so one file serves events and
 * reminders alike.
 */
#include "apple/CalendarDB.h"

#include <bit>

#include "extract/Carving.h"
#include "records/TextConv.h"

using namespace quillmar::extract;

namespace {

// The carving code of CalendarItem (67 columns on the phones it was made for; the rules
// reach column 37, so wider tables with the same first columns are carved with their
// own column count).
constexpr const char* kItemTable = "CalendarItem";
constexpr const char* kLocationTable = "Location";
constexpr std::size_t kKeySummaryChars = 12;
// Progress points: live reading ends at 40, and carving reports between 40 and 90.
constexpr float kLiveRowsRead = 40;
constexpr float kCarvingDone = 90;

// The enum order must match kItemColumns, since col indexes that array by it.
enum ItemColumn { cRowId, cSummary, cLocationId, cDescription, cStartDate, cEndDate, cEntityType, cPriority,
                  cLastModified, cCompletionDate, cCreationDate };
// CalendarItem: the name in the live table, the cell in carved rows.
constexpr Column kItemColumns[] = {
    {cRowId, "ROWID", 0},
    {cSummary, "summary", 1},
    {cLocationId, "location_id", 2},
    {cDescription, "description", 4},
    {cStartDate, "start_date", 5},
    {cEndDate, "end_date", 7},
    {cEntityType, "entity_type", 36},
    {cPriority, "priority", 37},
    {cLastModified, "last_modified"},  // live rows only
    {cCompletionDate, "completion_date"},
    {cCreationDate, "creation_date"},
};
const Column& col(ItemColumn c) { return kItemColumns[c]; }

// Reminders carry entity type 3; every other item is an event (the type may be NULL,
// as in items a phone synchronised from elsewhere).
int32_t kindOf(const DBITEM_CalendarFriend& item) {
    return item.EntityType == kReminderEntity ? kReminderEntity : kCalendarEventEntity;
}
// An item whose EntityType is kReminderEntity gets 0 in a reminder extractor; any other type, 0
// included, counts as an event and gets 0 only in an event extractor, -1 otherwise.
void markKind(DBITEM_CalendarFriend& item, int32_t kind) { item.KindMark = kindOf(item) == kind ? 0 : -1; }

// The columns live and carved rows share.
void readItem(const RowSource& row, DBITEM_CalendarFriend& item, int32_t kind) {
    // Live and carved rows go through this same code, so a carved item's key fields match those of
    // the live item it copies.
    item.RowId = static_cast<int32_t>(row.integer(col(cRowId)));
    item.Summary = utf8ToWide(row.text(col(cSummary)));
    item.LocationId = static_cast<int32_t>(row.integer(col(cLocationId)));
    item.Description = utf8ToWide(row.text(col(cDescription)));
    item.time = row.real(col(cStartDate));
    item.EndDate = row.real(col(cEndDate));
    item.EntityType = static_cast<int32_t>(row.integer(col(cEntityType)));
    item.Priority = static_cast<int32_t>(row.integer(col(cPriority)));
    markKind(item, kind);
}

}  // namespace

CCalendarDB::CCalendarDB(CFileListDB* fileIndex, int32_t k) : kind(k), fileIndex_(fileIndex) {}

CCalendarDB::~CCalendarDB() = default;

void CCalendarDB::clear() {
    calendarItems.clear();
    shown.clear();
    carved_.clear();
    keys_.clear();
    locationTitles_.clear();
    store.clear();
    columnCount = 0;
    restoredCount = 0;
}

void CCalendarDB::GetTableName(std::string& text, int index) {
    text.clear();
    // Only mode 0 reads tables; in other modes no table is named and ReadRow yields nothing.
    if (openMode != 0) return;
    if (index == kItems) text = kItemTable;
    else if (index == kLocations) text = kLocationTable;
}

std::uint64_t CCalendarDB::itemHash(const DBITEM_CalendarFriend& item) {
    KeyHash h;
    // Hashes the same fields sameItem compares; e.g. "Dentist appointment" and "Dentist
    // appointment moved" at one start time both truncate to "Dentist appo" and count as one item.
    mixText(h, std::wstring_view(item.Summary).substr(0, kKeySummaryChars));
    h.mix(std::bit_cast<std::uint64_t>(item.time));
    return h.value();
}

bool CCalendarDB::sameItem(const DBITEM_CalendarFriend& a, const DBITEM_CalendarFriend& b) {
    return a.time == b.time && std::wstring_view(a.Summary).substr(0, kKeySummaryChars) ==
                                   std::wstring_view(b.Summary).substr(0, kKeySummaryChars);
}

BaseItem* CCalendarDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex == kLocations) {
        // Location rows only fill the title map and yield no item.
        locationTitles_[static_cast<int32_t>(q.fieldInt64(0))] = utf8ToWide(q.fieldText(1));
        return nullptr;
    }
    if (tableIndex != kItems) return CDbSqlite::ReadRow(tableIndex, q);
    // Column positions are looked up once per query and reused for its following rows.
    if (statement_ != q.statement()) {
        statement_ = q.statement();
        liveColumns_ = ColumnMap::fromQuery(q, kItemColumns);
    }
    const LiveRowSource row(q, liveColumns_);
    auto* item = new DBITEM_CalendarFriend;
    readItem(row, *item, kind);
    // !(x > 0) also catches NaN: an item without end date takes last_modified, one without start
    // date takes creation_date.
    if (!(item->EndDate > 0)) item->EndDate = row.real(col(cLastModified));
    item->CompletionDate = row.real(col(cCompletionDate));
    if (!(item->time > 0)) item->time = row.real(col(cCreationDate));
    return item;
}

int CCalendarDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    const std::vector<std::string> liveColumns = tableColumns(kItemTable);
    if (liveColumns.empty()) {
        problems.push_back(Problem::blocking("the calendar database has no CalendarItem table (not a calendar database)"));
        // A file without CalendarItem is reported as a problem, yet Open still returns 1 with
        // nothing listed.
        return 1;
    }
    OwnedItems live;
    statement_ = nullptr;
    columnCount = ReadTable(kItems, live);
    // With no live rows read, the column count comes from the table's schema instead.
    if (columnCount == 0) columnCount = static_cast<int>(liveColumns.size());
    // Location titles by ROWID, read once (a missing Location table leaves them empty).
    if (!tableColumns(kLocationTable).empty()) {
        OwnedItems none;
        // Run after ReadTable and before the loop below, which looks the titles up; location 0
        // means none.
        RunRows(kLocations, "SELECT ROWID, title FROM Location;", none);
    }
    calendarItems.reserve(live.size());
    for (auto& owned : live) {
        auto* item = static_cast<DBITEM_CalendarFriend*>(store.adopt(std::move(owned)));
        if (item->LocationId != 0)
            if (auto it = locationTitles_.find(item->LocationId); it != locationTitles_.end())
                item->LocationTitle = it->second;
        calendarItems.push_back(item);
        // Every live item's key must be kept before carving, which checks each carved row against
        // them.
        keys_.keep(item);
    }
    context().report(kLiveRowsRead);
    carveDeletedItems(liveColumns);
    // Surviving carved items go before the live ones; mergeCarved's result is the number restored.
    restoredCount = mergeCarved(store, calendarItems, carved_, keys_, CarvedPlace::Front);
    for (BaseItem* item : calendarItems)
        if (static_cast<DBITEM_CalendarFriend*>(item)->KindMark == 0) shown.push_back(item);
    return 1;
}

void CCalendarDB::carveDeletedItems(const std::vector<std::string>& liveColumns) {
    // Tables whose columns do not fit the carving rules are noted and not carved.
    if (!ColumnMap::carvedCellsFit(liveColumns, kItemColumns)) {
        noteShapeNotCarved(kItemTable, liveColumns.size());
        return;
    }
    const ColumnMap cells = ColumnMap::carvedCells(kItemColumns);
    const std::size_t width = liveColumns.size();
    carveRows(database(), undark::Carver(undark::CarvingCode::CalendarItem, static_cast<int>(width)), context(),
              {kLiveRowsRead, kCarvingDone}, undark::ViewSink([&](undark::RowView row) {
                  // Rows of another width than the live table are skipped, as are rows whose
                  // summary or description is not plain text.
                  if (row.size() != width) return;
                  const CarvedRowSource carved(row, cells);
                  if (!isPlainText(carved.text(col(cSummary))) || !isPlainText(carved.text(col(cDescription)))) return;
                  auto item = std::make_unique<DBITEM_CalendarFriend>();
                  readItem(carved, *item, kind);
                  // The carving reads the live rows too: their copies go at once.
                  if (keys_.has(*item)) return;
                  // Only items matching no live key are marked deleted and kept for the merge.
                  item->deleted = 1;
                  carved_.push_back(std::move(item));
              }));
}
