#include "apple/MessageDB.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "apple/AddressBookDB.h"
#include "apple/TypedStream.h"
#include "extract/Carving.h"
#include "extract/Columns.h"
#include "extract/RowPipeline.h"
#include "extract/TableCarving.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

using namespace quillmar::extract;

namespace {

// The message table as the message carving code describes it (iOS 10 and 11).
constexpr int kMessageCodeColumns = 60;
constexpr size_t kKeyTextChars = 80;
// Progress of the run after the live rows and after carving (the run posts 10 before).
constexpr float kLiveRowsRead = 40;
constexpr float kCarvingDone = 90;

// The columns of the message table joined with its handle: the name in the live join,
// the cell in the rows of the carving code (the 60-column table of iOS 10 and 11).
enum MessageColumn {
    cRowId, cGuid, cText, cHandleId, cAccount, cDate, cIsSent, cAttributedBody, cDestination, cId, cUncanonicalized,
    cDateEdited, cDateRetracted
};
constexpr Column kMessageColumns[] = {
    {cRowId, "ROWID", 0},
    {cGuid, "guid", 1},
    {cText, "text", 2},
    {cHandleId, "handle_id", 5},
    {cAccount, "account", 12},
    {cDate, "date", 15},
    {cIsSent, "is_sent", 28},
    {cAttributedBody, "attributedBody", 8},
    {cDestination, "destination_caller_id"},  // not carved: past the carved shape, or the handle's
    {cId, "id"},
    {cUncanonicalized, "uncanonicalized_id"},
    {cDateEdited, "date_edited"},             // iOS 16 and later
    {cDateRetracted, "date_retracted"},
};
const Column& col(MessageColumn c) { return kMessageColumns[c]; }
bool fromHandleTable(const Column& c) { return c.id == cId || c.id == cUncanonicalized; }

// The column names of a table, in table order (empty when it cannot be read).
std::vector<std::string> columnNames(CppSQLite3DB& db, const char* table) {
    std::vector<std::string> names;
    try {
        CppSQLite3Query q = db.runQuery(std::string("SELECT * FROM ") + table + " LIMIT 0;");
        for (int i = 0; i < q.columnCount(); ++i) names.emplace_back(q.columnName(i));
    } catch (const CppSQLite3Exception&) {
        names.clear();
    }
    return names;
}
bool contains(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

using Pipeline = RowPipeline<CMessageDB::RowNumbers, CMessageDB::kRowTexts>;

// One message row, live or carved, as the builder takes it.
void readMessageRow(const RowSource& row, CMessageDB::RowNumbers& n, Pipeline::TextViews& texts) {
    n.rowid = row.integer(col(cRowId));
    n.handleId = row.integer(col(cHandleId));
    n.date = row.integer(col(cDate));
    n.isSent = static_cast<int32_t>(row.integer(col(cIsSent)));
    n.dateEdited = row.integer(col(cDateEdited));
    n.dateRetracted = row.integer(col(cDateRetracted));
    texts[CMessageDB::kGuidText] = row.text(col(cGuid));
    texts[CMessageDB::kBodyText] = row.text(col(cText));
    texts[CMessageDB::kAccountText] = row.text(col(cAccount));
    texts[CMessageDB::kDestinationText] = row.text(col(cDestination));
    texts[CMessageDB::kIdText] = row.text(col(cId));
    texts[CMessageDB::kUncanonicalizedText] = row.text(col(cUncanonicalized));
    // The archived body is only needed where the text column is empty.
    texts[CMessageDB::kAttributedBody] =
        texts[CMessageDB::kBodyText].empty() ? row.blob(col(cAttributedBody)) : std::string_view();
}

// The parts of a message's duplicate key: its time as "%f" prints it (to_chars gives the
// same correctly rounded digits), its handle and the first 80 characters of its text.
struct KeyParts {
    char time[48];
    size_t timeLength;
    int32_t handle;
    std::wstring_view text;

    KeyParts(double t, int32_t handleId, std::wstring_view fullText)
        : handle(handleId), text(fullText.substr(0, kKeyTextChars)) {
        const auto r = std::to_chars(time, time + sizeof time, t, std::chars_format::fixed, 6);
        timeLength = r.ec == std::errc() ? static_cast<size_t>(r.ptr - time) : 0;
    }
    explicit KeyParts(const DBITEM_Message& m) : KeyParts(m.time, m.handle_id, m.text) {}
    bool operator==(const KeyParts& o) const {
        return handle == o.handle && timeLength == o.timeLength &&
               std::memcmp(time, o.time, timeLength) == 0 && text == o.text;
    }
    uint64_t hash() const {
        KeyHash h;
        for (size_t i = 0; i < timeLength; ++i) h.mix(static_cast<unsigned char>(time[i]));
        h.mix(static_cast<uint32_t>(handle));
        for (wchar_t c : text) h.mix(static_cast<uint32_t>(c));
        return h.value();
    }
};

}  // namespace

// What one Open needs while the live rows are read: the builder pipeline and where the
// described columns are in this query (found on its first row, never kept past it).
class CMessageDB::Loader {
public:
    Loader(CMessageDB& db, const ExtractContext& ctx)
        : pipeline(ctx, [&db](const RowNumbers& n, const Pipeline::TextViews& t) { db.buildLiveMessage(n, t.data()); }) {}
    Pipeline pipeline;
    const void* statement = nullptr;
    ColumnMap columns;
};

CMessageDB::CMessageDB(CFileListDB* fileIndex, CAddressBookDB* addressBook)
    : fileIndex_(fileIndex), addressBook_(addressBook) {}

CMessageDB::~CMessageDB() = default;

void CMessageDB::clear() {
    conversations.clear();
    carved_.clear();
    byPeer_.clear();
    byHandle_.clear();
    keys_.clear();
    handleCache_.clear();
    recoverable_.clear();
    recoverableParts_.clear();
    liveKeys_.clear();
    liveGuids_.clear();
    store.clear();
}

void CMessageDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode != 0) return;
    if (index == kMessages)
        text = "message inner join handle on message.handle_id=handle.ROWID";
    else if (index == kHandle)
        text = "handle";
}

std::wstring CMessageDB::makeKey(const DBITEM_Message& m) {
    wchar_t head[96];
    std::swprintf(head, sizeof head / sizeof head[0], L"%f%d", m.time, m.handle_id);
    std::wstring key = head;
    key.append(m.text, 0, kKeyTextChars);
    return key;
}

bool CMessageDB::hasKey(double time, int32_t handleId, std::wstring_view text) const {
    const KeyParts key(time, handleId, text);
    return keys_.contains(key.hash(), [&key](const DBITEM_Message& other) { return KeyParts(other) == key; });
}

bool CMessageDB::hasKey(const DBITEM_Message& m) const { return hasKey(m.time, m.handle_id, m.text); }

void CMessageDB::rememberKey(DBITEM_Message* m) { keys_.insert(KeyParts(*m).hash(), m); }

// The message's text: the text column, else the archived attributed string (iOS 16 and
// later often leave `text` NULL), else for a recently deleted message its saved parts.
std::wstring CMessageDB::bodyOf(std::int64_t rowid, const std::string_view* texts) const {
    if (!texts[kBodyText].empty()) return utf8ToWide(texts[kBodyText]);
    if (!texts[kAttributedBody].empty()) {
        std::wstring body = utf8ToWide(quillmar::apple::attributedBodyText(texts[kAttributedBody]));
        if (!body.empty()) return body;
    }
    const auto parts = recoverableParts_.find(rowid);
    return parts == recoverableParts_.end() ? std::wstring() : utf8ToWide(parts->second);
}

void CMessageDB::buildLiveMessage(const RowNumbers& row, const std::string_view* texts) {
    auto* m = store.make<DBITEM_Message>();
    m->ROWID = static_cast<int32_t>(row.rowid);
    m->guid = utf8ToAnsi(texts[kGuidText]);
    m->text = bodyOf(row.rowid, texts);
    // The conversion reserves a character per byte; CJK text needs a third of that,
    // and a million messages make the difference hundreds of megabytes.
    if (m->text.capacity() > m->text.size() + 16) m->text.shrink_to_fit();
    m->handle_id = static_cast<int32_t>(row.handleId);
    m->account = utf8ToWide(texts[kAccountText]);
    m->is_sent = row.isSent;
    m->destination_caller_id = utf8ToAnsi(texts[kDestinationText]);
    m->id = utf8ToWide(texts[kIdText]);
    m->uncanonicalized_id = utf8ToWide(texts[kUncanonicalizedText]);
    if (m->uncanonicalized_id.empty()) m->uncanonicalized_id = m->id;
    m->time = normaliseTime(row.date);
    m->date_edited = row.dateEdited;
    m->date_retracted = row.dateRetracted;
    liveKeys_.emplace_back(row.rowid, m->time);
    if (!m->guid.empty()) liveGuids_.push_back(std::hash<std::string_view>{}(m->guid));
    // Messages in "Recently Deleted" are still rows of the table: they are deleted ones.
    if (const auto gone = recoverable_.find(row.rowid); gone != recoverable_.end()) {
        m->deleted = 1;
        m->delete_date = normaliseTime(gone->second);
    }
    addMessage(m);
}

BaseItem* CMessageDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex == kMessages) {
        if (!loader_) return nullptr;  // rows are only read by Open
        if (loader_->statement != q.statement()) {
            loader_->statement = q.statement();
            loader_->columns = ColumnMap::fromQuery(q, kMessageColumns);
        }
        if (!loader_->columns.has(col(cIsSent))) {
            // Without the direction no row can be shown correctly: stop here, keeping the
            // messages read so far, and say why.
            loadProblem_ = "the message table has no is_sent column; messages were not loaded";
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
        }
        RowNumbers n;
        Pipeline::TextViews texts;
        readMessageRow(LiveRowSource(q, loader_->columns), n, texts);
        loader_->pipeline.add(n, texts);
        return nullptr;
    }
    if (tableIndex == kHandle) {
        auto* h = new DBITEM_handle;
        h->uncanonicalized_id = utf8ToWide(q.fieldText(0));
        if (h->uncanonicalized_id.empty()) h->uncanonicalized_id = utf8ToWide(q.fieldText(1));
        return h;
    }
    return CDbSqlite::ReadRow(tableIndex, q);
}

std::string CMessageDB::liveQuery(int& messageWidth) {
    messageWidth = 0;
    if (!Reopen()) return {};
    const std::vector<std::string> message = columnNames(*db, "message");
    const std::vector<std::string> handle = columnNames(*db, "handle");
    if (message.empty() || handle.empty()) return {};
    messageWidth = static_cast<int>(message.size());
    // Only the described columns the tables have: a message table of 90 columns with a
    // blob in each row costs SQLite far more to hand over whole.
    std::string select;
    for (const Column& c : kMessageColumns) {
        const bool handleColumn = fromHandleTable(c);
        if (!contains(handleColumn ? handle : message, c.name)) continue;
        if (!select.empty()) select += ",";
        select += std::string(handleColumn ? "handle." : "message.") + c.name;
    }
    std::string from;
    GetTableName(from, kMessages);
    return "SELECT " + select + " FROM " + from + ";";
}

void CMessageDB::addCarvedRow(const RowNumbers& row, const std::string_view* texts) {
    const auto handleId = static_cast<int32_t>(row.handleId);
    const double time = normaliseTime(row.date);
    std::wstring body = bodyOf(-1, texts);
    // A carved copy of a live message is dropped at once (the carver also reads the live
    // rows); copies among carved rows are settled by the merge.
    if (hasKey(time, handleId, body)) return;
    std::string guid = utf8ToAnsi(texts[kGuidText]);
    if (isLiveGuid(guid)) return;
    auto m = std::make_unique<DBITEM_Message>();
    m->deleted = 1;
    m->ROWID = static_cast<int32_t>(row.rowid);
    m->guid = std::move(guid);
    m->text = std::move(body);
    m->handle_id = handleId;
    m->account = utf8ToWide(texts[kAccountText]);
    m->time = time;
    m->is_sent = row.isSent;
    m->date_edited = row.dateEdited;
    m->date_retracted = row.dateRetracted;
    carved_.push_back(std::move(m));
}

int CMessageDB::Open(const std::string& path, int mode) {
    resetLocalOwnerMarker();
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    loadProblem_.clear();
    const ExtractContext& ctx = context();
    int messageWidth = 0;
    if (openMode == 0) {
        loadRecentlyDeleted();
        Loader loader(*this, ctx);
        loader_ = &loader;
        OwnedItems none;
        const std::string sql = liveQuery(messageWidth);
        // A query that fails before its first row, for no reason of ours, reads nothing.
        if (sql.empty() || (!RunRows(kMessages, sql, none) && loadProblem_.empty())) messageWidth = 0;
        loader.pipeline.finish();
        loader_ = nullptr;
        if (messageWidth == 0 && loadProblem_.empty())
            loadProblem_ = "the message database could not be read (not a database, or no message table)";
    }
    // Carved rows have the message table's own width (read, not assumed: it grows with
    // every iOS release).
    expectedCells = messageWidth;
    // Nothing readable at all stops the category; rows missing after some were read
    // make a partial result.
    if (!loadProblem_.empty())
        problems.push_back(expectedCells == 0 ? Problem::blocking(loadProblem_) : Problem::note(loadProblem_));
    ctx.report(kLiveRowsRead);
    std::sort(liveGuids_.begin(), liveGuids_.end());
    const TableCarving how = expectedCells > 0 ? carvingFor(database(), "message", undark::CarvingCode::Message,
                                                            kMessageCodeColumns, kMessageColumns, expectedCells)
                                               : TableCarving{};
    if (expectedCells > 0 && !how.ok()) problems.push_back(Problem::note(how.problem));
    if (expectedCells > 0 && how.ok()) {
        Pipeline pipeline(ctx, [this](const RowNumbers& n, const Pipeline::TextViews& t) { addCarvedRow(n, t.data()); });
        carveRows(database(), how.carver, ctx, {kLiveRowsRead, kCarvingDone}, undark::ViewSink([&](undark::RowView view) {
                      if (view.size() != how.rowCells) return;
                      RowNumbers n;
                      Pipeline::TextViews texts;
                      CarvedRowSource carvedRow(view, how.cells);
                      readMessageRow(carvedRow, n, texts);
                      pipeline.add(n, texts);
                  }), &problems);
        pipeline.finish();
    }
    const std::int64_t restored = mergeCarved();
    countLostMessages(restored);
    return 1;
}

void CMessageDB::loadRecentlyDeleted() {
    // Tables of iOS 16 and later; older phones have neither (the queries then fail).
    if (!Reopen()) return;
    try {
        CppSQLite3Query q = db->runQuery("SELECT message_id, delete_date FROM chat_recoverable_message_join;");
        for (; !q.atEnd(); q.step()) recoverable_[q.fieldInt64(0)] = q.fieldInt64(1);
    } catch (const CppSQLite3Exception&) {
    }
    try {
        CppSQLite3Query q = db->runQuery(
            "SELECT message_id, part_text FROM recoverable_message_part ORDER BY message_id, part_index;");
        for (; !q.atEnd(); q.step()) {
            int length = 0;
            const unsigned char* bytes = q.columnBlob(1, length);
            if (!bytes || length <= 0) continue;
            recoverableParts_[q.fieldInt64(0)] += quillmar::apple::attributedBodyText(
                std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
        }
    } catch (const CppSQLite3Exception&) {
    }
}

void CMessageDB::countLostMessages(std::int64_t restored) {
    std::int64_t highest = 0;
    if (!Reopen()) return;
    try {
        CppSQLite3Query q = db->runQuery("SELECT seq FROM sqlite_sequence WHERE name='message';");
        if (!q.atEnd()) highest = q.fieldInt64(0);
    } catch (const CppSQLite3Exception&) {
        return;  // no sequence table: nothing can be counted
    }
    lost = countLost(std::move(liveKeys_), highest, restored);
    liveKeys_.clear();
}

bool CMessageDB::isLiveGuid(std::string_view guid) const {
    return !guid.empty() && std::binary_search(liveGuids_.begin(), liveGuids_.end(),
                                               std::hash<std::string_view>{}(guid));
}

std::wstring CMessageDB::handleAddress(int32_t handleId) {
    auto cached = handleCache_.find(handleId);
    if (cached != handleCache_.end()) return cached->second;
    char sql[96];
    std::snprintf(sql, sizeof sql, "Select uncanonicalized_id,id From handle where ROWID=%d;",
                  handleId);
    OwnedItems found;
    RunRows(kHandle, sql, found);
    std::wstring address;
    if (!found.empty()) address = found.front()->title();
    handleCache_.emplace(handleId, address);
    return address;
}

std::int64_t CMessageDB::mergeCarved() {
    std::int64_t kept = 0;
    for (auto it = carved_.rbegin(); it != carved_.rend(); ++it) {
        if (hasKey(**it)) continue;
        ++kept;
        DBITEM_Message* m = store.adopt(std::move(*it));
        m->uncanonicalized_id = handleAddress(m->handle_id);
        if (m->uncanonicalized_id.empty()) {
            wchar_t unknown[64];
            std::swprintf(unknown, sizeof unknown / sizeof unknown[0], L"未知号码_%d", m->handle_id);
            m->uncanonicalized_id = unknown;
        }
        addMessage(m);
    }
    carved_.clear();
    return kept;
}

void CMessageDB::addMessage(DBITEM_Message* m) {
    const bool cacheable = m->handle_id >= 0 && m->handle_id < (1 << 20);
    if (cacheable && static_cast<size_t>(m->handle_id) < byHandle_.size()) {
        DBITEM_MsgFriend* known = byHandle_[static_cast<size_t>(m->handle_id)];
        if (known && known->peerId == m->uncanonicalized_id) {
            joinConversation(known, m);
            return;
        }
    }
    DBITEM_MsgFriend*& slot = byPeer_[m->uncanonicalized_id];
    if (!slot) {
        auto* conversation = store.make<DBITEM_MsgFriend>();
        const DBITEM_AdrBFriend* contact =
            addressBook_ ? addressBook_->FindByPhone(m->uncanonicalized_id) : nullptr;
        conversation->displayName = contact && !contact->DisplayName.empty()
                                        ? contact->DisplayName
                                        : m->uncanonicalized_id;
        conversation->peerId = m->uncanonicalized_id;
        insertGroup(conversations, static_cast<BaseItem*>(conversation), m);
        slot = conversation;
    }
    DBITEM_MsgFriend* conversation = slot;
    if (cacheable) {
        if (static_cast<size_t>(m->handle_id) >= byHandle_.size())
            byHandle_.resize(static_cast<size_t>(m->handle_id) + 1, nullptr);
        byHandle_[static_cast<size_t>(m->handle_id)] = conversation;
    }
    joinConversation(conversation, m);
}

void CMessageDB::joinConversation(DBITEM_MsgFriend* conversation, DBITEM_Message* m) {
    m->sender = m->is_sent == 0 ? static_cast<void*>(conversation)
                                : static_cast<void*>(&localOwnerMarker);
    // A conversation created for a deleted message is already in front and marked below.
    addMember(conversations, conversation, m);
    rememberKey(m);
}
