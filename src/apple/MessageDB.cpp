#include "apple/MessageDB.h"

#include <bit>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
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
int64_t cellNumber(const undark::CellView& cell) {
    switch (cell.type) {
    case 5:
    case 6: return cell.integer();
    case 7: return static_cast<int64_t>(std::bit_cast<double>(undark::bigEndian(cell.data, 8)));
    default: return static_cast<int32_t>(static_cast<uint32_t>(cell.integer()));
    }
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
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t v) {
            h ^= v;
            h *= 1099511628211ull;
        };
        for (size_t i = 0; i < timeLength; ++i) mix(static_cast<unsigned char>(time[i]));
        mix(static_cast<uint32_t>(handle));
        for (wchar_t c : text) mix(static_cast<uint32_t>(c));
        h ^= h >> 29;
        return h ? h : 1;  // 0 marks an empty slot
    }
};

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
    byHandle_.clear();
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

void CMessageDB::KeyTable::clear() {
    hashes.clear();
    messages.clear();
    used = 0;
}

void CMessageDB::KeyTable::insert(std::uint64_t hash, DBITEM_Message* m) {
    if ((used + 1) * 10 > hashes.size() * 7) {
        // Grow to keep the table at most 70% full; re-place every entry.
        std::vector<std::uint64_t> oldHashes(std::max<size_t>(hashes.size() * 2, 1024), 0);
        std::vector<DBITEM_Message*> oldMessages(oldHashes.size(), nullptr);
        oldHashes.swap(hashes);
        oldMessages.swap(messages);
        used = 0;
        for (size_t i = 0; i < oldHashes.size(); ++i)
            if (oldHashes[i]) insert(oldHashes[i], oldMessages[i]);
    }
    const size_t mask = hashes.size() - 1;
    size_t i = hash & mask;
    while (hashes[i]) i = (i + 1) & mask;
    hashes[i] = hash;
    messages[i] = m;
    ++used;
}

template <class Match>
bool CMessageDB::KeyTable::contains(std::uint64_t hash, const Match& match) const {
    if (hashes.empty()) return false;
    const size_t mask = hashes.size() - 1;
    for (size_t i = hash & mask; hashes[i]; i = (i + 1) & mask)
        if (hashes[i] == hash && match(*messages[i])) return true;
    return false;
}

bool CMessageDB::hasKey(double time, int32_t handleId, std::wstring_view text) const {
    const KeyParts key(time, handleId, text);
    return keys_.contains(key.hash(), [&key](const DBITEM_Message& other) { return KeyParts(other) == key; });
}

bool CMessageDB::hasKey(const DBITEM_Message& m) const { return hasKey(m.time, m.handle_id, m.text); }

void CMessageDB::rememberKey(DBITEM_Message* m) { keys_.insert(KeyParts(*m).hash(), m); }

void CMessageDB::LiveBatch::add(LiveRow row, const std::string_view texts[6]) {
    for (int i = 0; i < 6; ++i) {
        row.at[i] = static_cast<uint32_t>(bytes.size());
        row.len[i] = static_cast<uint32_t>(texts[i].size());
        bytes.append(texts[i]);
    }
    rows.push_back(row);
}

void CMessageDB::buildLiveMessage(const LiveRow& row, const char* bytes) {
    auto text = [&](int i) { return std::string_view(bytes + row.at[i], row.len[i]); };
    auto* m = new DBITEM_Message;
    m->ROWID = static_cast<int32_t>(row.rowid);
    m->guid = utf8ToAnsi(text(0));
    m->text = utf8ToWide(text(1));
    // The conversion reserves a character per byte; CJK text needs a third of that,
    // and a million messages make the difference hundreds of megabytes.
    if (m->text.capacity() > m->text.size() + 16) m->text.shrink_to_fit();
    m->handle_id = static_cast<int32_t>(row.handleId);
    m->account = utf8ToWide(text(2));
    m->is_sent = row.isSent;
    m->destination_caller_id = utf8ToAnsi(text(3));
    m->id = utf8ToWide(text(4));
    m->uncanonicalized_id = utf8ToWide(text(5));
    if (m->uncanonicalized_id.empty()) m->uncanonicalized_id = m->id;
    m->time = normaliseTime(row.date);
    addMessage(m);
}

// Batches of rows from the reading loop to a builder thread, in order; the reader waits
// when the builder is several batches behind, so memory stays bounded.
class CMessageDB::RowPipeline {
public:
    using Build = void (CMessageDB::*)(const LiveRow&, const char*);
    RowPipeline(CMessageDB& db, Build buildRow)
        : db_(db), buildRow_(buildRow), builder_([this] { build(); }) {}
    ~RowPipeline() { finish(); }

    void add(const LiveRow& row, const std::string_view texts[6]) {
        if (!current_) current_ = std::make_unique<LiveBatch>();
        current_->add(row, texts);
        if (current_->rows.size() >= kBatchRows) push();
    }
    // Hands over the last rows and waits until every row has become a record.
    void finish() {
        if (!builder_.joinable()) return;
        push();
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ready_.notify_one();
        builder_.join();
    }

private:
    static constexpr size_t kBatchRows = 2048;
    static constexpr size_t kMaxQueued = 8;

    void push() {
        if (!current_ || current_->rows.empty()) return;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
        queue_.push_back(std::move(current_));
        lock.unlock();
        ready_.notify_one();
    }
    void build() {
        for (;;) {
            std::unique_ptr<LiveBatch> batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return ended_ || !queue_.empty(); });
                if (queue_.empty()) return;
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            for (const LiveRow& row : batch->rows) (db_.*buildRow_)(row, batch->bytes.data());
        }
    }

    CMessageDB& db_;
    Build buildRow_;
    std::unique_ptr<LiveBatch> current_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::unique_ptr<LiveBatch>> queue_;
    bool ended_ = false;
    std::thread builder_;
};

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
        LiveRow row;
        row.rowid = textToInt64(q.columnText(0));
        row.handleId = textToInt64(q.fieldText(colHandleId_));
        row.isSent = q.columnType(colIsSent_) == 5
                         ? 0
                         : static_cast<int32_t>(textToInt64(q.fieldText(colIsSent_)));
        row.date = textToInt64(q.fieldText(colDate_));
        auto view = [](const char* t) { return t ? std::string_view(t) : std::string_view(); };
        const std::string_view texts[6] = {view(q.columnText(1)),          view(q.columnText(2)),
                                           view(q.fieldText(colAccount_)), view(q.fieldText(colDestination_)),
                                           view(q.fieldText(colId_)),      view(q.fieldText(colUncanonicalized_))};
        if (pipeline_) {
            pipeline_->add(row, texts);
        } else {
            LiveBatch one;
            one.add(row, texts);
            buildLiveMessage(one.rows.front(), one.bytes.data());
        }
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

void CMessageDB::addCarvedRow(const LiveRow& row, const char* bytes) {
    auto text = [&](int i) { return std::string_view(bytes + row.at[i], row.len[i]); };
    const auto handleId = static_cast<int32_t>(row.handleId);
    const double time = normaliseTime(row.date);
    std::wstring body = utf8ToWide(text(1));
    // A carved copy of a live message is dropped at once (the carver also reads the live
    // rows); copies among carved rows are settled by the merge.
    if (hasKey(time, handleId, body)) return;
    auto* m = new DBITEM_Message;
    m->deleted = 1;
    m->ROWID = static_cast<int32_t>(row.rowid);
    m->guid = utf8ToAnsi(text(0));
    m->text = std::move(body);
    m->handle_id = handleId;
    m->account = utf8ToWide(text(2));
    m->time = time;
    m->is_sent = row.isSent;
    carved_.push_back(m);
}

int CMessageDB::Open(const std::string& path, int mode) {
    resetLocalOwnerMarker();
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    loadProblem.clear();
    int columns = 0;
    if (openMode == 0) {
        ItemList none;
        {
            RowPipeline pipeline(*this, &CMessageDB::buildLiveMessage);
            pipeline_ = &pipeline;
            columns = ReadTable(kMessages, none);
            pipeline.finish();
            pipeline_ = nullptr;
        }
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
        RowPipeline pipeline(*this, &CMessageDB::addCarvedRow);
        quillmar::apple::carveRows(
            dbPath, kMessageCarvingCode, expectedCells,
            undark::ViewSink([&pipeline, cells](undark::RowView row) {
                if (row.size() != cells || cells <= kIsSent) return;
                LiveRow r;
                r.rowid = row[kRowId].integer();
                r.handleId = static_cast<int32_t>(static_cast<uint32_t>(row[kHandleId].integer()));
                r.date = cellNumber(row[kDate]);
                r.isSent = static_cast<int32_t>(static_cast<uint32_t>(cellNumber(row[kIsSent])));
                // texts as stored, read in place; other values as the decoded row gives them
                std::string decoded[3];
                const auto text = [&](std::size_t i, std::string& storage) -> std::string_view {
                    const undark::CellView c = row[i];
                    if (c.type == undark::kText || (c.type == undark::kBlob && c.size < undark::kLargeBlobBytes))
                        return c.bytes();
                    storage = c.decode().text;
                    return storage;
                };
                const std::string_view texts[6] = {text(kGuid, decoded[0]), text(kText, decoded[1]),
                                                   text(kAccount, decoded[2]), {}, {}, {}};
                pipeline.add(r, texts);
            }),
            kLiveRowsRead, kCarvingDone);
        pipeline.finish();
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
