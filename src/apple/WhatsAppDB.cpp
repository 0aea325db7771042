#include "apple/WhatsAppDB.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "extract/Carving.h"
#include "extract/Columns.h"
#include "extract/TableCarving.h"
#include "platform/LangText.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

using namespace quillmar::extract;

namespace {

// The column count the carving code's rules were made for (iOS 12 to 15 phones); other
// shapes are carved with the shape of the table's schema.
constexpr int kCarvingShapeColumns = 34;
constexpr const char* kMessageTable = "ZWAMESSAGE";
constexpr std::size_t kKeyTextChars = 80;
// Chat-list entries up to this number are found by number (a table of pointers).
constexpr int32_t kMaxCachedSession = 1 << 22;
constexpr double kMicroseconds = 1e6;
// Progress of the run after the live rows and after carving (the run posts 10 before).
constexpr float kLiveRowsRead = 40, kCarvingDone = 90;

// ZWAMESSAGE: the name in the live table, the cell in the rows of the carving code.
enum MessageColumn { mPk, mIsFromMe, mChatSession, mDate, mFromJid, mPushName, mText, mToJid };
constexpr Column kMessageColumns[] = {
    {mPk, "Z_PK", 0},           {mIsFromMe, "ZISFROMME", 12}, {mChatSession, "ZCHATSESSION", 19},
    {mDate, "ZMESSAGEDATE", 25}, {mFromJid, "ZFROMJID", 27},   {mPushName, "ZPUSHNAME", 30},
    {mText, "ZTEXT", 32},       {mToJid, "ZTOJID", 33},
};
const Column& col(MessageColumn c) { return kMessageColumns[c]; }
// ZWACHATSESSION: one chat of the chat list.
enum SessionColumn { sPk, sContactJid, sPartnerName };
constexpr Column kSessionColumns[] = {{sPk, "Z_PK"}, {sContactJid, "ZCONTACTJID"}, {sPartnerName, "ZPARTNERNAME"}};

std::wstring wide(const RowSource& row, const Column& c) { return utf8ToWide(row.text(c)); }

// A push name is stored as text by older versions and as an archived blob by later
// ones: only a text that is valid UTF-8 without control characters is a name.
std::wstring pushNameOf(const RowSource& row) {
    const std::string_view bytes = row.bytes(col(mPushName));
    for (unsigned char c : bytes)
        if (c < 0x20) return {};
    return utf8ToWide(bytes);
}

// One message, live or carved.
void readMessage(const RowSource& row, DBITEM_WhatsApp& m) {
    m.Pk = static_cast<int32_t>(row.integer(col(mPk)));
    m.Text = wide(row, col(mText));
    m.IsFromMe = row.integer(col(mIsFromMe)) == 1 ? 1 : 0;
    m.FromJid = wide(row, col(mFromJid));
    m.PushName = pushNameOf(row);
    m.ToJid = wide(row, col(mToJid));
    m.ChatSession = static_cast<int32_t>(row.integer(col(mChatSession)));
    if (m.ChatSession < 0) m.ChatSession = 0;
    m.time = appleSecondsToUnix(row.integer(col(mDate)));
}

// A message's duplicate key as values: its time to the microsecond ("%f" prints six
// decimals) and the first 80 characters of its text.
struct KeyParts {
    long long micros;
    std::wstring_view text;
    explicit KeyParts(const DBITEM_WhatsApp& m)
        : micros(std::llround(m.time * kMicroseconds)), text(std::wstring_view(m.Text).substr(0, kKeyTextChars)) {}
    bool operator==(const KeyParts& o) const { return micros == o.micros && text == o.text; }
    std::uint64_t hash() const {
        KeyHash h;
        h.mix(static_cast<std::uint64_t>(micros));
        for (wchar_t c : text) h.mix(static_cast<std::uint32_t>(c));
        return h.value();
    }
};

}  // namespace

class CWhatsAppDB::Columns {
public:
    ColumnMap map;
};

CWhatsAppDB::CWhatsAppDB(CFileListDB* fileIndex) : fileIndex_(fileIndex), columns_(std::make_unique<Columns>()) {}

CWhatsAppDB::~CWhatsAppDB() = default;

void CWhatsAppDB::clear() {
    chats.clear();
    byPartner_.clear();
    bySession_.clear();
    sessions_.clear();
    keys_.clear();
    store.clear();
    columnCount = 0;
    restored = {};
}

void CWhatsAppDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode != 0) return;
    if (index == kMessages) text = "ZWAMESSAGE";
    if (index == kSessions) text = "ZWACHATSESSION";
}

std::wstring CWhatsAppDB::makeKey(const DBITEM_WhatsApp& m) {
    wchar_t time[64];
    std::swprintf(time, sizeof time / sizeof time[0], L"%f", m.time);
    std::wstring key = time;
    key.append(m.Text, 0, kKeyTextChars);
    return key;
}

BaseItem* CWhatsAppDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0 || (tableIndex != kMessages && tableIndex != kSessions)) return CDbSqlite::ReadRow(tableIndex, q);
    if (statement_ != q.statement()) {
        statement_ = q.statement();
        columns_->map = tableIndex == kMessages ? ColumnMap::fromQuery(q, kMessageColumns)
                                                : ColumnMap::fromQuery(q, kSessionColumns);
    }
    if (tableIndex == kMessages)
        readMessageRow(q);
    else
        readSessionRow(q);
    return nullptr;
}

void CWhatsAppDB::readSessionRow(CppSQLite3Query& q) {
    const LiveRowSource row(q, columns_->map);
    sessions_[static_cast<int32_t>(row.integer(kSessionColumns[sPk]))] = {wide(row, kSessionColumns[sContactJid]),
                                                                          wide(row, kSessionColumns[sPartnerName])};
}

void CWhatsAppDB::readMessageRow(CppSQLite3Query& q) {
    auto* m = store.make<DBITEM_WhatsApp>();
    readMessage(LiveRowSource(q, columns_->map), *m);
    if (m->ToJid.empty() && m->IsFromMe) m->ToJid = m->PushName;
    addMessage(m);
}

int CWhatsAppDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    unknownUser_ = GetLangText("UnknownUser");
    OwnedItems none;
    statement_ = nullptr;
    ReadTable(kSessions, none);  // older databases may lack the chat list: partners are then read from messages
    statement_ = nullptr;
    columnCount = ReadTable(kMessages, none);
    statement_ = nullptr;
    if (columnCount == 0) {
        problems.push_back(Problem::blocking("the message table ZWAMESSAGE could not be read"));
        return 1;
    }
    context().report(kLiveRowsRead);
    if (!context().stopRequested()) carveMessages();
    context().report(kCarvingDone);
    return 1;
}

bool CWhatsAppDB::known(const DBITEM_WhatsApp& m) const {
    const KeyParts key(m);
    return keys_.contains(key.hash(), [&key](const DBITEM_WhatsApp& other) { return KeyParts(other) == key; });
}

void CWhatsAppDB::carveMessages() {
    // The code reads the cells where its own columns stand: a table of another width or
    // order is carved with the shape of its schema, its cells found by name.
    const std::vector<std::string> names = tableColumns(kMessageTable);
    const TableCarving how =
        carvingFor(database(), kMessageTable, undark::CarvingCode::WhatsAppMessage, kCarvingShapeColumns, kMessageColumns,
                   columnCount, ColumnMap::carvedCellsFit(names, kMessageColumns));
    restored.shapeFits = !how.derived;
    if (!how.ok()) {
        problems.push_back(Problem::note(how.problem));
        return;
    }
    const ColumnMap& cells = how.cells;
    const std::size_t width = how.rowCells;
    std::vector<std::unique_ptr<DBITEM_WhatsApp>> carved;
    carveRows(database(), how.carver, context(), {kLiveRowsRead, kCarvingDone},
              undark::ViewSink([&](undark::RowView view) {
                  if (view.size() != width) return;
                  const CarvedRowSource row(view, cells);
                  // A carved copy of a live message is dropped at once (the scan reads live
                  // rows too): its key is checked before the rest is read.
                  auto m = std::make_unique<DBITEM_WhatsApp>();
                  m->Text = wide(row, col(mText));
                  m->time = appleSecondsToUnix(row.integer(col(mDate)));
                  if (known(*m)) return;
                  readMessage(row, *m);
                  m->deleted = 1;
                  carved.push_back(std::move(m));
              }));
    for (auto it = carved.rbegin(); it != carved.rend(); ++it) {
        if (known(**it)) continue;
        addMessage(store.adopt(std::move(*it)));
        ++restored.messages;
    }
    if (restored.messages > 0)
        problems.push_back(Problem::note("deleted messages restored: " + std::to_string(restored.messages) + " from " +
                                         kMessageTable + " (" +
                                         carvingShapeText(how.derived, undark::codeNumber(undark::CarvingCode::WhatsAppMessage)) +
                                         ")"));
}

// The chat partner: the chat-list entry the message names, else the addressee of a sent
// message and the author of a received one (a received message is addressed to the
// phone's owner, whose identifier would gather every chat into one).
std::wstring CWhatsAppDB::partnerOf(const DBITEM_WhatsApp& m, const Session** session) const {
    *session = nullptr;
    if (auto it = sessions_.find(m.ChatSession); m.ChatSession > 0 && it != sessions_.end() && !it->second.jid.empty()) {
        *session = &it->second;
        return it->second.jid;
    }
    const std::wstring& primary = m.IsFromMe ? m.ToJid : m.FromJid;
    if (!primary.empty()) return primary;
    return m.IsFromMe ? m.PushName : m.ToJid;
}

void CWhatsAppDB::addMessage(DBITEM_WhatsApp* m) {
    // Messages of one chat-list entry share a chat: found by its number, without hashing
    // the partner's identifier again.
    const auto entry = m->ChatSession > 0 && m->ChatSession < kMaxCachedSession ? sessions_.find(m->ChatSession)
                                                                                 : sessions_.end();
    const bool listed = entry != sessions_.end() && !entry->second.jid.empty();
    DBITEM_WhatsAppFriend* chat =
        listed && static_cast<std::size_t>(m->ChatSession) < bySession_.size() ? bySession_[static_cast<std::size_t>(m->ChatSession)]
                                                                              : nullptr;
    if (!chat) {
        const Session* session = nullptr;
        const std::wstring partner = partnerOf(*m, &session);
        DBITEM_WhatsAppFriend*& slot = byPartner_[partner];
        if (!slot) {
            slot = store.make<DBITEM_WhatsAppFriend>();
            slot->PartnerJid = partner;
            slot->ChatName = session && !session->name.empty() ? session->name : partner;
            insertGroup(chats, static_cast<BaseItem*>(slot), m);
        }
        chat = slot;
        if (listed) {
            if (static_cast<std::size_t>(m->ChatSession) >= bySession_.size())
                bySession_.resize(static_cast<std::size_t>(m->ChatSession) + 1, nullptr);
            bySession_[static_cast<std::size_t>(m->ChatSession)] = chat;
        }
    }
    if (m->FromJid.empty() && !m->IsFromMe) m->FromJid = unknownUser_;
    m->sender = m->IsFromMe ? static_cast<void*>(&localOwnerMarker) : static_cast<void*>(chat);
    addMember(chats, chat, m);
    keys_.insert(KeyParts(*m).hash(), m);
}
