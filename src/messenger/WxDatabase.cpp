/*
 * Reads one WeChat SQLite file in the role fixed at construction and feeds everything it finds
 * into the shared CWxLocalUser account; records() itself stays empty. Open runs the role's readers
 * in order: live rows come from CppSQLite3 queries with columns resolved by name through a
 * ColumnMap, then carving recovers rows from the file's pages. Both paths go through RowSource so
 * that contactFrom and indexRowFrom build items the same way. Carving comes after the live read
 * because carved rows the account already holds are dropped, and carveContacts reuses the column
 * names readContacts recorded. Errors become notes in `problems` instead of ending the open.
 */
#include "messenger/WxDatabase.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "extract/Carving.h"
#include "extract/Columns.h"
#include "messenger/WxLocalUser.h"
#include "records/TextConv.h"

using namespace quillmar::extract;

namespace {

// Carving codes of the WeChat tables (the shapes the carver knows them by).
constexpr int kContactKeyFirstCode = 13;
// Chosen when userName is the last column of Friend; kContactKeyFirstCode is used otherwise.
constexpr int kContactKeyLastCode = 18;
constexpr int kIndexContentCode = 1;
constexpr int kIndexUserCode = 2;
// Cell counts of carved index rows.
constexpr std::size_t kIndexUserCells = 6;
// Carved rows with any other cell count are skipped.
constexpr std::size_t kIndexContentCells = 8;
// Rows between stop checks.
constexpr int kStopCheckRows = 1024;

const char* const kFriendTable = "Friend";
const char* const kBrandTable = "BrandTimeline";
const char* const kIndexUserTable = "fts_username_id";
// Its length is cut from a table name to leave the md5 key used by friendsByMd5.
const char* const kChatPrefix = "Chat_";
const char* const kHelloPrefix = "Hello_";

// Friend (WCDB_Contact.sqlite).
enum FriendColumn { fUserName, fType, fEncode, fRemark, fHead, fProfile, fSocial, fRoom, fBrand };
// The enum value of each entry indexes this array, so the order here must match FriendColumn.
constexpr Column kFriendColumns[] = {
    {fUserName, "userName"},        {fType, "type"},
    {fEncode, "encodeUserName"},    {fRemark, "dbContactRemark"},
    {fHead, "dbContactHeadImage"},  {fProfile, "dbContactProfile"},
    {fSocial, "dbContactSocial"},   {fRoom, "dbContactChatRoom"},
    {fBrand, "dbContactBrand"},
};
// Chat_<md5> and Hello_<md5>.
enum ChatColumn { mTableVer, mCreateTime, mLocalId, mType, mDes, mMessage };
// Entries not found in a table are tested with map.has before use; missing ones become -1.
constexpr Column kChatColumns[] = {
    {mTableVer, "TableVer"}, {mCreateTime, "CreateTime"}, {mLocalId, "MesLocalID"},
    {mType, "Type"},         {mDes, "Des"},               {mMessage, "Message"},
};
// BrandTimeline.
enum BrandColumn { bType, bCreateTime, bLocalId, bServerId, bMessage, bStatus, bUserName };
constexpr Column kBrandColumns[] = {
    {bType, "type"},      {bCreateTime, "CreateTime"}, {bLocalId, "msgLocalId"}, {bServerId, "msgServerId"},
    {bMessage, "message"}, {bStatus, "status"},        {bUserName, "userName"},
};
// fts_username_id, as read live and as carved (cell 0 the number, 2 the name, 3 the table).
enum IndexUserColumn { uName, uNameId, uTableId };
// The third value is the cell index of the carved row. Live rows are matched by name.
constexpr Column kIndexUserColumns[] = {{uName, "UsrName", 2}, {uNameId, "usernameid", 0}, {uTableId, "tableid", 3}};
// fts_message_table_N_content / the single content table (cells of carved rows).
enum IndexContentColumn { cDocId, cNameId, cLocalId, cCreateTime, cMessage };
// The carved cell index of each column is its position, 0 through 4.
constexpr Column kIndexContentColumns[] = {
    {cDocId, "docid", 0},         {cNameId, "c0usernameid", 1}, {cLocalId, "c1MesLocalID", 2},
    {cCreateTime, "c2CreateTime", 3}, {cMessage, "c3Message", 4},
};

// Narrows with static_cast; values outside the int32 range do not keep their value.
int32_t int32Of(std::int64_t v) { return static_cast<int32_t>(v); }

// Builds a contact from a live or carved Friend row.
std::unique_ptr<DBITEM_WxFriend> contactFrom(const RowSource& row) {
    auto f = std::make_unique<DBITEM_WxFriend>();
    // Names are converted from UTF-8; the blobs are kept as raw bytes for the WxBlobs decoders.
    f->userName = utf8ToAnsi(row.text(kFriendColumns[fUserName]));
    f->type = int32Of(row.integer(kFriendColumns[fType]));
    f->encodeUserName = utf8ToAnsi(row.text(kFriendColumns[fEncode]));
    f->remarkBlob = std::string(row.text(kFriendColumns[fRemark]));
    f->headImageBlob = std::string(row.text(kFriendColumns[fHead]));
    f->profileBlob = std::string(row.text(kFriendColumns[fProfile]));
    f->socialBlob = std::string(row.text(kFriendColumns[fSocial]));
    f->chatRoomBlob = std::string(row.text(kFriendColumns[fRoom]));
    f->brandText = std::string(row.text(kFriendColumns[fBrand]));
    return f;
}

std::unique_ptr<DBITEM_WxBakChatContent> indexRowFrom(const RowSource& row) {
    auto r = std::make_unique<DBITEM_WxBakChatContent>();
    r->docId = int32Of(row.integer(kIndexContentColumns[cDocId]));
    r->nameId = int32Of(row.integer(kIndexContentColumns[cNameId]));
    r->localId = int32Of(row.integer(kIndexContentColumns[cLocalId]));
    r->createTime = int32Of(row.integer(kIndexContentColumns[cCreateTime]));
    // `time` starts as the creation time.
    r->time = r->createTime;
    r->text = utf8ToWide(row.text(kIndexContentColumns[cMessage]));
    // Storage is given back only when it exceeds the text by more than 16 characters, which limits
    // memory across many rows.
    if (r->text.capacity() > r->text.size() + 16) r->text.shrink_to_fit();
    return r;
}

// A carved cell's number as the index stores it: integers, reals truncated, the row key
// from its text.
std::int64_t carvedNumber(undark::CellView cell) {
    // A row-key cell gives its key. A real gives its decoded bits read as a double, truncated
    // toward zero, so 3.9 gives 3 and -0.5 gives 0.
    if (cell.type == undark::kRowKey) return static_cast<std::int64_t>(cell.key);
    if (cell.type == undark::kReal) {
        const std::uint64_t bits = static_cast<std::uint64_t>(cell.decode().number);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // NaN fails both comparisons and falls here together with any value outside the int32
        // range.
        if (!(d > -2147483648.0 && d < 2147483648.0)) return -1;  // NaN and numbers no index holds
        return static_cast<std::int64_t>(d);
    }
    return cell.integer();
}

// The one empty list records() returns, since every item goes to the account.
const ItemList kNoRecords;

}  // namespace

// Keeps a reference, so the account must outlive this reader.
CTencentWXDB::CTencentWXDB(CWxLocalUser& account, Role role) : account_(account), role_(role) {}

const ItemList& CTencentWXDB::records() const { return kNoRecords; }

// Only index 0 has a name. Messages and IndexContent give an empty name because their table names
// vary.
void CTencentWXDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (index != 0) return;
    switch (role_) {
        case Role::Contacts: text = kFriendTable; break;
        case Role::Brand: text = kBrandTable; break;
        case Role::IndexUsers: text = kIndexUserTable; break;
        default: break;
    }
}

// '|' is the LIKE escape, so "Chat|_%" matches a literal underscore. The pattern is formatted into
// a 256-byte buffer; callers pass fixed patterns. A failure leaves a note and returns the names
// found so far.
std::vector<std::string> CTencentWXDB::tablesLike(const char* pattern) {
    std::vector<std::string> names;
    try {
        if (!Reopen()) return names;
        char sql[256];
        std::snprintf(sql, sizeof sql, "Select name From sqlite_master where type='table' and name like '%s' escape '|';",
                      pattern);
        for (CppSQLite3Query q = db->runQuery(sql); !q.atEnd(); q.step()) names.push_back(q.fieldString(0));
    } catch (const CppSQLite3Exception& e) {
        problems.push_back(Problem::note(std::string("table list: ") + e.errorMessage()));
    }
    return names;
}

// Returns 0 when the file does not open, or when a message file has no Chat_ or Hello_ table;
// otherwise 1, even when readers only left notes.
int CTencentWXDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    switch (role_) {
        case Role::Contacts:
            readContacts();
            carveContacts();
            break;
        case Role::Messages:
            chatTables = tablesLike("Chat|_%");
            helloTables = tablesLike("Hello|_%");
            if (chatTables.empty() && helloTables.empty()) return 0;
            // The prefix length is passed so that each table name is cut down to its md5.
            readMessageTables(chatTables, std::char_traits<char>::length(kChatPrefix));
            readMessageTables(helloTables, std::char_traits<char>::length(kHelloPrefix));
            break;
        case Role::Brand: readBrand(); break;
        case Role::IndexUsers:
            readIndexUsers();
            carveIndexUsers();
            break;
        case Role::IndexContent:
            readIndexContent();
            carveIndexContent();
            break;
    }
    return 1;
}

// ---------------------------------------------------------------- contacts

void CTencentWXDB::readContacts() {
    // Reads the Friend table. Rows are added as unclassified contacts, and the first file read
    // fixes the column layout used for carving.
    try {
        if (!Reopen()) return;
        CppSQLite3Query q = db->runQuery(std::string("Select * From ") + kFriendTable + ";");
        // The names are recorded only once per account, so carveContacts shapes its carver from
        // the first Friend table seen.
        if (account_.contactColumns.empty())
            for (int i = 0; i < q.columnCount(); ++i) account_.contactColumns.push_back(q.columnName(i));
        const ColumnMap map = ColumnMap::fromQuery(q, kFriendColumns);
        int n = 0;
        for (; !q.atEnd(); q.step()) {
            // ++n runs first, so the stop flag is checked at rows 1024, 2048 and so on.
            if (++n % kStopCheckRows == 0 && context().stopRequested()) break;
            account_.addOwned(contactFrom(LiveRowSource(q, map)), kWxUnclassified, 1);
        }
    } catch (const CppSQLite3Exception& e) {
        problems.push_back(Problem::note(std::string("contact table: ") + e.errorMessage()));
    }
}

// Does nothing without the column names from a live read.
void CTencentWXDB::carveContacts() {
    const auto& columns = account_.contactColumns;
    if (columns.empty()) return;
    // Where userName sits decides both the carver code and the cell that must exist.
    const bool keyLast = columns.back() == kFriendColumns[fUserName].name;
    const std::size_t keyIndex = keyLast ? columns.size() - 1 : 0;
    const ColumnMap map = ColumnMap::fromNames(columns, kFriendColumns);
    const undark::Carver carver(keyLast ? kContactKeyLastCode : kContactKeyFirstCode, static_cast<int>(columns.size()));
    std::vector<std::unique_ptr<DBITEM_WxFriend>> found;
    carveRows(database(), carver, context(), {}, undark::ViewSink([&](undark::RowView view) {
                  // Rows too short to hold the key cell are skipped.
                  if (view.size() <= keyIndex) return;
                  CarvedRowSource row(view, map);
                  auto f = contactFrom(row);
                  // Carved rows with no name, or whose name the account already holds, are
                  // skipped; the rest are flagged deleted.
                  if (f->userName.empty() || account_.FindFriend(f->userName)) return;
                  f->deleted = 1;
                  found.push_back(std::move(f));
              }));
    for (auto& f : found) {
        // Several carved copies can share a name. Once the first is added, FindFriend finds it and
        // drops the rest.
        if (account_.FindFriend(f->userName)) continue;  // a second copy of the same row
        account_.addOwned(std::move(f), kWxSecondary, 0);
    }
}

// ---------------------------------------------------------------- messages

void CTencentWXDB::readMessageTables(const std::vector<std::string>& tables, std::size_t prefix) {
    // Tables are read from last to first.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        if (context().stopRequested()) return;
        const std::string md5 = it->substr(prefix);
        auto known = account_.friendsByMd5.find(md5);
        DBITEM_WxFriend* conversation = known != account_.friendsByMd5.end() ? known->second : nullptr;
        try {
            if (!Reopen()) return;
            CppSQLite3Query q = db->runQuery("Select * From \"" + *it + "\";");
            // Empty tables are skipped before any contact is made for them.
            if (q.atEnd()) continue;
            if (!conversation) {
                // A conversation whose contact is gone: its messages are kept under a
                // contact named by the table (the contact itself counts as deleted).
                auto f = std::make_unique<DBITEM_WxFriend>();
                f->userName = md5;
                f->md5Name = md5;
                // The display name carries the first 8 characters of the md5.
                f->displayName = L"未知好友_" + utf8ToWide(md5.substr(0, 8));
                conversation = account_.addOwned(std::move(f), kWxPerson, 0);
                // When the account does not take the contact, the table is skipped.
                if (!conversation) continue;
                conversation->deleted = 1;
            }
            const ColumnMap map = ColumnMap::fromQuery(q, kChatColumns);
            int n = 0;
            for (; !q.atEnd(); q.step()) {
                if (++n % kStopCheckRows == 0 && context().stopRequested()) return;
                const LiveRowSource row(q, map);
                auto chat = std::make_unique<DBITEM_WxChat>();
                chat->tableVersion = int32Of(row.integer(kChatColumns[mTableVer]));
                chat->createTime = int32Of(row.integer(kChatColumns[mCreateTime]));
                chat->localId = map.has(kChatColumns[mLocalId]) ? int32Of(row.integer(kChatColumns[mLocalId])) : -1;
                chat->type = map.has(kChatColumns[mType]) ? int32Of(row.integer(kChatColumns[mType])) : -1;
                chat->direction = map.has(kChatColumns[mDes]) ? int32Of(row.integer(kChatColumns[mDes])) : -1;
                chat->text = utf8ToWide(row.text(kChatColumns[mMessage]));
                // Same trim as indexRowFrom.
                if (chat->text.capacity() > chat->text.size() + 16) chat->text.shrink_to_fit();
                account_.AddMessage(conversation, chat);
            }
        } catch (const CppSQLite3Exception& e) {
            problems.push_back(Problem::note(*it + ": " + e.errorMessage()));
        }
    }
}

void CTencentWXDB::readBrand() {
    try {
        if (!Reopen()) return;
        CppSQLite3Query q = db->runQuery(std::string("Select * From ") + kBrandTable + ";");
        const ColumnMap map = ColumnMap::fromQuery(q, kBrandColumns);
        int n = 0;
        for (; !q.atEnd(); q.step()) {
            if (++n % kStopCheckRows == 0 && context().stopRequested()) return;
            const LiveRowSource row(q, map);
            const std::string user = utf8ToAnsi(row.text(kBrandColumns[bUserName]));
            // The sending account is found by user name. An unknown one is added as a secondary
            // contact so that its messages have an owner.
            DBITEM_WxFriend* f = account_.FindFriend(user);
            if (!f) {
                auto contact = std::make_unique<DBITEM_WxFriend>();
                contact->userName = user;
                f = account_.addOwned(std::move(contact), kWxSecondary, 0);
                if (!f) continue;
            }
            auto chat = std::make_unique<DBITEM_WxChat>();
            chat->type = map.has(kBrandColumns[bType]) ? int32Of(row.integer(kBrandColumns[bType])) : -1;
            chat->createTime = int32Of(row.integer(kBrandColumns[bCreateTime]));
            chat->localId = map.has(kBrandColumns[bLocalId]) ? int32Of(row.integer(kBrandColumns[bLocalId])) : -1;
            chat->serverId = int32Of(row.integer(kBrandColumns[bServerId]));
            chat->text = utf8ToWide(row.text(kBrandColumns[bMessage]));
            chat->status = int32Of(row.integer(kBrandColumns[bStatus]));
            chat->direction = kWxReceived;  // the timeline holds what official accounts sent
            account_.AddMessage(f, chat);
        }
    } catch (const CppSQLite3Exception& e) {
        problems.push_back(Problem::note(std::string("timeline: ") + e.errorMessage()));
    }
}

// ---------------------------------------------------------------- the full-text index

void CTencentWXDB::readIndexUsers() {
    try {
        if (!Reopen()) return;
        // Maps each index number to its contact. A repeated number is overwritten by the later
        // row, unlike carveIndexUsers, which keeps the first.
        CppSQLite3Query q = db->runQuery(std::string("Select * From ") + kIndexUserTable + ";");
        const ColumnMap map = ColumnMap::fromQuery(q, kIndexUserColumns);
        for (; !q.atEnd(); q.step()) {
            const LiveRowSource row(q, map);
            const std::string user = utf8ToAnsi(row.text(kIndexUserColumns[uName]));
            if (user.empty()) continue;
            DBITEM_WxFriend* f = account_.FindFriend(user);
            if (!f) {
                auto contact = std::make_unique<DBITEM_WxFriend>();
                contact->userName = user;
                f = account_.addOwned(std::move(contact), kWxSecondary, 0);
                if (!f) continue;
            }
            f->nameId = int32Of(row.integer(kIndexUserColumns[uNameId]));
            // Without a tableid column, the table id is 0.
            f->tableId = map.has(kIndexUserColumns[uTableId]) ? int32Of(row.integer(kIndexUserColumns[uTableId])) : 0;
            account_.friendsByNameId[f->nameId] = f;
        }
    } catch (const CppSQLite3Exception& e) {
        problems.push_back(Problem::note(std::string("index users: ") + e.errorMessage()));
    }
}

// Carved user rows must have exactly kIndexUserCells cells: cell 0 is the number, 2 the name and 3
// the table id.
void CTencentWXDB::carveIndexUsers() {
    struct UserRow {
        int32_t number, table;
        std::string name;
    };
    std::vector<UserRow> rows;
    carveRows(database(), undark::Carver(kIndexUserCode, -1), context(), {}, undark::ViewSink([&](undark::RowView view) {
                  if (view.size() != kIndexUserCells) return;
                  rows.push_back({int32Of(carvedNumber(view[0])), int32Of(carvedNumber(view[3])),
                                  utf8ToAnsi(view[2].bytes())});
              }));
    for (UserRow& r : rows) {
        // A row without a name is named by its number: 42 gives the fixed prefix followed by "42".
        if (r.name.empty()) r.name = "未知好友_" + std::to_string(r.number);
        DBITEM_WxFriend* f = account_.FindFriend(r.name);
        if (!f) {
            auto contact = std::make_unique<DBITEM_WxFriend>();
            contact->userName = r.name;
            f = account_.addOwned(std::move(contact), kWxSecondary, 0);
            if (!f) continue;
        }
        // Only a negative nameId is replaced, so numbers set by the live read stand.
        if (f->nameId < 0) {
            f->nameId = r.number;
            f->tableId = r.table;
        }
        // emplace leaves an existing entry for the number untouched.
        account_.friendsByNameId.emplace(r.number, f);  // only where the number is free
    }
}

// Reads live index rows and passes the ones with no matching live message on to the account for
// reconciliation.
void CTencentWXDB::readIndexContent() {
    // One table per number range ("fts_message_table_3_content") or, in current
    // versions, one table for all.
    std::vector<std::string> tables = tablesLike("fts|_message%content");
    for (const std::string& table : tables) {
        if (context().stopRequested()) return;
        try {
            if (!Reopen()) return;
            // rowid is aliased as docid so that the column map finds it.
            CppSQLite3Query q = db->runQuery("Select rowid as docid, * From \"" + table + "\";");
            const ColumnMap map = ColumnMap::fromQuery(q, kIndexContentColumns);
            // A table without a user or message column cannot be attributed, so it is skipped with
            // a note.
            if (!map.has(kIndexContentColumns[cNameId]) || !map.has(kIndexContentColumns[cMessage])) {
                problems.push_back(Problem::note(table + ": no user or message column; its messages were not read"));
                continue;
            }
            const bool hasLocalId = map.has(kIndexContentColumns[cLocalId]);
            int n = 0;
            for (; !q.atEnd(); q.step()) {
                if (++n % kStopCheckRows == 0 && context().stopRequested()) return;
                const LiveRowSource source(q, map);
                DBITEM_WxFriend* f = account_.unknownFriend(int32Of(source.integer(kIndexContentColumns[cNameId])));
                // Rows whose number resolves to no contact are dropped.
                if (!f) continue;
                const int32_t localId = hasLocalId ? int32Of(source.integer(kIndexContentColumns[cLocalId])) : -1;
                // Most rows index a live message: settled before their text is decoded.
                if (account_.MatchLiveMessage(f, localId, int32Of(source.integer(kIndexContentColumns[cCreateTime]))) >= 0)
                    continue;
                auto row = indexRowFrom(source);
                // Replaced by the value computed above, which is -1 when the table has no local-id
                // column.
                row->localId = localId;
                account_.ReconcileIndexedMessage(row, f);
            }
        } catch (const CppSQLite3Exception& e) {
            problems.push_back(Problem::note(table + ": " + e.errorMessage()));
        }
    }
}

// Carved content rows must have exactly kIndexContentCells cells, read by position 0 through 4.
// Rows whose number has no entry in friendsByNameId skip the live check and are always kept.
void CTencentWXDB::carveIndexContent() {
    carveRows(database(), undark::Carver(kIndexContentCode, -1), context(), {}, undark::ViewSink([&](undark::RowView view) {
                  if (view.size() != kIndexContentCells) return;
                  auto r = std::make_unique<DBITEM_WxBakChatContent>();
                  r->docId = int32Of(carvedNumber(view[0]));
                  r->nameId = int32Of(carvedNumber(view[1]));
                  r->localId = int32Of(carvedNumber(view[2]));
                  r->createTime = int32Of(carvedNumber(view[3]));
                  r->time = r->createTime;
                  // A carved copy of a row the live tables gave is settled at once.
                  auto owner = account_.friendsByNameId.find(r->nameId);
                  if (owner != account_.friendsByNameId.end()) {
                      const auto& byId = owner->second->messagesById;
                      // A live message counts as the same row when its key built with time 0 has
                      // the same creation time, or when a key built with the carved creation time
                      // exists.
                      auto live = byId.find(quillmar::messenger::wxMessageKey(r->localId, 0));
                      if (live != byId.end() && live->second->createTime == r->createTime) return;
                      if (byId.count(quillmar::messenger::wxMessageKey(r->localId, r->createTime))) return;
                  }
                  r->text = utf8ToWide(view[4].bytes());
                  // Rows that pass are collected in the account's carvedIndexRows.
                  account_.carvedIndexRows.push_back(std::move(r));
              }));
}
