/*
 * Builds an SQLite store of chat sessions (ZWACHATSESSION) and messages (ZWAMESSAGE) for fixtures.
 * The constructor creates both tables, can widen ZWAMESSAGE with extra integer columns, and
 * indexes messages by ZCHATSESSION. addMessage links a message to a session by writing m.session
 * into ZCHATSESSION. The counter stanzaSeed_ is shared by all addMessage calls and feeds both the
 * generated stanza ids and ZSORT.
 */
#include "demo/ChatStorageMaker.h"

#include <cmath>
#include <string>

namespace quillmar::demo {

namespace {
// The Z_ENT values written for messages and for sessions.
constexpr std::int64_t kMessageEntity = 9, kSessionEntity = 6;
}

ChatStorageMaker::ChatStorageMaker(const std::filesystem::path& file, int laterColumns) : db_(file) {
    db_.exec("CREATE TABLE ZWACHATSESSION ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZARCHIVED INTEGER, "
             "ZCONTACTABID INTEGER, ZFLAGS INTEGER, ZHIDDEN INTEGER, ZIDENTITYVERIFICATIONEPOCH INTEGER, "
             "ZIDENTITYVERIFICATIONSTATE INTEGER, ZMESSAGECOUNTER INTEGER, ZREMOVED INTEGER, ZSESSIONTYPE INTEGER, "
             "ZSPOTLIGHTSTATUS INTEGER, ZUNREADCOUNT INTEGER, ZGROUPINFO INTEGER, ZLASTMESSAGE INTEGER, ZPROPERTIES "
             "INTEGER, ZLASTMESSAGEDATE TIMESTAMP, ZLOCATIONSHARINGENDDATE TIMESTAMP, ZCONTACTIDENTIFIER VARCHAR, "
             "ZCONTACTJID VARCHAR, ZETAG VARCHAR, ZLASTMESSAGETEXT VARCHAR, ZPARTNERNAME VARCHAR, ZSAVEDINPUT VARCHAR )");
    db_.exec("CREATE TABLE ZWAMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
             "ZCHILDMESSAGESDELIVEREDCOUNT INTEGER, ZCHILDMESSAGESPLAYEDCOUNT INTEGER, ZCHILDMESSAGESREADCOUNT INTEGER, "
             "ZDATAITEMVERSION INTEGER, ZDOCID INTEGER, ZENCRETRYCOUNT INTEGER, ZFILTEREDRECIPIENTCOUNT INTEGER, ZFLAGS "
             "INTEGER, ZGROUPEVENTTYPE INTEGER, ZISFROMME INTEGER, ZMESSAGEERRORSTATUS INTEGER, ZMESSAGESTATUS INTEGER, "
             "ZMESSAGETYPE INTEGER, ZSORT INTEGER, ZSPOTLIGHTSTATUS INTEGER, ZSTARRED INTEGER, ZCHATSESSION INTEGER, "
             "ZGROUPMEMBER INTEGER, ZLASTSESSION INTEGER, ZMEDIAITEM INTEGER, ZMESSAGEINFO INTEGER, ZPARENTMESSAGE "
             "INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR, ZMEDIASECTIONID VARCHAR, ZPHASH "
             "VARCHAR, ZPUSHNAME VARCHAR, ZSTANZAID VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR )");
    // Example: laterColumns 2 appends ZLATER1 and ZLATER2 after ZTOJID, and 0 or less adds none.
    // No insert names them, so they stay NULL in every row.
    for (int i = 1; i <= laterColumns; ++i) db_.exec("ALTER TABLE ZWAMESSAGE ADD COLUMN ZLATER" + std::to_string(i) + " INTEGER");
    // Created after the ALTERs and covering only ZCHATSESSION.
    db_.exec("CREATE INDEX ZWAMESSAGE_ZCHATSESSION_INDEX ON ZWAMESSAGE (ZCHATSESSION)");
}

std::int64_t ChatStorageMaker::addSession(const std::string& contactJid, const std::string& partnerName) {
    // Z_OPT 1 and the archived, hidden and session-type values of 0 are fixed in the SQL; only
    // Z_ENT, the JID and the partner name are bound.
    return db_.run("INSERT INTO ZWACHATSESSION (Z_ENT, Z_OPT, ZARCHIVED, ZHIDDEN, ZSESSIONTYPE, ZCONTACTJID, "
                   "ZPARTNERNAME) VALUES (?, 1, 0, 0, 0, ?, ?)",
                   {kSessionEntity, contactJid, partnerName});
}

std::int64_t ChatStorageMaker::addMessage(const WaMessage& m) {
    // The phone writes whole-second dates as integers and others as reals.
    const SqlValue date = std::floor(m.date) == m.date ? SqlValue(static_cast<std::int64_t>(m.date)) : SqlValue(m.date);
    SqlValue text;
    // A missing text is bound as NULL while an empty one is stored as an empty string; orNull
    // below instead maps empty strings to NULL.
    if (m.text) text = *m.text;
    auto orNull = [](const std::string& s) { return s.empty() ? SqlValue() : SqlValue(s); };
    // Only a generated stanza id advances stanzaSeed_, and it keeps the first 20 characters of
    // uuidFromSeed.
    const std::string stanza = m.stanzaId.empty() ? uuidFromSeed(stanzaSeed_++).substr(0, 20) : m.stanzaId;
    // ZSORT is bound to stanzaSeed_ as it stands after the line above. ZSENTDATE gets the date
    // only for messages from me, and ZISFROMME and ZMESSAGESTATUS both follow fromMe (1 and 8,
    // otherwise 0 and 6).
    return db_.run(
        "INSERT INTO ZWAMESSAGE (Z_ENT, Z_OPT, ZCHILDMESSAGESDELIVEREDCOUNT, ZCHILDMESSAGESPLAYEDCOUNT, "
        "ZCHILDMESSAGESREADCOUNT, ZDATAITEMVERSION, ZDOCID, ZENCRETRYCOUNT, ZFILTEREDRECIPIENTCOUNT, ZFLAGS, "
        "ZGROUPEVENTTYPE, ZISFROMME, ZMESSAGEERRORSTATUS, ZMESSAGESTATUS, ZMESSAGETYPE, ZSORT, ZSPOTLIGHTSTATUS, "
        "ZSTARRED, ZCHATSESSION, ZMESSAGEDATE, ZSENTDATE, ZFROMJID, ZPUSHNAME, ZSTANZAID, ZTEXT, ZTOJID) VALUES (?, 3, "
        "0, 0, 0, 3, 0, 0, 0, 0, 0, ?, 0, ?, 0, ?, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
        {kMessageEntity, std::int64_t{m.fromMe ? 1 : 0}, std::int64_t{m.fromMe ? 8 : 6},
         static_cast<std::int64_t>(stanzaSeed_), m.session, date, m.fromMe ? date : SqlValue(), orNull(m.fromJid),
         orNull(m.pushName), stanza, text, orNull(m.toJid)});
}

void ChatStorageMaker::deleteMessage(std::int64_t pk) { db_.run("DELETE FROM ZWAMESSAGE WHERE Z_PK = ?", {pk}); }

}  // namespace quillmar::demo
