/*
 * Builds a WeChat account folder on disk for a backup fixture. SQLite files are opened lazily
 * through database(), keyed by their path below the staging folder. Tables are created on first
 * use and recorded in tables_, so each CREATE runs once. Contacts go to the contact database as
 * blob columns built by the static encoders, messages go to Chat_/Hello_ tables named by the MD5
 * of the peer, and index rows go to the full-text database in the layout chosen at construction.
 * Plain files are written straight to the folder. Call close() before addToBackup(), which copies
 * whatever is on disk.
 */
#include "demo/WeChatMaker.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>

#include "demo/PlistWriter.h"

namespace quillmar::demo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kContactDb = "DB/WCDB_Contact.sqlite";
constexpr const char* kIndexDb = "fts/fts_message.db";
constexpr const char* kSingleContentTable = "fts_message_content";
constexpr int kArchiveObjects = 45;
constexpr int kArchiveBigHead = 40;
constexpr int kArchiveSmallHead = 41;
// Voice notes: the prefix byte and magic of a SILK v3 stream, a 20 ms packet of zero
// length (a lost packet), the end-of-stream length.
constexpr char kVoicePrefix[] = "\x02#!SILK_V3";
constexpr int kVoicePacketMs = 20;
constexpr char kEmptyPacket[2] = {0, 0};
constexpr char kEndOfStream[2] = {'\xFF', '\xFF'};

// Encodes v seven bits at a time, low bits first, setting the top bit on every byte but the last:
// 300 gives 0xAC 0x02. The do-while makes 0 a single 0x00 byte.
std::string varint(std::uint64_t v) {
    std::string out;
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        out += static_cast<char>(b);
    } while (v);
    return out;
}

// One length-prefixed field: the tag byte, then the varint byte count of value, then value itself.
// An empty value still writes the tag and a zero length.
std::string field(std::uint8_t tag, const std::string& value) {
    return std::string(1, static_cast<char>(tag)) + varint(value.size()) + value;
}

// Escapes &, < and " so names can sit in element text and in the double-quoted attributes of the
// room XML. Each character is replaced at most once, so the &amp; of one escape is never escaped
// again.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

WeChatAccountMaker::WeChatAccountMaker(fs::path staging, std::string userName, WxIndexLayout layout)
    : folder_(std::move(staging)), userName_(std::move(userName)), layout_(layout) {
    // The contact database is created at construction, so the Friend table exists in the folder
    // even when no contact is added.
    fs::create_directories(folder_ / "DB");
    SqliteFileWriter& c = database(kContactDb);
    c.exec("CREATE TABLE Friend (userName TEXT PRIMARY KEY, type INTEGER DEFAULT 0, certificationFlag INTEGER DEFAULT 0,"
           " imgStatus INTEGER DEFAULT 0, encodeUserName TEXT, dbContactLocal BLOB, dbContactOther BLOB,"
           " dbContactRemark BLOB, dbContactHeadImage BLOB, dbContactProfile BLOB, dbContactSocial BLOB,"
           " dbContactChatRoom BLOB, dbContactBrand BLOB, dbContactOpenIM BLOB, extFlag INTEGER DEFAULT 0,"
           " openIMAppid TEXT)");
}

WeChatAccountMaker::~WeChatAccountMaker() = default;

// Lowercase hex of the MD5 digest, two characters per byte, 32 in all. The same string names the
// Chat_/Hello_ tables and the account folder in the backup.
std::string WeChatAccountMaker::md5(const std::string& text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
    }
    return out;
}

// Three fields in fixed order; empty strings still write their tag and a zero length.
std::string WeChatAccountMaker::remarkBlob(const std::string& nickname, const std::string& remark, const std::string& alias) {
    return field(0x0A, nickname) + field(0x12, remark) + field(0x1A, alias);
}

// Gender goes in as one raw byte after 0x08, followed by four length-prefixed text fields.
std::string WeChatAccountMaker::profileBlob(const WxProfile& p) {
    std::string b;
    b += '\x08';
    b += static_cast<char>(p.gender);
    b += field(0x12, p.country) + field(0x1A, p.province) + field(0x22, p.city) + field(0x2A, p.signature);
    return b;
}

// Two fixed leading bytes, then the small and big image URLs as fields.
std::string WeChatAccountMaker::headImageBlob(const std::string& small, const std::string& big) {
    return std::string("\x08\x01", 2) + field(0x12, small) + field(0x1A, big);
}

std::string WeChatAccountMaker::chatRoomBlob(const std::string& xml) { return field(0x32, xml); }

// Each member becomes a Member element, in the order given, with its escaped user name as
// attribute, its display name as text and Flag 0.
std::string WeChatAccountMaker::roomDataXml(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string x = "<RoomData>";
    for (const auto& [user, name] : members)
        x += "<Member UserName=\"" + xmlEscape(user) + "\"><DisplayName>" + xmlEscape(name) +
             "</DisplayName><Flag>0</Flag></Member>";
    return x + "</RoomData>";
}

// Appends one two-byte empty packet per started 20 ms: 50 ms gives packets at 0, 20 and 40, three
// in all. Zero or a negative length gives only the prefix and the end marker. The prefix is copied
// up to its terminating NUL.
std::string WeChatAccountMaker::emptyVoiceNote(int milliseconds) {
    std::string out = kVoicePrefix;
    for (int ms = 0; ms < milliseconds; ms += kVoicePacketMs) out.append(kEmptyPacket, sizeof kEmptyPacket);
    out.append(kEndOfStream, sizeof kEndOfStream);
    return out;
}

// The time is a raw varint after byte 0x38. The sender field is written only when non-empty, and
// three zero bytes close the record.
std::string WeChatAccountMaker::sessionBytes(const std::string& userName, std::int64_t time, const std::string& displayName,
                                             const std::string& sender, const std::string& text) {
    std::string b = field(0x0A, userName);
    b += '\x38';
    b += varint(static_cast<std::uint64_t>(time));
    b += field(0x22, displayName);
    if (!sender.empty()) b += field(0x52, sender);
    b += field(0x5A, text);
    b += std::string(3, '\0');
    return b;
}

// operator[] inserts an empty slot the first time a path is seen; the writer is created then,
// after its parent folders, and kept for the maker's lifetime. Later calls with the same path
// share one connection.
SqliteFileWriter& WeChatAccountMaker::database(const std::string& db) {
    auto& slot = dbs_[db];
    if (!slot) {
        fs::create_directories((folder_ / db).parent_path());
        slot = std::make_unique<SqliteFileWriter>(folder_ / db);
    }
    return *slot;
}

// The Single layout always uses one table; the per-range layout maps tableId 3 to
// fts_message_table_3_content.
std::string WeChatAccountMaker::contentTable(int tableId) const {
    return layout_ == WxIndexLayout::Single ? kSingleContentTable
                                            : "fts_message_table_" + std::to_string(tableId) + "_content";
}

SqliteFileWriter& WeChatAccountMaker::index() {
    // This is checked before database() runs, because that call inserts the path into dbs_ and
    // would hide that the file is new.
    const bool fresh = !dbs_.count(kIndexDb);
    SqliteFileWriter& w = database(kIndexDb);
    if (fresh)
        w.exec("CREATE TABLE fts_username_id (usernameid INTEGER PRIMARY KEY, usernameidver INTEGER DEFAULT 0,"
               " UsrName TEXT, tableid INTEGER, reservedInt INTEGER DEFAULT 0, reservedInt2 INTEGER DEFAULT 0)");
    return w;
}

void WeChatAccountMaker::writeSettings(const std::string& nickname, const std::string& smallHead, const std::string& bigHead) {
    // Objects of the keyed archive, by position: 0 is $null, 1 the root dict, 2 the user name, 3
    // the nickname, 4 a fixed string, and 5 to 44 are placeholder integers equal to their own
    // index.
    PlistValue objects = PlistValue::makeArray();
    objects.add(PlistValue::makeString("$null"));
    objects.add(PlistValue::makeDict({{"$class", PlistValue::makeUid(5)}}));
    objects.add(PlistValue::makeString(userName_));
    objects.add(PlistValue::makeString(nickname));
    objects.add(PlistValue::makeString("setting-4"));
    // Index 40 takes the big avatar URL and 41 the small one when given. Otherwise those slots
    // keep their integers, so the array has 45 entries either way.
    for (int i = 5; i < kArchiveObjects; ++i) {
        if (i == kArchiveBigHead && !bigHead.empty()) objects.add(PlistValue::makeString(bigHead));
        else if (i == kArchiveSmallHead && !smallHead.empty()) objects.add(PlistValue::makeString(smallHead));
        else objects.add(PlistValue::makeInteger(i));
    }
    PlistValue top = PlistValue::makeDict();
    top.set("$archiver", PlistValue::makeString("NSKeyedArchiver"));
    top.set("$objects", std::move(objects));
    // The root points at object 1 by UID.
    top.set("$top", PlistValue::makeDict({{"root", PlistValue::makeUid(1)}}));
    top.set("$version", PlistValue::makeInteger(100000));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(folder_ / "mmsetting.archive", std::ios::binary) << writeBinaryPlist(top);
}

void WeChatAccountMaker::addContact(const WxContact& c) {
    // Empty members or head URLs leave the column as an empty value instead of an encoded empty
    // blob.
    const std::string room = c.roomMembers.empty() ? std::string() : chatRoomBlob(roomDataXml(c.roomMembers));
    const std::string head = c.smallHead.empty() && c.bigHead.empty() ? std::string() : headImageBlob(c.smallHead, c.bigHead);
    // CAST(? AS BLOB) stores the encoded strings with blob type. The remark and profile blobs are
    // written on every insert, even when all their fields are empty.
    database(kContactDb).run(
        "INSERT INTO Friend (userName, type, encodeUserName, dbContactRemark, dbContactHeadImage, dbContactProfile,"
        " dbContactChatRoom, dbContactBrand) VALUES (?,?,?,CAST(? AS BLOB),CAST(? AS BLOB),CAST(? AS BLOB),"
        "CAST(? AS BLOB),CAST(? AS BLOB))",
        {c.userName, static_cast<std::int64_t>(c.type), c.encodeUserName, remarkBlob(c.nickname, c.remark, c.alias), head,
         profileBlob(c.profile), room, c.brand});
}

void WeChatAccountMaker::addRawContact(const std::string& userName, const std::string& remark, const std::string& profile,
                                       const std::string& room) {
    // Takes blobs the caller has already encoded, for rows the static encoders do not build; type
    // is fixed at 1.
    database(kContactDb).run(
        "INSERT INTO Friend (userName, type, dbContactRemark, dbContactProfile, dbContactChatRoom)"
        " VALUES (?,1,CAST(? AS BLOB),CAST(? AS BLOB),CAST(? AS BLOB))",
        {userName, remark, profile, room});
}

void WeChatAccountMaker::deleteContact(const std::string& userName) {
    database(kContactDb).run("DELETE FROM Friend WHERE userName=?", {userName});
}

void WeChatAccountMaker::ensureChatTable(const std::string& db, const std::string& table) {
    // The key joins database and table, so Chat_ tables of the same peer in two databases are
    // tracked separately. operator[] starts an unseen key at false.
    bool& made = tables_[db + "/" + table];
    if (made) return;
    SqliteFileWriter& w = database(db);
    w.exec("CREATE TABLE IF NOT EXISTS " + table +
           " (TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0,"
           " CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0,"
           " Type INTEGER, Des INTEGER)");
    // The table is marked only after the CREATE returns, so a throwing exec leaves it to be tried
    // again.
    made = true;
}

std::int64_t WeChatAccountMaker::addMessage(const std::string& db, const std::string& peer, const WxMessage& m) {
    SqliteFileWriter& w = database(db);
    const std::string table = "Chat_" + md5(peer);
    ensureChatTable(db, table);
    // A positive localId is stored as given; 0 or less binds NULL, so AUTOINCREMENT assigns the
    // next number.
    SqlValue id = m.localId > 0 ? SqlValue(m.localId) : SqlValue(std::monostate{});
    return w.run("INSERT INTO " + table + " (MesLocalID, CreateTime, Message, Type, Des) VALUES (?,?,?,?,?)",
                 {id, m.createTime, m.text, static_cast<std::int64_t>(m.type), static_cast<std::int64_t>(m.des)});
}

std::int64_t WeChatAccountMaker::addGreeting(const std::string& db, const std::string& peer, const WxMessage& m) {
    SqliteFileWriter& w = database(db);
    const std::string table = "Hello_" + md5(peer);
    ensureChatTable(db, table);
    // Greetings never set MesLocalID, so the table numbers them itself.
    return w.run("INSERT INTO " + table + " (CreateTime, Message, Type, Des) VALUES (?,?,?,?)",
                 {m.createTime, m.text, static_cast<std::int64_t>(m.type), static_cast<std::int64_t>(m.des)});
}

void WeChatAccountMaker::addMessages(const std::string& db, const std::string& peer, const std::vector<WxMessage>& list) {
    const std::string table = "Chat_" + md5(peer);
    ensureChatTable(db, table);
    sqlite3* h = database(db).handle();
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "INSERT INTO " + table + " (MesLocalID, CreateTime, Message, Type, Des) VALUES (?,?,?,?,?)";
    // One prepared statement serves the whole list; each row resets it and binds all five values
    // again instead of preparing a new insert.
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(h));
    for (const WxMessage& m : list) {
        sqlite3_reset(stmt);
        if (m.localId > 0) sqlite3_bind_int64(stmt, 1, m.localId);
        else sqlite3_bind_null(stmt, 1);
        sqlite3_bind_int64(stmt, 2, m.createTime);
        // SQLITE_STATIC is enough here because m.text stays alive until sqlite3_step has run for
        // this row.
        sqlite3_bind_text(stmt, 3, m.text.data(), static_cast<int>(m.text.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 4, m.type);
        sqlite3_bind_int(stmt, 5, m.des);
        // On a failed row the statement is finalized before throwing. Rows inserted earlier stay
        // in the table.
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            throw std::runtime_error(sqlite3_errmsg(h));
        }
    }
    sqlite3_finalize(stmt);
}

void WeChatAccountMaker::begin() {
    // Only databases already in dbs_ join the transaction, and commit() ends it for the same set.
    // A database first opened after begin() writes outside it.
    for (auto& [name, w] : dbs_) w->begin();
}

void WeChatAccountMaker::commit() {
    for (auto& [name, w] : dbs_) w->commit();
}

void WeChatAccountMaker::deleteMessage(const std::string& db, const std::string& peer, std::int64_t localId) {
    // The table name is derived from the peer the same way addMessage derives it.
    database(db).run("DELETE FROM Chat_" + md5(peer) + " WHERE MesLocalID=?", {localId});
}

void WeChatAccountMaker::dropConversation(const std::string& db, const std::string& peer) {
    database(db).exec("DROP TABLE IF EXISTS Chat_" + md5(peer));
}

void WeChatAccountMaker::addTimelineMessage(const std::string& userName, std::int64_t localId, std::int64_t createTime,
                                            const std::string& text) {
    const std::string db = "brandTimelineMsg/message.db";
    SqliteFileWriter& w = database(db);
    // Keyed by the database path rather than a table name, since this database holds only
    // BrandTimeline.
    if (!tables_[db]) {
        w.exec("CREATE TABLE BrandTimeline (msgLocalId INTEGER PRIMARY KEY, msgServerId INTEGER, userName TEXT,"
               " CreateTime INTEGER, type INTEGER, status INTEGER, message TEXT)");
        tables_[db] = true;
    }
    // The server id is localId times 1000 (7 gives 7000); type 1 and status 0 are fixed.
    w.run("INSERT INTO BrandTimeline (msgLocalId, msgServerId, userName, CreateTime, type, status, message)"
          " VALUES (?,?,?,?,1,0,?)",
          {localId, localId * 1000, userName, createTime, text});
}

void WeChatAccountMaker::addIndexUser(const std::string& userName, int nameId, int tableId) {
    // index() creates fts_username_id on first use.
    index().run("INSERT INTO fts_username_id (usernameid, UsrName, tableid) VALUES (?,?,?)",
                {static_cast<std::int64_t>(nameId), userName, static_cast<std::int64_t>(tableId)});
}

void WeChatAccountMaker::addIndexMessage(int nameId, int tableId, std::int64_t localId, std::int64_t createTime,
                                         const std::string& text) {
    SqliteFileWriter& w = index();
    const std::string table = contentTable(tableId);
    // Keyed by table name alone, so in the Single layout every tableId shares one entry.
    if (!tables_[table]) {
        w.exec("CREATE TABLE IF NOT EXISTS " + table +
               " (docid INTEGER PRIMARY KEY, c0usernameid INTEGER, c1MesLocalID INTEGER, c2CreateTime INTEGER,"
               " c3Message TEXT, c4reservedInt INTEGER, c5reservedText TEXT, c6reservedBlob BLOB)");
        tables_[table] = true;
    }
    // docid is left out, so SQLite assigns it as the rowid.
    w.run("INSERT INTO " + table + " (c0usernameid, c1MesLocalID, c2CreateTime, c3Message, c4reservedInt) VALUES (?,?,?,?,0)",
          {static_cast<std::int64_t>(nameId), localId, createTime, text});
}

void WeChatAccountMaker::deleteIndexMessage(int tableId, std::int64_t localId, int nameId) {
    // Both ids are matched because message local ids restart in each conversation, and several
    // conversations can share one content table.
    index().run("DELETE FROM " + contentTable(tableId) + " WHERE c1MesLocalID=? AND c0usernameid=?",
                {localId, static_cast<std::int64_t>(nameId)});
}

void WeChatAccountMaker::addSessionFile(const std::string& relativeName, const std::string& bytes) {
    addMediaFile("session/data/" + relativeName, bytes);
}

void WeChatAccountMaker::addMediaFile(const std::string& relativePath, const std::string& bytes, std::int64_t written) {
    // The time is stored under the generic, forward-slash path so the key matches the relative
    // path addToBackup computes; 0 records nothing.
    if (written != 0) fileTimes_[fs::path(relativePath).generic_string()] = written;
    const fs::path p = folder_ / relativePath;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

void WeChatAccountMaker::close() {
    // After this the database files are complete, which addToBackup needs because it copies
    // whatever is on disk.
    for (auto& [name, w] : dbs_) w->close();
}

void WeChatAccountMaker::addToBackup(BackupBuilder& b) const {
    const std::string prefix = "Documents/" + accountMd5() + "/";
    // Directories and other non-regular entries are skipped; each file keeps its path below the
    // folder.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), folder_).generic_string();
        const auto time = fileTimes_.find(relative);
        // Files with a recorded time pass it on; all others take the backup's default.
        if (time != fileTimes_.end())
            b.addFile(kWeChatDomain, prefix + relative, entry.path(), time->second);
        else
            b.addFile(kWeChatDomain, prefix + relative, entry.path());
    }
}

}  // namespace quillmar::demo
