#include "apple/MessageDB.h"

#include <bit>
#include <cstdio>
#include <cwchar>

#include "apple/AddressBookDB.h"
#include "apple/Carving.h"
#include "apple/Progress.h"
#include "export/ExportJob.h"
#include "platform/LangText.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

namespace {

constexpr int kMessageCarvingCode = 8;
constexpr size_t kKeyTextChars = 80;
// Progress of the run after the live rows and after carving (the run posts 10 before).
constexpr float kLiveRowsRead = 40;
constexpr float kCarvingDone = 90;
// Without a readable schema the handle table is taken to have the width of the phones
// the carving rules were made for.
constexpr int kClassicHandleWidth = 5;

// Cell positions of the message table.
enum Cell { kRowId = 0, kGuid = 1, kText = 2, kHandleId = 5, kAccount = 12, kDate = 15, kIsSent = 28 };

// A numeric cell by its type: 64-bit for 6- and 8-byte integers, the double truncated
// for reals, the low 32 bits otherwise.
int64_t cellNumber(const CarvedCell& cell) {
    switch (cell.type) {
    case 5:
    case 6: return cell.number;
    case 7: return static_cast<int64_t>(std::bit_cast<double>(cell.number));
    default: return static_cast<int32_t>(static_cast<uint32_t>(cell.number));
    }
}

uint64_t hashKey(const std::wstring& key) {
    uint64_t h = 1469598103934665603ull;
    for (wchar_t c : key) {
        h ^= static_cast<uint32_t>(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

CMessageDB::CMessageDB(CFileListDB* fileIndex, CAddressBookDB* addressBook)
    : fileIndex_(fileIndex), addressBook_(addressBook) {}

CMessageDB::~CMessageDB() { clear(); }

void CMessageDB::clear() {
    for (BaseItem* c : conversations) delete c;  // each conversation destroys its messages
    conversations.clear();
    for (DBITEM_Message* m : carved_) delete m;
    carved_.clear();
    byPeer_.clear();
    keys_.clear();
    handleCache_.clear();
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

bool CMessageDB::hasKey(const DBITEM_Message& m) const {
    const std::wstring key = makeKey(m);
    auto [first, last] = keys_.equal_range(hashKey(key));
    for (auto it = first; it != last; ++it)
        if (makeKey(*it->second) == key) return true;
    return false;
}

void CMessageDB::rememberKey(DBITEM_Message* m) { keys_.emplace(hashKey(makeKey(*m)), m); }

BaseItem* CMessageDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex == kMessages) {
        if (columnsOf_ != q.statement()) {
            columnsOf_ = q.statement();
            colHandleId_ = q.columnIndex("handle_id");
            colAccount_ = q.columnIndex("account");
            colIsSent_ = q.columnIndex("is_sent");
            colDate_ = q.columnIndex("date");
            colDestination_ = q.columnIndex("destination_caller_id");
            colId_ = q.columnIndex("id");
            colUncanonicalized_ = q.columnIndex("uncanonicalized_id");
        }
        if (colIsSent_ < 0) {
            // Without the direction no row can be shown correctly: stop here, keeping the
            // messages read so far, and say why.
            loadProblem = "the message table has no is_sent column; messages were not loaded";
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
        }
        auto* m = new DBITEM_Message;
        m->ROWID = static_cast<int32_t>(textToInt64(q.columnText(0)));
        m->guid = utf8ToAnsi(q.columnText(1));
        m->text = utf8ToWide(q.columnText(2));
        m->handle_id = static_cast<int32_t>(textToInt64(q.fieldText(colHandleId_)));
        m->account = utf8ToWide(q.fieldText(colAccount_));
        m->is_sent = q.columnType(colIsSent_) == 5
                         ? 0
                         : static_cast<int32_t>(textToInt64(q.fieldText(colIsSent_)));
        m->destination_caller_id = utf8ToAnsi(q.fieldText(colDestination_));
        m->id = utf8ToWide(q.fieldText(colId_));
        m->uncanonicalized_id = utf8ToWide(q.fieldText(colUncanonicalized_));
        if (m->uncanonicalized_id.empty()) m->uncanonicalized_id = m->id;
        m->time = normaliseTime(textToInt64(q.fieldText(colDate_)));
        addMessage(m);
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

int CMessageDB::handleTableWidth() {
    try {
        if (!Reopen()) return kClassicHandleWidth;
        CppSQLite3Query q = db->runQuery("SELECT * FROM handle LIMIT 0;");
        return q.columnCount();
    } catch (const CppSQLite3Exception&) {
        return kClassicHandleWidth;
    }
}

DBITEM_Message* CMessageDB::messageFromCarvedRow(const CarvedRow& row) const {
    auto* m = new DBITEM_Message;
    m->deleted = 1;
    m->ROWID = static_cast<int32_t>(row[kRowId].number);
    m->guid = utf8ToAnsi(row[kGuid].text);
    m->text = utf8ToWide(row[kText].text);
    m->handle_id = static_cast<int32_t>(static_cast<uint32_t>(row[kHandleId].number));
    m->account = utf8ToWide(row[kAccount].text);
    m->time = normaliseTime(cellNumber(row[kDate]));
    m->is_sent = static_cast<int32_t>(static_cast<uint32_t>(cellNumber(row[kIsSent])));
    return m;
}

int CMessageDB::Open(const std::string& path, int mode) {
    resetLocalOwnerMarker();
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    loadProblem.clear();
    int columns = 0;
    if (openMode == 0) {
        ItemList none;
        columns = ReadTable(kMessages, none);
        if (columns == 0 && loadProblem.empty())
            loadProblem = "the message database could not be read (not a database, or no "
                          "message table)";
    }
    // The join adds the handle table's columns; what is left is the message table's
    // width. Phones since iOS 13 have a sixth handle column, so it is read, not assumed.
    const int handleWidth = columns > 0 ? handleTableWidth() : kClassicHandleWidth;
    expectedCells = columns >= handleWidth ? columns - handleWidth : columns;
    quillmar::apple::reportProgress(kLiveRowsRead);
    if (expectedCells > 0 && static_cast<size_t>(expectedCells) > kRowId) {
        const size_t cells = static_cast<size_t>(expectedCells);
        quillmar::apple::carveRows(dbPath, kMessageCarvingCode, expectedCells,
                                   [this, cells](const CarvedRow& row) {
                                       if (row.size() != cells || cells <= kIsSent) return;
                                       DBITEM_Message* m = messageFromCarvedRow(row);
                                       // A carved copy of a live message is dropped at once;
                                       // copies among carved rows are settled by the merge.
                                       if (hasKey(*m)) {
                                           delete m;
                                           return;
                                       }
                                       carved_.push_back(m);
                                   },
                                   kLiveRowsRead, kCarvingDone);
    }
    mergeCarved();
    return 1;
}

std::wstring CMessageDB::handleAddress(int32_t handleId) {
    auto cached = handleCache_.find(handleId);
    if (cached != handleCache_.end()) return cached->second;
    char sql[96];
    std::snprintf(sql, sizeof sql, "Select uncanonicalized_id,id From handle where ROWID=%d;",
                  handleId);
    ItemList found;
    RunRows(kHandle, sql, found);
    std::wstring address;
    if (!found.empty()) address = found.front()->title();
    for (BaseItem* h : found) delete h;
    handleCache_.emplace(handleId, address);
    return address;
}

void CMessageDB::mergeCarved() {
    for (auto it = carved_.rbegin(); it != carved_.rend(); ++it) {
        DBITEM_Message* m = *it;
        *it = nullptr;
        if (hasKey(*m)) {
            delete m;
            continue;
        }
        m->uncanonicalized_id = handleAddress(m->handle_id);
        if (m->uncanonicalized_id.empty()) {
            wchar_t unknown[64];
            std::swprintf(unknown, sizeof unknown / sizeof unknown[0], L"未知号码_%d", m->handle_id);
            m->uncanonicalized_id = unknown;
        }
        addMessage(m);
    }
    carved_.clear();
}

void CMessageDB::addMessage(DBITEM_Message* m) {
    DBITEM_MsgFriend*& slot = byPeer_[m->uncanonicalized_id];
    if (!slot) {
        auto* conversation = new DBITEM_MsgFriend;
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
    m->sender = m->is_sent == 0 ? static_cast<void*>(conversation)
                                : static_cast<void*>(&localOwnerMarker);
    // A conversation created for a deleted message is already in front and marked below.
    addMember(conversations, conversation, m);
    rememberKey(m);
}

void ExportMessagesCsv(ExportJob& job, const ItemList& conversations) {
    job.BeginTable(conversations.size());
    job.SetHeader(GetLangText("ExportHeadMessage") + L"\r\n");
    const std::wstring sent = GetLangText("Send");
    const std::wstring received = GetLangText("Receive");
    for (const BaseItem* item : conversations) {
        const auto& conversation = *static_cast<const DBITEM_MsgFriend*>(item);
        // A contact's name may hold a comma: it is quoted like the text.
        const std::wstring name = QuoteCsvField(conversation.displayName);
        for (const BaseItem* member : conversation.members) {
            const auto& m = *static_cast<const DBITEM_Message*>(member);
            std::wstring row = name + L"," + FormatTimeText(static_cast<int64_t>(m.time), 0) + L"," +
                               (m.is_sent != 0 ? sent : received) + L"," + QuoteCsvField(m.text) +
                               L"\r\n";
            job.AddRow(kRowCsvAndPage, row, m.deleted != 0);
        }
    }
}
