/*
 * Builds sms.db files in one of three schema shapes through SqliteFileWriter. The constructor
 * creates the tables, cutting the message table to the shape's column count. addHandle creates
 * each handle with its own one-to-one chat and remembers the pair in chatOfHandle_; addMessage
 * uses that map to join each message to its handle's chat. The delete methods remove rows so that,
 * with secure_delete off in the writer, their bytes stay in free space. moveToRecentlyDeleted
 * copies a message into the Ios17 recoverable tables before detaching it, and handles must be
 * added before their messages for the chat join to be written.
 */
#include "demo/SmsDbMaker.h"

#include "demo/TypedStreamWriter.h"

#include <sstream>
#include <vector>

namespace quillmar::demo {

namespace {

// The message table of iOS 17 in column order; iOS 10-11 phones have its first 60
// columns (through message_summary_info), iOS 14 phones its first 74.
const char* const kMessageColumns[] = {
    "ROWID INTEGER PRIMARY KEY AUTOINCREMENT", "guid TEXT UNIQUE NOT NULL", "text TEXT",
    "replace INTEGER DEFAULT 0", "service_center TEXT", "handle_id INTEGER DEFAULT 0",
    "subject TEXT", "country TEXT", "attributedBody BLOB", "version INTEGER DEFAULT 0",
    "type INTEGER DEFAULT 0", "service TEXT", "account TEXT", "account_guid TEXT",
    "error INTEGER DEFAULT 0", "date INTEGER", "date_read INTEGER", "date_delivered INTEGER",
    "is_delivered INTEGER DEFAULT 0", "is_finished INTEGER DEFAULT 0",
    "is_emote INTEGER DEFAULT 0", "is_from_me INTEGER DEFAULT 0", "is_empty INTEGER DEFAULT 0",
    "is_delayed INTEGER DEFAULT 0", "is_auto_reply INTEGER DEFAULT 0",
    "is_prepared INTEGER DEFAULT 0", "is_read INTEGER DEFAULT 0",
    "is_system_message INTEGER DEFAULT 0", "is_sent INTEGER DEFAULT 0",
    "has_dd_results INTEGER DEFAULT 0", "is_service_message INTEGER DEFAULT 0",
    "is_forward INTEGER DEFAULT 0", "was_downgraded INTEGER DEFAULT 0",
    "is_archive INTEGER DEFAULT 0", "cache_has_attachments INTEGER DEFAULT 0",
    "cache_roomnames TEXT", "was_data_detected INTEGER DEFAULT 0",
    "was_deduplicated INTEGER DEFAULT 0", "is_audio_message INTEGER DEFAULT 0",
    "is_played INTEGER DEFAULT 0", "date_played INTEGER", "item_type INTEGER DEFAULT 0",
    "other_handle INTEGER DEFAULT 0", "group_title TEXT", "group_action_type INTEGER DEFAULT 0",
    "share_status INTEGER DEFAULT 0", "share_direction INTEGER DEFAULT 0",
    "is_expirable INTEGER DEFAULT 0", "expire_state INTEGER DEFAULT 0",
    "message_action_type INTEGER DEFAULT 0", "message_source INTEGER DEFAULT 0",
    "associated_message_guid TEXT", "associated_message_type INTEGER DEFAULT 0",
    "balloon_bundle_id TEXT", "payload_data BLOB", "expressive_send_style_id TEXT",
    "associated_message_range_location INTEGER DEFAULT 0",
    "associated_message_range_length INTEGER DEFAULT 0", "time_expressive_send_played INTEGER",
    "message_summary_info BLOB", "ck_sync_state INTEGER DEFAULT 0", "ck_record_id TEXT",
    "ck_record_change_tag TEXT", "destination_caller_id TEXT",
    "sr_ck_sync_state INTEGER DEFAULT 0", "sr_ck_record_id TEXT", "sr_ck_record_change_tag TEXT",
    "is_corrupt INTEGER DEFAULT 0", "reply_to_guid TEXT DEFAULT NULL", "sort_id INTEGER DEFAULT 0",
    "is_spam INTEGER DEFAULT 0", "has_unseen_mention INTEGER DEFAULT 0",
    "thread_originator_guid TEXT DEFAULT NULL", "thread_originator_part TEXT DEFAULT NULL",
    "syndication_ranges TEXT DEFAULT NULL", "synced_syndication_ranges TEXT DEFAULT NULL",
    "was_delivered_quietly INTEGER DEFAULT 0", "did_notify_recipient INTEGER DEFAULT 0",
    "date_retracted INTEGER", "date_edited INTEGER", "was_detonated INTEGER DEFAULT 0",
    "part_count INTEGER", "is_stewie INTEGER DEFAULT 0", "is_kt_verified INTEGER DEFAULT 0",
    "is_sos INTEGER DEFAULT 0", "is_critical INTEGER DEFAULT 0",
    "bia_reference_id TEXT DEFAULT NULL", "fallback_hash TEXT DEFAULT NULL",
};

// Joins the first messageColumnCount(shape) entries of kMessageColumns with ", ", so Ios11 stops
// after 60 columns, Current after 74 and Ios17 after 88.
std::string messageTableSql(SmsShape shape, bool withoutIsSent) {
    std::ostringstream sql;
    sql << "CREATE TABLE message (";
    const int n = SmsDbMaker::messageColumnCount(shape);
    bool first = true;
    for (int i = 0; i < n; ++i) {
        std::string col = kMessageColumns[i];
        // The prefix test includes the trailing space, so only the "is_sent INTEGER" definition
        // matches. Its replacement keeps the column's position, so every later column keeps its
        // place.
        if (withoutIsSent && col.rfind("is_sent ", 0) == 0) col = "is_sent_flag INTEGER DEFAULT 0";
        sql << (first ? "" : ", ") << col;
        first = false;
    }
    sql << ")";
    return sql.str();
}

}  // namespace

int SmsDbMaker::messageColumnCount(SmsShape shape) {
    switch (shape) {
    case SmsShape::Ios11: return 60;
    case SmsShape::Current: return 74;
    case SmsShape::Ios17: return 88;
    }
    // Reached only for a value outside the three enumerators; it falls back to the Current count.
    return 74;
}
// The Ios11 handle table lacks person_centric_id, so it has one column fewer.
int SmsDbMaker::handleColumnCount(SmsShape shape) { return shape == SmsShape::Ios11 ? 5 : 6; }

SmsDbMaker::SmsDbMaker(const std::filesystem::path& file, SmsShape shape)
    : SmsDbMaker(file, shape, Options{}) {}

SmsDbMaker::SmsDbMaker(const std::filesystem::path& file, SmsShape shape, Options options)
    : db_(file), shape_(shape), options_(options) {
    db_.exec("CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key))");
    // The message table must exist before the index message_idx_handle below is created on it.
    db_.exec(messageTableSql(shape, options.withoutIsSent));
    db_.exec(shape == SmsShape::Ios11
                 ? "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT "
                   "NULL, country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, "
                   "service) )"
                 : "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT "
                   "NULL, country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, "
                   "person_centric_id TEXT, UNIQUE (id, service) )");
    db_.exec(
        "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
        "style INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, "
        "service_name TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, "
        "last_addressed_handle TEXT, display_name TEXT, group_id TEXT, is_filtered INTEGER, "
        "successful_query INTEGER);"
        "CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
        "handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));"
        "CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
        "message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER "
        "DEFAULT 0, PRIMARY KEY (chat_id, message_id));"
        "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT "
        "NULL, created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti "
        "TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0);"
        "CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON "
        "DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, "
        "UNIQUE(message_id, attachment_id));"
        "CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT "
        "NOT NULL);"
        "CREATE INDEX message_idx_handle ON message(handle_id, date);"
        "CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);"
        "INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', '10013');");
    // Only Ios17 gets the Recently Deleted tables that moveToRecentlyDeleted writes into, so on
    // other shapes preparing its statements fails. Both CHECKs reject a delete_date of 0.
    if (shape == SmsShape::Ios17)
        db_.exec(
            "CREATE TABLE chat_recoverable_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON "
            "DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
            "delete_date INTEGER, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id), "
            "CHECK (delete_date != 0));"
            "CREATE TABLE recoverable_message_part (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE "
            "CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, part_index "
            "INTEGER, delete_date INTEGER, part_text BLOB NOT NULL, ck_sync_state INTEGER DEFAULT 0, "
            "PRIMARY KEY (chat_id, message_id, part_index), CHECK (delete_date != 0));");
}

std::int64_t SmsDbMaker::addHandle(const std::string& id, const std::string& uncanonicalizedId,
                                   const std::string& service) {
    // The country is chosen from the id alone: an id starting with "+86" gets "cn", and every
    // other id gets "us".
    const std::string country = id.rfind("+86", 0) == 0 ? "cn" : "us";
    std::int64_t rowid;
    // An empty uncanonicalizedId is stored as NULL. The Current and Ios17 handle tables also get
    // person_centric_id as NULL.
    if (shape_ == SmsShape::Ios11)
        rowid = db_.run("INSERT INTO handle (id, country, service, uncanonicalized_id) VALUES (?,?,?,?)",
                        {id, country, service,
                         uncanonicalizedId.empty() ? SqlValue{} : SqlValue{uncanonicalizedId}});
    else
        rowid = db_.run(
            "INSERT INTO handle (id, country, service, uncanonicalized_id, person_centric_id) "
            "VALUES (?,?,?,?,?)",
            {id, country, service,
             uncanonicalizedId.empty() ? SqlValue{} : SqlValue{uncanonicalizedId}, SqlValue{}});
    // Each handle gets its own chat with guid "<service>;-;<id>", e.g. "SMS;-;+15550100". Adding
    // the same id and service twice already fails on the handle's UNIQUE (id, service), and run
    // throws.
    const std::int64_t chat = db_.run(
        "INSERT INTO chat (guid, style, state, chat_identifier, service_name) VALUES (?,45,3,?,?)",
        {service + ";-;" + id, id, service});
    db_.run("INSERT INTO chat_handle_join VALUES (?,?)", {chat, rowid});
    // Remembered so that addMessage can join this handle's messages to its chat.
    chatOfHandle_[rowid] = chat;
    return rowid;
}

std::int64_t SmsDbMaker::addMessage(const SmsMessage& m) {
    // An empty guid gets a generated one. guidSeed_ starts at 1, so the first generated guid uses
    // seed 7919 and the second 15838, and the values repeat in every file built the same way.
    const std::string guid = m.guid.empty() ? uuidFromSeed(guidSeed_++ * 7919) : m.guid;
    // Every SMS message shares one account_guid, and every message of any other service shares a
    // second one.
    const std::string accountGuid = uuidFromSeed(0xACC0u + (m.service == "SMS" ? 1 : 2));
    const char* sentColumn = options_.withoutIsSent ? "is_sent_flag" : "is_sent";
    // The first 14 values follow the column list below in order. A sent message is delivered at
    // its own date, and is_from_me and is_sent both equal isSent. is_read is 1 only for a received
    // message with a nonzero dateRead, while is_delivered and is_finished are always 1.
    std::vector<SqlValue> values = {guid,
                                    m.text ? SqlValue{*m.text} : SqlValue{},
                                    m.handleId,
                                    m.service,
                                    m.account.empty() ? SqlValue{} : SqlValue{m.account},
                                    accountGuid,
                                    m.date,
                                    m.dateRead,
                                    m.isSent ? m.date : std::int64_t{0},
                                    std::int64_t{1},
                                    std::int64_t{1},
                                    std::int64_t{m.isSent ? 1 : 0},
                                    std::int64_t{m.isSent ? 0 : (m.dateRead != 0 ? 1 : 0)},
                                    std::int64_t{m.isSent ? 1 : 0}};
    // With withoutIsSent the same flag goes into the renamed is_sent_flag column, matching the
    // table that messageTableSql made.
    std::string sql = std::string("INSERT INTO message (guid, text, handle_id, service, account, "
                                  "account_guid, date, date_read, date_delivered, is_delivered, "
                                  "is_finished, is_from_me, is_read, ") +
                      sentColumn;
    // Each shape produces a different SQL string, so SqliteFileWriter prepares and caches one
    // statement per shape. The placeholder counts are the 14 base values plus 5 (Ios17), 1
    // (Current) or 0 (Ios11).
    if (shape_ == SmsShape::Ios17) {
        sql += ", destination_caller_id, attributedBody, date_edited, date_retracted, part_count) "
               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        values.emplace_back(m.destinationCallerId.empty() ? SqlValue{} : SqlValue{m.destinationCallerId});
        // attributedBody holds the blob typedStreamFor builds from the text, bound as a BLOB; a
        // nullopt text leaves it NULL.
        values.emplace_back(m.text ? SqlValue{SqlBlob{typedStreamFor(*m.text)}} : SqlValue{});
        values.emplace_back(m.dateEdited);
        values.emplace_back(m.dateRetracted);
        // part_count is always 1 here.
        values.emplace_back(std::int64_t{1});
        // This runs after the blob was built from *m.text, so the text survives only inside
        // attributedBody.
        if (m.textOnlyInAttributedBody) values[1] = SqlValue{};
    } else if (shape_ == SmsShape::Current) {
        sql += ", destination_caller_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        values.emplace_back(m.destinationCallerId.empty() ? SqlValue{}
                                                          : SqlValue{m.destinationCallerId});
    } else {
        sql += ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    }
    const std::int64_t rowid = db_.run(sql, values);
    // A message whose handle was not added through addHandle gets no chat_message_join row, and so
    // belongs to no chat.
    if (auto chat = chatOfHandle_.find(m.handleId); chat != chatOfHandle_.end())
        db_.run("INSERT INTO chat_message_join VALUES (?,?,?)", {chat->second, rowid, m.date});
    return rowid;
}

void SmsDbMaker::deleteMessage(std::int64_t rowid, bool wipe) {
    // The guid must be copied before the row is deleted, or the SELECT finds nothing. An unknown
    // rowid inserts and deletes nothing.
    db_.run("INSERT INTO deleted_messages (guid) SELECT guid FROM message WHERE ROWID=?", {rowid});
    // The join row is removed by its own statement rather than left to the ON DELETE CASCADE on
    // message_id.
    db_.run("DELETE FROM chat_message_join WHERE message_id=?", {rowid});
    // With secure_delete off the row is only unlinked from its page, so its bytes stay in free
    // space until that space is reused.
    db_.run("DELETE FROM message WHERE ROWID=?", {rowid});
    // The file rebuilt without free space: the bytes of every row deleted so far are gone
    // (secure_delete leaves copies a page rewrite made), the key sequence stays.
    if (wipe) db_.exec("VACUUM");
}

void SmsDbMaker::moveToRecentlyDeleted(std::int64_t rowid, std::int64_t deleteDate, bool dropRowText) {
    // This must run before the chat_message_join row is deleted below, since both inserts find the
    // chat through it; a message with no chat join gets no recoverable rows.
    db_.run("INSERT INTO chat_recoverable_message_join (chat_id, message_id, delete_date) "
            "SELECT chat_id, message_id, ? FROM chat_message_join WHERE message_id=?",
            {deleteDate, rowid});
    // part_text is NOT NULL, so a message whose attributedBody is NULL, such as one with a nullopt
    // text, makes this insert fail and run throw.
    db_.run("INSERT INTO recoverable_message_part (chat_id, message_id, part_index, delete_date, part_text) "
            "SELECT j.chat_id, m.ROWID, 0, ?, m.attributedBody FROM message m JOIN chat_message_join j "
            "ON j.message_id = m.ROWID WHERE m.ROWID=?",
            {deleteDate, rowid});
    db_.run("DELETE FROM chat_message_join WHERE message_id=?", {rowid});
    // Runs after the copy, so the recoverable part keeps the text while the message row loses both
    // its text and attributedBody.
    if (dropRowText) db_.run("UPDATE message SET text=NULL, attributedBody=NULL WHERE ROWID=?", {rowid});
}

void SmsDbMaker::deleteHandle(std::int64_t rowid) {
    // The join rows go first. The handle's chat and its messages stay, so those messages still
    // carry the removed handle's id.
    db_.run("DELETE FROM chat_handle_join WHERE handle_id=?", {rowid});
    db_.run("DELETE FROM handle WHERE ROWID=?", {rowid});
}

}  // namespace quillmar::demo
