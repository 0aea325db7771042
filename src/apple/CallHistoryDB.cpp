/*
 * Reads the phone's call log table into call records, restores deleted calls carved out of the
 * database file, and gives every call without a name one from the address book. Open drives the
 * run: the base open, a reset, the live rows read through ReadRow, the carving, the merge and the
 * naming. Each live call's key goes into keys_ before carving starts, so the carving sink can drop
 * a carved copy of a live call without decoding the rest of its row. The merge then puts the
 * restored calls in front of the live ones in `calls`. Everything in `calls` is owned by `store`.
 */
#include "apple/CallHistoryDB.h"

#include <cmath>
#include <cstdio>

#include "apple/AddressBookDB.h"
#include "extract/Carving.h"
#include "extract/TableCarving.h"
#include "platform/LangText.h"
#include "records/TextConv.h"

using namespace quillmar::extract;

namespace {

// The carving code of ZCALLRECORD (the 21-column table of iOS 9 and later, and its
// 23-column page layout).
constexpr std::size_t kNarrowCallColumns = 21;
constexpr std::size_t kWideCallColumns = 23;
constexpr const char* kCallTable = "ZCALLRECORD";
// Only this many leading address characters enter a call's key, so two addresses that first differ
// past character 1024 count as the same.
constexpr std::size_t kKeyAddressChars = 1024;
// A time to the microsecond (the precision a key compares it at).
std::int64_t microseconds(double seconds) {
    // Non-finite times, and times at or beyond 9e12 seconds, key as 0; the bound keeps seconds *
    // 1e6 under 9e18, inside the int64 range of llround. For example, 1.5 s keys as 1500000, and
    // 1.0000001 s and 1.0000004 s both key as 1000000.
    return std::isfinite(seconds) && std::fabs(seconds) < 9e12 ? std::llround(seconds * 1e6) : 0;
}
// Progress of the run after the live rows and after carving (the run posts 10 before).
constexpr float kLiveRowsRead = 40;
constexpr float kCarvingDone = 90;

// The enumerators must follow the order of the entries in both layout tables, because col()
// indexes kCallColumns by enumerator (cPk is entry 0, cAddress entry 19); no entry uses cell 4.
enum CallColumn { cPk, cEnt, cOpt, cAnswered, cCallType, cDisconnectedCause, cFaceTimeData, cHandleType,
                  cNumberAvailability, cOriginated, cRead, cDate, cDuration, cDeviceId, cIsoCountryCode,
                  cLocation, cName, cServiceProvider, cUniqueId, cAddress };

// ZCALLRECORD: the name in the live table, the cell in carved rows of 21 columns.
constexpr Column kCallColumns[] = {
    {cPk, "Z_PK", 0},
    {cEnt, "Z_ENT", 1},
    {cOpt, "Z_OPT", 2},
    {cAnswered, "ZANSWERED", 3},
    {cCallType, "ZCALLTYPE", 5},
    {cDisconnectedCause, "ZDISCONNECTED_CAUSE", 6},
    {cFaceTimeData, "ZFACE_TIME_DATA", 7},
    {cHandleType, "ZHANDLE_TYPE", 8},
    {cNumberAvailability, "ZNUMBER_AVAILABILITY", 9},
    {cOriginated, "ZORIGINATED", 10},
    {cRead, "ZREAD", 11},
    {cDate, "ZDATE", 12},
    {cDuration, "ZDURATION", 13},
    {cDeviceId, "ZDEVICE_ID", 14},
    {cIsoCountryCode, "ZISO_COUNTRY_CODE", 15},
    {cLocation, "ZLOCATION", 16},
    {cName, "ZNAME", 17},
    {cServiceProvider, "ZSERVICE_PROVIDER", 18},
    {cUniqueId, "ZUNIQUE_ID", 19},
    {cAddress, "ZADDRESS", 20},
};
// The 23-column layout: no device id, the texts one place to the left, the address
// two places after the unique id.
constexpr Column kWideCallColumns_[] = {
    {cPk, "Z_PK", 0},
    {cEnt, "Z_ENT", 1},
    {cOpt, "Z_OPT", 2},
    {cAnswered, "ZANSWERED", 3},
    {cCallType, "ZCALLTYPE", 5},
    {cDisconnectedCause, "ZDISCONNECTED_CAUSE", 6},
    {cFaceTimeData, "ZFACE_TIME_DATA", 7},
    {cHandleType, "ZHANDLE_TYPE", 8},
    {cNumberAvailability, "ZNUMBER_AVAILABILITY", 9},
    {cOriginated, "ZORIGINATED", 10},
    {cRead, "ZREAD", 11},
    {cDate, "ZDATE", 12},
    {cDuration, "ZDURATION", 13},
    {cDeviceId, "ZDEVICE_ID", -1},
    {cIsoCountryCode, "ZISO_COUNTRY_CODE", 14},
    {cLocation, "ZLOCATION", 15},
    {cName, "ZNAME", 16},
    {cServiceProvider, "ZSERVICE_PROVIDER", 17},
    {cUniqueId, "ZUNIQUE_ID", 18},
    {cAddress, "ZADDRESS", 21},
};
// Gives the narrow-layout entry for live and carved rows alike; the row source decides whether its
// name or its cell is used.
const Column& col(CallColumn c) { return kCallColumns[c]; }

// Reads the column as an integer and truncates it to 32 bits.
int32_t int32Of(const RowSource& row, CallColumn c) { return static_cast<int32_t>(row.integer(col(c))); }

// One call from its row, live or carved.
void readCall(const RowSource& row, DBITEM_CallHistory& call) {
    // Fills every field of the record from the source; Name and Address become wide strings, and
    // the other texts are converted to ANSI.
    call.Pk = int32Of(row, cPk);
    call.Ent = int32Of(row, cEnt);
    call.Opt = int32Of(row, cOpt);
    call.Answered = int32Of(row, cAnswered);
    call.CallType = int32Of(row, cCallType);
    call.DisconnectedCause = int32Of(row, cDisconnectedCause);
    call.FaceTimeData = int32Of(row, cFaceTimeData);
    call.HandleType = int32Of(row, cHandleType);
    call.NumberAvailability = int32Of(row, cNumberAvailability);
    call.Originated = int32Of(row, cOriginated);
    call.Read = int32Of(row, cRead);
    call.time = row.real(col(cDate));
    call.Duration = static_cast<float>(row.real(col(cDuration)));
    call.DeviceId = utf8ToAnsi(row.text(col(cDeviceId)));
    call.IsoCountryCode = utf8ToAnsi(row.text(col(cIsoCountryCode)));
    call.Location = utf8ToAnsi(row.text(col(cLocation)));
    call.Name = utf8ToWide(row.text(col(cName)));
    call.ServiceProvider = utf8ToAnsi(row.text(col(cServiceProvider)));
    call.UniqueId = utf8ToAnsi(row.text(col(cUniqueId)));
    call.Address = utf8ToWide(row.text(col(cAddress)));
}

}  // namespace

// Keeps both pointers without owning them.
CCallHistoryDB::CCallHistoryDB(CFileListDB* fileIndex, CAddressBookDB* addressBook)
    : fileIndex_(fileIndex), addressBook_(addressBook) {}

CCallHistoryDB::~CCallHistoryDB() = default;

// Resets everything one Open fills, so a second Open starts empty; `calls`, carved_ and keys_
// point at records in or beside `store` and are emptied along with it.
void CCallHistoryDB::clear() {
    calls.clear();
    carved_.clear();
    keys_.clear();
    store.clear();
    columnCount = 0;
    restoredCount = 0;
}

// Only table kCalls has a name, and only in open mode 0; any other index or mode gives an empty
// text.
void CCallHistoryDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode == 0 && index == kCalls) text = kCallTable;
}

// Mixes exactly the parts sameCall compares, the microsecond time and the address prefix, so calls
// that sameCall finds equal always hash alike.
std::uint64_t CCallHistoryDB::callHash(const DBITEM_CallHistory& call) {
    KeyHash h;
    h.mix(static_cast<std::uint64_t>(microseconds(call.time)));
    mixText(h, std::wstring_view(call.Address).substr(0, kKeyAddressChars));
    return h.value();
}

bool CCallHistoryDB::sameCall(const DBITEM_CallHistory& a, const DBITEM_CallHistory& b) {
    return microseconds(a.time) == microseconds(b.time) &&
           std::wstring_view(a.Address).substr(0, kKeyAddressChars) == std::wstring_view(b.Address).substr(0, kKeyAddressChars);
}

// Maps the wanted columns by name only when the query's statement changes, not on every row; the
// returned record is new and the caller takes it (Open adopts it into `store`).
BaseItem* CCallHistoryDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex != kCalls) return CDbSqlite::ReadRow(tableIndex, q);
    if (statement_ != q.statement()) {
        statement_ = q.statement();
        liveColumns_ = ColumnMap::fromQuery(q, kCallColumns);
    }
    auto* call = new DBITEM_CallHistory;
    readCall(LiveRowSource(q, liveColumns_), *call);
    return call;
}

// Returns 0 only when the base open fails; a database without the table still returns 1, with no
// calls and a blocking problem.
int CCallHistoryDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    const std::vector<std::string> liveColumns = tableColumns(kCallTable);
    if (liveColumns.empty()) {
        problems.push_back(Problem::blocking("the call log has no ZCALLRECORD table (not a call history database)"));
        return 1;
    }
    OwnedItems live;
    // Cleared so that the first row of this Open always rebuilds the column map, even if the new
    // statement has the old one's address.
    statement_ = nullptr;
    columnCount = ReadTable(kCalls, live);
    // When ReadTable reports no columns, the count comes from the schema instead.
    if (columnCount == 0) columnCount = static_cast<int>(liveColumns.size());
    calls.reserve(live.size());
    for (auto& item : live) {
        // `store` takes ownership; `calls` and keys_ hold the same raw pointer.
        auto* call = static_cast<DBITEM_CallHistory*>(store.adopt(std::move(item)));
        calls.push_back(call);
        keys_.keep(call);
    }
    context().report(kLiveRowsRead);
    carveDeletedCalls(liveColumns);
    // restoredCount is what the merge returns; carved calls go in front of the live ones.
    restoredCount = mergeCarved(store, calls, carved_, keys_, CarvedPlace::Front);
    // Naming runs after the merge so that restored calls get names too.
    nameCalls();
    return 1;
}

void CCallHistoryDB::carveDeletedCalls(const std::vector<std::string>& liveColumns) {
    // The carving code reads the 21-column table (and its 23-column layout) by position;
    // a table of another shape (44 columns on current phones) is carved with the shape
    // of its own schema, its columns found by name.
    const bool narrow = liveColumns.size() == kNarrowCallColumns && ColumnMap::carvedCellsFit(liveColumns, kCallColumns);
    const bool wide = liveColumns.size() == kWideCallColumns && ColumnMap::carvedCellsFit(liveColumns, kWideCallColumns_);
    TableCarving how;
    if (narrow || wide) {
        how.carver = undark::Carver(undark::CarvingCode::Call, static_cast<int>(liveColumns.size()));
        how.cells = ColumnMap::carvedCells(wide ? std::span<const Column>(kWideCallColumns_) : std::span<const Column>(kCallColumns));
        how.rowCells = liveColumns.size();
    } else {
        // Any other shape is carved from its own schema; when no carving can be derived, a note is
        // added and the live calls stay as they are.
        how = carvingFor(database(), kCallTable, undark::CarvingCode::Call, kNarrowCallColumns, kCallColumns,
                         static_cast<int>(liveColumns.size()));
        if (!how.ok()) {
            noteShapeNotCarved(kCallTable, liveColumns.size());
            return;
        }
    }
    const std::size_t cells = how.rowCells;
    carveRows(database(), how.carver, context(),
              {kLiveRowsRead, kCarvingDone}, undark::ViewSink([&](undark::RowView row) {
                  // Rows of a different cell count are skipped.
                  if (row.size() != cells) return;
                  const CarvedRowSource carved(row, how.cells);
                  // The carving reads the live rows too: their copies go at once.
                  const std::string_view address = carved.text(col(cAddress));
                  // Rows whose address or name is not plain text are dropped before anything is
                  // decoded.
                  if (!isPlainText(address) || !isPlainText(carved.text(col(cName)))) return;
                  // probe_ is reused for every row and only its key fields are set; a row whose
                  // key matches a live call returns here without a full read.
                  probe_.time = carved.real(col(cDate));
                  probe_.Address = utf8ToWide(address);
                  if (keys_.has(probe_)) return;
                  auto call = std::make_unique<DBITEM_CallHistory>();
                  readCall(carved, *call);
                  call->deleted = 1;
                  carved_.push_back(std::move(call));
              }));
}

// Only calls with an empty name are named, by a lookup on their address; a null address book, no
// matching contact or an empty display name gives the localized unknown-contact text, which is
// fetched once per run.
void CCallHistoryDB::nameCalls() {
    const std::wstring unknown = GetLangText("UnknownContacts");
    for (BaseItem* item : calls) {
        auto* call = static_cast<DBITEM_CallHistory*>(item);
        if (!call->Name.empty()) continue;
        const DBITEM_AdrBFriend* contact = addressBook_ ? addressBook_->FindByPhone(call->Address) : nullptr;
        call->Name = contact && !contact->DisplayName.empty() ? contact->DisplayName : unknown;
    }
}
